#pragma once
// The changed entries of one diff. It prints as a count, is never equal to anything
// (not even itself) and has no ordering and no operators.
#include "lorvo/core/diff_change.h"
#include "lorvo/core/values/kinded.h"

namespace lorvo::core {

class DiffChangesValue final : public KindedValue<DiffChangesValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::DiffChanges;
  explicit DiffChangesValue(DiffChangeList changes) : changes(std::move(changes)) {}

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;

  DiffChangeList changes;
};

}  // namespace lorvo::core
