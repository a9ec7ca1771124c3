#pragma once
// Which values are one value, as grouping, DISTINCT, joins and IN see it, written as a
// compact byte string: two values are one value exactly when their keys are equal.
//
// - Values of different kinds are different values (the Text '1' is not the Int 1),
//   except numbers: an Int and a Float are one value when they are the same number
//   exactly. 1 and 1.0 are one; 2^53 + 1 and the Float 2^53 are not, although the
//   Float nearest to that Int is 2^53. -0.0 and 0.0 are one value; every NaN is one
//   value, the same NaN.
// - Arrays and rows are one value when their elements are, in order; ranges by their
//   bounds and the bounds' inclusiveness; intervals by their six parts; change lists by
//   every field of every change.
// - Null is one value for grouping and DISTINCT. A join or IN never pairs a Null, nor
//   a NaN, with anything (see `pairs_with_nothing`): that is `=`'s answer there.
//
// A value's key is self-delimiting (a tag, then a fixed-size number or a counted
// string), so the keys of a tuple of values are simply written one after another and
// two tuples have equal keys only when their values are one by one the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/core/result_table.h"
#include "lorvo/core/value.h"

namespace lorvo::core {

// Appends the key of `value`.
void append_value_key(const Value& value, std::string& key);
// The same, for a scalar read as its payload.
void append_payload_key(const ScalarPayload& payload, std::string& key);
// The key of the value at `position` of `row`, read in place where the row allows;
// a position that holds nothing reads as Null.
void append_cell_key(const Row& row, std::size_t position, std::string& key);

std::string value_key(const Value& value);

// Whether `value` is one value with `other` by the rule above.
bool same_value(const Value& value, const Value& other);

// Whether `=` answers true for no value paired with `value`: Null and NaN.
bool pairs_with_nothing(const Value& value);
bool pairs_with_nothing(const ScalarPayload& payload);

std::uint64_t key_hash(std::string_view key);

// Distinct keys numbered in the order they were first met, kept in one buffer. This is
// the lookup behind groups, DISTINCT and key sets: a key costs its bytes and a few words.
class KeyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The number of `key`, and whether it was met now for the first time.
  std::pair<std::size_t, bool> insert(std::string_view key) { return insert(key, key_hash(key)); }
  std::pair<std::size_t, bool> insert(std::string_view key, std::uint64_t hash);
  // The number of `key`, or kNone.
  std::size_t find(std::string_view key) const { return find(key, key_hash(key)); }
  std::size_t find(std::string_view key, std::uint64_t hash) const;

  std::size_t size() const { return hashes_.size(); }
  std::string_view key(std::size_t number) const;

 private:
  void grow();

  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint64_t> hashes_;
  // Open addressing: slot i is slots_[2i], its key's hash, and slots_[2i + 1], the
  // key's number plus one (0 when free): a probe reads the key's bytes only when the
  // hashes agree.
  std::vector<std::size_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace lorvo::core
