/*
 * Turns values into byte keys that match exactly when the values count as the same, so that Int 3
 * and Float 3.0, or any two NaNs, give one key; lists, ranges and rows recurse element by element.
 * key_hash hashes those bytes, and KeyIndex gives each distinct key a number in order of first
 * insertion. KeyIndex copies each key into growing blocks and finds it through an open-addressing
 * table whose entries pack the hash's upper bits with the key's place. NumberPairIndex numbers
 * 64-bit pairs the same way, and allocate_probe_table rounds large tables up to huge pages.
 */
#include "lorvo/core/value_key.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "lorvo/core/values.h"

namespace lorvo::core {

namespace {

// One tag per kind of key; numbers share theirs so that an Int and the Float of the
// same whole number meet.
enum class KeyTag : unsigned char {
  Null = 0, WholeNumber = 1, FractionalNumber = 2, NotANumber = 3, Text = 4, Boolean = 5, Date = 6,
  DateTime = 7, Time = 8, Interval = 9, Array = 10, Range = 11, Row = 12, DiffChanges = 13, Other = 14,
  TextNumber = 15,
};

void put_tag(std::string& key, KeyTag tag) { key.push_back(static_cast<char>(tag)); }

// The eight raw bytes in the machine's own order; a fixed width needs no length to show where the
// next field starts.
void put_fixed(std::string& key, std::uint64_t bits) {
  char bytes[8];
  std::memcpy(bytes, &bits, sizeof bytes);
  key.append(bytes, sizeof bytes);
}

// A count as a variable-length integer: most texts are short.
void put_count(std::string& key, std::uint64_t count) {
  // Low seven bits first, the high bit set while more follow: 300 writes 0xAC then 0x02.
  while (count >= 0x80) {
    key.push_back(static_cast<char>((count & 0x7f) | 0x80));
    count >>= 7;
  }
  key.push_back(static_cast<char>(count));
}

// The length prefix keeps neighbours apart inside a list, so "ab","c" and "a","bc" give different
// keys.
void put_bytes(std::string& key, KeyTag tag, std::string_view bytes) {
  put_tag(key, tag);
  put_count(key, bytes.size());
  key.append(bytes);
}

void put_integer(std::string& key, KeyTag tag, std::int64_t value) {
  put_tag(key, tag);
  put_fixed(key, static_cast<std::uint64_t>(value));
}

// A whole number within the Int range is written as that Int, so that the Float 3.0
// and the Int 3 write alike; every other Float is written as its bits.
void put_real(std::string& key, double real) {
  // Every NaN, whatever its sign or payload bits, writes the bare tag, so all NaNs share one key.
  if (std::isnan(real)) {
    put_tag(key, KeyTag::NotANumber);
    return;
  }
  constexpr double kIntRange = 9223372036854775808.0;  // 2^63
  // The range test comes before the cast, which is undefined outside int64; 1e19 is whole but at
  // least 2^63, so it and both infinities go on to the bit form.
  if (real >= -kIntRange && real < kIntRange && std::trunc(real) == real) {
    put_integer(key, KeyTag::WholeNumber, static_cast<std::int64_t>(real));  // -0.0 writes 0
    return;
  }
  put_tag(key, KeyTag::FractionalNumber);
  put_fixed(key, std::bit_cast<std::uint64_t>(real));
}

// The count comes first, so [1],[2] and [1,2] cannot share bytes; an empty pointer writes the same
// Null tag as a Null value.
void put_values(std::string& key, KeyTag tag, const ValueList& values) {
  put_tag(key, tag);
  put_count(key, values.size());
  for (const auto& value : values) {
    if (value) {
      append_value_key(*value, key);
    } else {
      put_tag(key, KeyTag::Null);
    }
  }
}

void put_diff_changes(std::string& key, const DiffChangeList& changes) {
  put_tag(key, KeyTag::DiffChanges);
  put_count(key, changes.size());
  for (const DiffChange& change : changes) {
    put_count(key, static_cast<std::uint64_t>(change.kind));
    put_count(key, change.insertions);
    put_count(key, change.removals);
    put_count(key, change.path.size());
    key += change.path;
    put_count(key, change.content.size());
    key += change.content;
    // A presence byte before the optional id, so a change with no id differs from one whose id
    // bytes follow.
    key.push_back(change.content_id ? 1 : 0);
    if (change.content_id) key.append(reinterpret_cast<const char*>(change.content_id->data()), change.content_id->size());
  }
}

}  // namespace

// Writes the same bytes that append_value_key writes for the matching Value, so a row cell and a
// built value of one kind key alike.
void append_payload_key(const ScalarPayload& payload, std::string& key) {
  switch (payload.kind) {
    case ValueKind::Null: put_tag(key, KeyTag::Null); return;
    case ValueKind::Int: put_integer(key, KeyTag::WholeNumber, payload.integer); return;
    case ValueKind::Float: put_real(key, payload.real); return;
    case ValueKind::Text: put_bytes(key, KeyTag::Text, payload.bytes); return;
    case ValueKind::Time: put_bytes(key, KeyTag::Time, payload.bytes); return;
    case ValueKind::Boolean:
      put_tag(key, KeyTag::Boolean);
      // Any nonzero integer is true and is written as 1.
      key.push_back(payload.integer != 0 ? 1 : 0);
      return;
    case ValueKind::Date: put_integer(key, KeyTag::Date, payload.integer); return;
    case ValueKind::DateTime: put_integer(key, KeyTag::DateTime, payload.integer); return;
    default: put_tag(key, KeyTag::Null); return;  // no other kind has a payload
  }
}

void append_value_key(const Value& value, std::string& key) {
  // Scalar kinds go through the payload path, which is what makes their keys equal to
  // append_cell_key's.
  if (const auto payload = scalar_payload(value)) {
    append_payload_key(*payload, key);
    return;
  }
  switch (value.kind()) {
    case ValueKind::Interval: {
      const ast::Interval& interval = value.as<IntervalValue>().interval;
      put_tag(key, KeyTag::Interval);
      // Five whole parts at fixed width, then seconds through put_real, so a whole number of
      // seconds is written as an Int.
      for (const std::int64_t part : {interval.years, interval.months, interval.days, interval.hours, interval.minutes}) {
        put_fixed(key, static_cast<std::uint64_t>(part));
      }
      put_real(key, interval.seconds);
      return;
    }
    case ValueKind::Array: put_values(key, KeyTag::Array, value.as<ArrayValue>().values); return;
    case ValueKind::Row: put_values(key, KeyTag::Row, value.as<RowValue>().values); return;
    case ValueKind::Range: {
      const auto& range = value.as<RangeValue>();
      put_tag(key, KeyTag::Range);
      // Bit 0 is the lower bound, bit 1 the upper: [a, b) writes 1, [a, b] writes 3.
      key.push_back(static_cast<char>((range.is_lower_inclusive ? 1 : 0) | (range.is_upper_inclusive ? 2 : 0)));
      // A missing bound writes the Null tag, so it keys the same as a bound that is Null.
      for (const ValuePtr* bound : {&range.start, &range.end}) {
        if (*bound) {
          append_value_key(**bound, key);
        } else {
          put_tag(key, KeyTag::Null);
        }
      }
      return;
    }
    case ValueKind::DiffChanges: put_diff_changes(key, value.as<DiffChangesValue>().changes); return;
    default:
      // A kind added later is told apart by its kind and its text until it has a form.
      put_tag(key, KeyTag::Other);
      // The kind byte keeps two unknown kinds with the same literal apart.
      key.push_back(static_cast<char>(value.kind()));
      put_bytes(key, KeyTag::Text, value.literal());
      return;
  }
}

// A missing cell keys as Null; a cell with a payload is keyed without touching a Value.
void append_cell_key(const Row& row, std::size_t position, std::string& key) {
  if (!row.has(position)) {
    put_tag(key, KeyTag::Null);
    return;
  }
  if (const auto payload = row.payload(position)) {
    append_payload_key(*payload, key);
    return;
  }
  append_value_key(*row.at(position), key);
}

std::string value_key(const Value& value) {
  std::string key;
  append_value_key(value, key);
  return key;
}

// Compares by key, so the Int 3 and the Float 3.0 are the same, as are two NaNs.
bool same_value(const Value& value, const Value& other) { return value_key(value) == value_key(other); }

bool pairs_with_nothing(const ScalarPayload& payload) {
  // Only Null and a NaN Float answer true; every other payload, Int included, answers false.
  return payload.kind == ValueKind::Null || (payload.kind == ValueKind::Float && std::isnan(payload.real));
}

bool pairs_with_nothing(const Value& value) {
  if (value.is(ValueKind::Null)) return true;
  const auto* real = value.as_if<FloatValue>();
  return real != nullptr && std::isnan(real->value);
}

// Reads the key eight bytes at a time, mixing each word into a running value seeded by the length,
// then mixes once more at the end.
std::uint64_t key_hash(std::string_view key) {
  constexpr std::uint64_t kStep = 0x9e3779b97f4a7c15ULL;
  std::uint64_t hash = key.size() * kStep;
  const char* p = key.data();
  std::size_t left = key.size();
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ mix_bits(word + kStep)) * 0xff51afd7ed558ccdULL;
    p += 8;
    left -= 8;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    // The tail of one to seven bytes is zero-padded with its length added, so "a" and "a\0" hash
    // differently.
    hash = (hash ^ mix_bits(word + kStep + left)) * 0xff51afd7ed558ccdULL;
  }
  return mix_bits(hash);
}

