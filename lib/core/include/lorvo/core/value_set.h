#pragma once
// Membership in a fixed list of values, looked up through a hash instead of a scan:
// the answer is the scan's, `equals` against one of the values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lorvo/core/value.h"

namespace lorvo::core {

// A hash that agrees with `Value::equals`: two values it calls equal hash alike. Only
// a value's payload counts, never its kind, and every number (Int, Float, and the
// integers behind Boolean, Date and DateTime) is hashed as the Float it reads as, so
// that an equality across kinds of numbers is followed too. Nothing for the kinds
// whose equality compares parts (arrays, ranges, rows, intervals, ...).
std::optional<std::uint64_t> equality_hash(const Value& value);

class ValueSet {
 public:
  // Borrows `values`: they must outlive the set and stay where they are.
  explicit ValueSet(std::span<const ValuePtr> values);

  // Whether `value.equals(v)` holds for one of the values.
  bool contains(const Value& value) const;

 private:
  struct Entry {
    std::uint64_t hash;
    const Value* value;
  };
  std::span<const ValuePtr> values_;
  // Values without a hash, compared with every value looked up.
  std::vector<const Value*> unhashed_;
  // Buckets of entries by the low bits of the hash: bucket b is
  // entries_[starts_[b], starts_[b + 1]).
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> starts_;
  std::vector<Entry> entries_;
};

// Values kept together with their set.
class OwnedValueSet {
 public:
  explicit OwnedValueSet(ValueList values) : values_(std::move(values)), set_(values_) {}
  OwnedValueSet(const OwnedValueSet&) = delete;
  OwnedValueSet& operator=(const OwnedValueSet&) = delete;

  const ValueList& values() const { return values_; }
  bool contains(const Value& value) const { return set_.contains(value); }

 private:
  ValueList values_;
  ValueSet set_;
};

}  // namespace lorvo::core
