#pragma once
// Membership in a fixed list of values, looked up by their keys (value_key.h) instead
// of a scan: a value is in the list when it is one value with one of them, so the Int 1
// is in a list of the Float 1.0. A NaN is in no list; a Null is in a list that holds a
// Null, which is how IN learns that its answer is unknown.
#include <span>

#include "lorvo/core/value.h"
#include "lorvo/core/value_key.h"

namespace lorvo::core {

class ValueSet {
 public:
  // Reads `values` once; they need not outlive the set.
  explicit ValueSet(std::span<const ValuePtr> values);

  bool contains(const Value& value) const;

 private:
  KeyIndex keys_;
};

// Values kept together with their set.
class OwnedValueSet {
 public:
  explicit OwnedValueSet(ValueList values) : values_(std::move(values)), set_(values_) {}
  OwnedValueSet(const OwnedValueSet&) = delete;
  OwnedValueSet& operator=(const OwnedValueSet&) = delete;

  const ValueList& values() const { return values_; }
  bool contains(const Value& value) const { return set_.contains(value); }
  const ValueSet& set() const { return set_; }

 private:
  ValueList values_;
  ValueSet set_;
};

}  // namespace lorvo::core