void append_text_number_key(std::uint64_t number, std::string& key) {
  // Its own tag keeps a number from matching a Text key made of the same bytes.
  put_tag(key, KeyTag::TextNumber);
  put_count(key, number);
}

namespace {

// A place is the block index shifted left by 20 bits plus an offset in that block; places fit in
// 44 bits, and a slot keeps the hash's upper 20 bits above place + 1.
constexpr std::size_t kFirstBlock = 256;
constexpr unsigned kOffsetBits = 20;
constexpr std::size_t kLargestBlock = std::size_t{1} << kOffsetBits;
constexpr unsigned kPlaceBits = 44;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
constexpr std::size_t kNumberBytes = 4;

// Reads what put_count wrote, with no bound other than a byte whose high bit is clear.
std::size_t read_count(const char* p, std::uint64_t& count) {
  count = 0;
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(p[n++]);
    count |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

// Adding 1 keeps the first key's place 0 from being the zero that marks an empty slot.
std::uint64_t slot_entry(std::uint64_t hash, std::uint64_t place) { return (hash & ~kPlaceMask) | (place + 1); }

}  // namespace

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Rounded up to whole huge pages, so that the last one is the block's alone.
std::size_t probe_table_bytes(std::size_t bytes) {
  // Under 2 MiB the size is exact; above it, 3 MiB rounds to 4 MiB.
  return bytes < kHugePage ? bytes : (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocate_probe_table(std::size_t bytes, bool zeroed) {
  // Zero bytes gives nullptr, which release_probe_table accepts.
  if (bytes == 0) return nullptr;
  const std::size_t size = probe_table_bytes(bytes);
  void* block = nullptr;
  if (size < kHugePage) {
    block = ::operator new(size);
  } else {
    block = ::operator new(size, std::align_val_t{kHugePage});
    // Only advice: where the system has no huge page to give, the block has small ones.
    madvise(block, size, MADV_HUGEPAGE);
  }
  return zeroed ? std::memset(block, 0, size) : block;
}

void release_probe_table(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  // The same rounding and alignment as allocation, so bytes must be the count that was passed to
  // allocate_probe_table.
  const std::size_t size = probe_table_bytes(bytes);
  if (size < kHugePage) {
    ::operator delete(block, size);
  } else {
    ::operator delete(block, size, std::align_val_t{kHugePage});
  }
}

const char* KeyIndex::entry(std::uint64_t place) const {
  // The high bits choose the block and the low 20 bits the offset within it.
  return blocks_[place >> kOffsetBits].get() + (place & (kLargestBlock - 1));
}

std::string_view KeyIndex::key_at(const char* entry) {
  std::uint64_t length = 0;
  // An entry is the 4-byte number, the length as a count, then the key's bytes.
  const std::size_t n = read_count(entry + kNumberBytes, length);
  return std::string_view(entry + kNumberBytes + n, length);
}

std::size_t KeyIndex::number_at(const char* entry) {
  std::uint32_t number = 0;
  std::memcpy(&number, entry, sizeof number);
  return number;
}

std::string_view KeyIndex::key(std::size_t number) const { return key_at(entry(places_[number])); }

std::uint64_t KeyIndex::store(std::string_view key, std::size_t number) {
  // Ten bytes are enough for the longest count of a 64-bit length.
  char head[kNumberBytes + 10];
  const auto stored_number = static_cast<std::uint32_t>(number);
  std::memcpy(head, &stored_number, kNumberBytes);
  std::size_t n = kNumberBytes;
  for (std::uint64_t count = key.size();; count >>= 7) {
    head[n++] = static_cast<char>((count & 0x7f) | (count >= 0x80 ? 0x80 : 0));
    if (count < 0x80) break;
  }
  const std::size_t needed = n + key.size();
  if (blocks_.empty() || block_used_ + needed > block_size_) {
    // Blocks double up to a size, so a small index stays small and a large one makes
    // few; a key larger than that has a block of its own.
    block_size_ = std::max(needed, blocks_.empty() ? kFirstBlock : std::min(2 * block_size_, kLargestBlock));
    // Stops before the block index would overflow the 24 bits left above the offset.
    if (blocks_.size() >= (kPlaceMask >> kOffsetBits)) throw std::bad_alloc();
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_used_ = 0;
  }
  char* p = blocks_.back().get() + block_used_;
  std::memcpy(p, head, n);
  if (!key.empty()) std::memcpy(p + n, key.data(), key.size());
  const std::uint64_t place = (static_cast<std::uint64_t>(blocks_.size() - 1) << kOffsetBits) | block_used_;
  block_used_ += needed;
  return place;
}

std::size_t KeyIndex::find(std::string_view key, std::uint64_t hash) const {
  if (slots_.empty()) return kNone;
  const std::uint64_t upper = hash & ~kPlaceMask;
  // Linear probing; an empty slot ends the search, and the upper hash bits screen out most entries
  // before any key bytes are read.
  for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::uint64_t filled = slots_[slot];
    if (filled == 0) return kNone;
    if ((filled & ~kPlaceMask) != upper) continue;
    // Subtracting 1 undoes slot_entry's +1.
    const char* at = entry((filled & kPlaceMask) - 1);
    if (key_at(at) == key) return number_at(at);
  }
}

// The hash given here and to find must be key_hash of the key, since grow places entries by
// recomputing it.
std::pair<std::size_t, bool> KeyIndex::insert(std::string_view key, std::uint64_t hash) {
  // Kept at most half full, so a probe ends soon.
  if ((places_.size() + 1) * 2 > slots_.size()) grow();
  const std::uint64_t upper = hash & ~kPlaceMask;
  std::size_t slot = hash & mask_;
  for (;; slot = (slot + 1) & mask_) {
    const std::uint64_t filled = slots_[slot];
    if (filled == 0) break;
    if ((filled & ~kPlaceMask) != upper) continue;
    const char* at = entry((filled & kPlaceMask) - 1);
    if (key_at(at) == key) return {number_at(at), false};
  }
  const std::size_t number = places_.size();
  // A number is kept in four bytes: past that many keys the index is out of room.
  if (number >= UINT32_MAX) throw std::bad_alloc();
  // Room for the place first, so that a failure leaves no key stored without one.
  if (places_.size() == places_.capacity()) places_.reserve(std::max<std::size_t>(16, 2 * places_.capacity()));
  const std::uint64_t place = store(key, number);
  places_.push_back(place);
  slots_[slot] = slot_entry(hash, place);
  return {number, true};
}

void KeyIndex::grow() {
  // The count stays a power of two from 16, so masking replaces a modulo.
  const std::size_t count = std::max<std::size_t>(16, 2 * slots_.size());
  // The new table is made before the old one goes, as a failure to make it must leave
  // the index as it was.
  ProbeTable<std::uint64_t> slots(count);
  const std::size_t mask = count - 1;
  for (const std::uint64_t place : places_) {
    const std::uint64_t hash = key_hash(key_at(entry(place)));
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = slot_entry(hash, place);
  }
  slots_ = std::move(slots);
  mask_ = mask;
}

// Each slot is three words: low half, high half, number + 1, with 0 marking it empty.
std::pair<std::size_t, bool> NumberPairIndex::insert(std::uint64_t pair) {
  // Grows above 70% full: with 16 slots, holding 11 pairs, the twelfth insert grows first.
  if ((size_ + 1) * 10 > (slots_.size() / 3) * 7) grow();
  const auto low = static_cast<std::uint32_t>(pair);
  const auto high = static_cast<std::uint32_t>(pair >> 32);
  for (std::size_t slot = mix_bits(pair) & mask_;; slot = (slot + 1) & mask_) {
    std::uint32_t* at = slots_.data() + 3 * slot;
    if (at[2] == 0) {
      // A number is kept in 32 bits beside the pair: past that many pairs the index is
      // out of room.
      if (size_ >= UINT32_MAX - 1) throw std::bad_alloc();
      at[0] = low;
      at[1] = high;
      at[2] = static_cast<std::uint32_t>(size_ + 1);
      return {size_++, true};
    }
    // The stored word is number + 1, so 1 is taken off.
    if (at[0] == low && at[1] == high) return {at[2] - 1, false};
  }
}

void NumberPairIndex::grow() {
  const std::size_t count = std::max<std::size_t>(16, 2 * (slots_.size() / 3));
  // Made before the old table goes: a failure leaves the index as it was.
  ProbeTable<std::uint32_t> slots(3 * count);
  const std::size_t mask = count - 1;
  for (std::size_t old = 0; old < slots_.size(); old += 3) {
    if (slots_[old + 2] == 0) continue;
    const std::uint64_t pair = (static_cast<std::uint64_t>(slots_[old + 1]) << 32) | slots_[old];
    std::size_t slot = mix_bits(pair) & mask;
    while (slots[3 * slot + 2] != 0) slot = (slot + 1) & mask;
    // The whole triple moves, so each pair keeps its number.
    std::copy_n(slots_.data() + old, 3, slots.data() + 3 * slot);
  }
  slots_ = std::move(slots);
  mask_ = mask;
}

}  // namespace lorvo::core
