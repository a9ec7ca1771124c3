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
#include <memory>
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

// Appends the key of the Text numbered `number` in a table of the texts a caller met:
// a caller that writes every Text of its keys so (the Text itself, not one inside an
// array or a row) keeps keys that are equal exactly when the values are one, in fewer
// bytes. Such a key is not equal to the key of the Text written as a Text.
void append_text_number_key(std::uint64_t number, std::string& key);

// Distinct keys numbered in the order they were first met. This is the lookup behind
// groups, DISTINCT and key sets: a key costs its bytes and two or three words. Keys are
// kept in blocks that never move, so a growing index copies no key.
class KeyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  KeyIndex() = default;
  KeyIndex(KeyIndex&&) noexcept = default;
  KeyIndex& operator=(KeyIndex&&) noexcept = default;

  // The number of `key`, and whether it was met now for the first time.
  std::pair<std::size_t, bool> insert(std::string_view key) { return insert(key, key_hash(key)); }
  std::pair<std::size_t, bool> insert(std::string_view key, std::uint64_t hash);
  // The number of `key`, or kNone.
  std::size_t find(std::string_view key) const { return find(key, key_hash(key)); }
  std::size_t find(std::string_view key, std::uint64_t hash) const;

  std::size_t size() const { return places_.size(); }
  std::string_view key(std::size_t number) const;

 private:
  void grow();
  // Copies a key into the blocks and answers its place.
  std::uint64_t store(std::string_view key, std::size_t number);
  const char* entry(std::uint64_t place) const;
  static std::string_view key_at(const char* entry);
  static std::size_t number_at(const char* entry);

  // Each key as its number (four bytes), its length (a variable-length integer) and its
  // bytes, in blocks of at most kLargestBlock bytes unless one key is larger.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;
  std::size_t block_used_ = 0;
  // Where each key stands: its block times 2^20 plus its offset there.
  std::vector<std::uint64_t> places_;
  // Open addressing: a slot holds the top 20 bits of its key's hash and its key's place
  // plus one (0 when free), so a probe goes from the slot straight to the key's bytes,
  // and reads them only when those bits agree.
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// Distinct pairs of 32-bit numbers numbered in the order they were first met: the
// lookup behind groups keyed by two values, each value written as its number in a
// KeyIndex. A pair costs three words of a table kept at most 70% full, and a probe
// reads the table alone.
class NumberPairIndex {
 public:
  static std::uint64_t pair(std::uint32_t first, std::uint32_t second) {
    return (static_cast<std::uint64_t>(first) << 32) | second;
  }

  // The number of `pair`, and whether it was met now for the first time.
  std::pair<std::size_t, bool> insert(std::uint64_t pair);
  std::size_t size() const { return size_; }

 private:
  void grow();

  // Each slot is three 32-bit words: the pair's low half, its high half and its
  // number plus one (0 when free).
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace lorvo::core
