/*
 * Holds values as their keys, so membership follows the key rules: Int 3 finds Float 3.0, null
 * pointers are skipped, and a NaN is never found.
 */
#include "lorvo/core/value_set.h"

#include <string>

namespace lorvo::core {

ValueSet::ValueSet(std::span<const ValuePtr> values) {
  std::string key;
  for (const auto& value : values) {
    if (!value) continue;
    key.clear();
    append_value_key(*value, key);
    keys_.insert(key);
  }
}

bool ValueSet::contains(const Value& value) const {
  if (!value.is(ValueKind::Null) && pairs_with_nothing(value)) return false;
  std::string key;
  append_value_key(value, key);
  return keys_.find(key) != KeyIndex::kNone;
}

}  // namespace lorvo::core
