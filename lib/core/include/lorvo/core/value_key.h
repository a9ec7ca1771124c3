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
#include <utility>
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

// Spreads the bits of a word over all 64: the last step of a key's hash, and where a
// pair of numbers starts its probe.
inline std::uint64_t mix_bits(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t key_hash(std::string_view key);

// Appends the key of the Text numbered `number` in a table of the texts a caller met:
// a caller that writes every Text of its keys so (the Text itself, not one inside an
// array or a row) keeps keys that are equal exactly when the values are one, in fewer
// bytes. Such a key is not equal to the key of the Text written as a Text.
void append_text_number_key(std::uint64_t number, std::string& key);

// Zeroed blocks for the tables the indexes below probe at random. A large one asks the
// system for huge pages: a probe then costs a cache miss without a miss of the address
// translation besides, and filling the table faults once per 2 MiB instead of once
// per 4 KiB. Allocated through operator new, so the memory budget counts them.
// `zeroed` false leaves the bytes as they come.
void* allocate_probe_table(std::size_t bytes, bool zeroed = true);
void release_probe_table(void* block, std::size_t bytes) noexcept;

template <class T>
class ProbeTable {
 public:
  ProbeTable() = default;
  explicit ProbeTable(std::size_t count)
      : data_(static_cast<T*>(allocate_probe_table(count * sizeof(T)))), size_(count) {}
  ProbeTable(ProbeTable&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ProbeTable& operator=(ProbeTable&& other) noexcept {
    if (this != &other) {
      release_probe_table(data_, size_ * sizeof(T));
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~ProbeTable() { release_probe_table(data_, size_ * sizeof(T)); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// An allocator of such blocks, for arrays that grow to millions of entries one at a
// time (a number per group): their pages come 2 MiB at a time, not 4 KiB.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(allocate_probe_table(count * sizeof(T), false)); }
  void deallocate(T* block, std::size_t count) noexcept { release_probe_table(block, count * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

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
  ProbeTable<std::uint64_t> slots_;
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
  // Fetches the slot where a probe for `pair` starts into the cache: a caller that
  // knows its next pairs ahead inserts them without waiting on memory each time.
  void prefetch(std::uint64_t pair) const {
    if (slots_.empty()) return;
    const std::uint32_t* slot = slots_.data() + 3 * (mix_bits(pair) & mask_);
    // g++ drops a prefetch whose address takes this much working out unless the
    // address is opaque to it.
    asm volatile("" : "+r"(slot));
    __builtin_prefetch(slot);
  }

 private:
  void grow();

  // Each slot is three 32-bit words: the pair's low half, its high half and its
  // number plus one (0 when free).
  ProbeTable<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace lorvo::core
