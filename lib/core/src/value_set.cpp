#include "lorvo/core/value_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>

#include "lorvo/core/result_table.h"

namespace lorvo::core {

namespace {

// A one-to-one mix of 64 bits, so that nearby numbers land in different buckets.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t number_hash(double number) {
  if (std::isnan(number)) return 0x7ff8;  // equal to nothing, so any hash will do
  if (number == 0) number = 0;            // -0.0 = 0.0
  return mix(std::bit_cast<std::uint64_t>(number));
}

}  // namespace

std::optional<std::uint64_t> equality_hash(const Value& value) {
  const auto payload = scalar_payload(value);
  if (!payload) return std::nullopt;
  switch (payload->kind) {
    case ValueKind::Null: return 0x6e756c6cULL;
    case ValueKind::Float: return number_hash(payload->real);
    case ValueKind::Text:
    case ValueKind::Time: return std::hash<std::string_view>{}(payload->bytes);
    default: return number_hash(static_cast<double>(payload->integer));
  }
}

ValueSet::ValueSet(std::span<const ValuePtr> values) : values_(values) {
  std::vector<Entry> hashed;
  hashed.reserve(values.size());
  for (const auto& value : values) {
    if (const auto hash = equality_hash(*value)) {
      hashed.push_back(Entry{*hash, value.get()});
    } else {
      unhashed_.push_back(value.get());
    }
  }
  mask_ = std::bit_ceil(std::max<std::size_t>(8, hashed.size() * 2)) - 1;
  starts_.assign(mask_ + 2, 0);
  for (const Entry& entry : hashed) ++starts_[(entry.hash & mask_) + 1];
  for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
  std::vector<std::uint32_t> filled(starts_.begin(), starts_.end() - 1);
  entries_.resize(hashed.size());
  for (const Entry& entry : hashed) entries_[filled[entry.hash & mask_]++] = entry;
}

bool ValueSet::contains(const Value& value) const {
  const auto hash = equality_hash(value);
  if (!hash) {
    return std::any_of(values_.begin(), values_.end(), [&](const ValuePtr& v) { return value.equals(*v); });
  }
  const std::size_t bucket = *hash & mask_;
  for (std::uint32_t e = starts_[bucket]; e < starts_[bucket + 1]; ++e) {
    if (entries_[e].hash == *hash && value.equals(*entries_[e].value)) return true;
  }
  return std::any_of(unhashed_.begin(), unhashed_.end(), [&](const Value* v) { return value.equals(*v); });
}

}  // namespace lorvo::core
