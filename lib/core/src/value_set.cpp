#include "lorvo/core/value_set.h"

#include <string>

namespace lorvo::core {

namespace {

// IN compares each member as `equals` does, which tells the kinds of numbers apart:
// the key of a value of one kind never meets one of another.
void append_member_key(const Value& value, std::string& key) {
  key.push_back(static_cast<char>(value.kind()));
  append_value_key(value, key);
}

}  // namespace

ValueSet::ValueSet(std::span<const ValuePtr> values) {
  std::string key;
  for (const auto& value : values) {
    if (!value) continue;
    key.clear();
    append_member_key(*value, key);
    keys_.insert(key);
  }
}

bool ValueSet::contains(const Value& value) const {
  if (!value.is(ValueKind::Null) && pairs_with_nothing(value)) return false;
  std::string key;
  append_member_key(value, key);
  return keys_.find(key) != KeyIndex::kNone;
}

}  // namespace lorvo::core
