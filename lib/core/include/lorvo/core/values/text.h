#pragma once
#include <string>

#include "lorvo/core/value.h"

namespace lorvo::core {

// UTF-8 text, compared and ordered byte by byte (no normalisation, no locale).
class TextValue final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Text;

  explicit TextValue(std::string value) : value(std::move(value)) {}

  std::string value;

  ValuePtr clone_box() const override;
  std::string literal() const override;
  bool equals(const Value& other) const override;
  Ordering compare(const Value& other) const override;
  ast::TypePtr data_type() const override;
  ValueKind kind() const override { return kKind; }

  ValueResult perform_eq(const Value& other) const override;
  ValueResult perform_group_eq(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_not_eq(const Value& other) const override;
  ValueResult perform_group_not_eq(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_gt(const Value& other) const override;
  ValueResult perform_group_gt(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_gte(const Value& other) const override;
  ValueResult perform_group_gte(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_lt(const Value& other) const override;
  ValueResult perform_group_lt(const Value& other, GroupComparisonOperator op) const override;
  ValueResult perform_lte(const Value& other) const override;
  ValueResult perform_group_lte(const Value& other, GroupComparisonOperator op) const override;
  // The receiver is the subject text; the argument is the pattern.
  ValueResult perform_like(const Value& pattern) const override;
  ValueResult perform_glob(const Value& pattern) const override;
  ValueResult perform_regexp(const Value& pattern) const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
