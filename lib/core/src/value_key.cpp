#include "lorvo/core/value_key.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lorvo/core/values.h"

namespace lorvo::core {

namespace {

// One tag per kind of key; numbers share theirs so that an Int and the Float of the
// same whole number meet.
enum class KeyTag : unsigned char {
  Null = 0, WholeNumber = 1, FractionalNumber = 2, NotANumber = 3, Text = 4, Boolean = 5, Date = 6,
  DateTime = 7, Time = 8, Interval = 9, Array = 10, Range = 11, Row = 12, DiffChanges = 13, Other = 14,
};

void put_tag(std::string& key, KeyTag tag) { key.push_back(static_cast<char>(tag)); }

void put_fixed(std::string& key, std::uint64_t bits) {
  char bytes[8];
  std::memcpy(bytes, &bits, sizeof bytes);
  key.append(bytes, sizeof bytes);
}

// A count as a variable-length integer: most texts are short.
void put_count(std::string& key, std::uint64_t count) {
  while (count >= 0x80) {
    key.push_back(static_cast<char>((count & 0x7f) | 0x80));
    count >>= 7;
  }
  key.push_back(static_cast<char>(count));
}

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
  if (std::isnan(real)) {
    put_tag(key, KeyTag::NotANumber);
    return;
  }
  constexpr double kIntRange = 9223372036854775808.0;  // 2^63
  if (real >= -kIntRange && real < kIntRange && std::trunc(real) == real) {
    put_integer(key, KeyTag::WholeNumber, static_cast<std::int64_t>(real));  // -0.0 writes 0
    return;
  }
  put_tag(key, KeyTag::FractionalNumber);
  put_fixed(key, std::bit_cast<std::uint64_t>(real));
}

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
    key.push_back(change.content_id ? 1 : 0);
    if (change.content_id) key.append(reinterpret_cast<const char*>(change.content_id->data()), change.content_id->size());
  }
}

}  // namespace

void append_payload_key(const ScalarPayload& payload, std::string& key) {
  switch (payload.kind) {
    case ValueKind::Null: put_tag(key, KeyTag::Null); return;
    case ValueKind::Int: put_integer(key, KeyTag::WholeNumber, payload.integer); return;
    case ValueKind::Float: put_real(key, payload.real); return;
    case ValueKind::Text: put_bytes(key, KeyTag::Text, payload.bytes); return;
    case ValueKind::Time: put_bytes(key, KeyTag::Time, payload.bytes); return;
    case ValueKind::Boolean:
      put_tag(key, KeyTag::Boolean);
      key.push_back(payload.integer != 0 ? 1 : 0);
      return;
    case ValueKind::Date: put_integer(key, KeyTag::Date, payload.integer); return;
    case ValueKind::DateTime: put_integer(key, KeyTag::DateTime, payload.integer); return;
    default: put_tag(key, KeyTag::Null); return;  // no other kind has a payload
  }
}

void append_value_key(const Value& value, std::string& key) {
  if (const auto payload = scalar_payload(value)) {
    append_payload_key(*payload, key);
    return;
  }
  switch (value.kind()) {
    case ValueKind::Interval: {
      const ast::Interval& interval = value.as<IntervalValue>().interval;
      put_tag(key, KeyTag::Interval);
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
      key.push_back(static_cast<char>((range.is_lower_inclusive ? 1 : 0) | (range.is_upper_inclusive ? 2 : 0)));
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
      key.push_back(static_cast<char>(value.kind()));
      put_bytes(key, KeyTag::Text, value.literal());
      return;
  }
}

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

bool same_value(const Value& value, const Value& other) { return value_key(value) == value_key(other); }

bool pairs_with_nothing(const ScalarPayload& payload) {
  return payload.kind == ValueKind::Null || (payload.kind == ValueKind::Float && std::isnan(payload.real));
}

bool pairs_with_nothing(const Value& value) {
  if (value.is(ValueKind::Null)) return true;
  const auto* real = value.as_if<FloatValue>();
  return real != nullptr && std::isnan(real->value);
}

namespace {

std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t key_hash(std::string_view key) {
  constexpr std::uint64_t kStep = 0x9e3779b97f4a7c15ULL;
  std::uint64_t hash = key.size() * kStep;
  const char* p = key.data();
  std::size_t left = key.size();
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ mix(word + kStep)) * 0xff51afd7ed558ccdULL;
    p += 8;
    left -= 8;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = (hash ^ mix(word + kStep + left)) * 0xff51afd7ed558ccdULL;
  }
  return mix(hash);
}

std::string_view KeyIndex::key(std::size_t number) const {
  const std::size_t begin = number == 0 ? 0 : ends_[number - 1];
  return std::string_view(bytes_).substr(begin, ends_[number] - begin);
}

std::size_t KeyIndex::find(std::string_view key, std::uint64_t hash) const {
  if (slots_.empty()) return kNone;
  for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const std::size_t entry = slots_[2 * slot + 1];
    if (entry == 0) return kNone;
    if (slots_[2 * slot] == hash && this->key(entry - 1) == key) return entry - 1;
  }
}

std::pair<std::size_t, bool> KeyIndex::insert(std::string_view key, std::uint64_t hash) {
  // Kept at most half full, so a probe ends soon.
  if ((hashes_.size() + 1) * 4 > slots_.size()) grow();
  std::size_t slot = hash & mask_;
  for (;; slot = (slot + 1) & mask_) {
    const std::size_t entry = slots_[2 * slot + 1];
    if (entry == 0) break;
    if (slots_[2 * slot] == hash && this->key(entry - 1) == key) return {entry - 1, false};
  }
  const std::size_t number = hashes_.size();
  bytes_.append(key);
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[2 * slot] = hash;
  slots_[2 * slot + 1] = number + 1;
  return {number, true};
}

void KeyIndex::grow() {
  const std::size_t count = std::max<std::size_t>(16, slots_.size());  // slots, twice as many as before
  slots_.assign(2 * count, 0);
  mask_ = count - 1;
  for (std::size_t number = 0; number < hashes_.size(); ++number) {
    std::size_t slot = hashes_[number] & mask_;
    while (slots_[2 * slot + 1] != 0) slot = (slot + 1) & mask_;
    slots_[2 * slot] = hashes_[number];
    slots_[2 * slot + 1] = number + 1;
  }
}

}  // namespace lorvo::core
