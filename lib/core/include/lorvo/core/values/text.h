#pragma once
#include <string>

#include "lorvo/core/values/ordered.h"

namespace lorvo::core {

// UTF-8 text, compared and ordered byte by byte (no normalisation, no locale):
// std::string orders through char_traits<char>, which reads bytes as unsigned.
class TextValue final : public OrderedValue<TextValue> {
 public:
  static constexpr ValueKind kKind = ValueKind::Text;

  explicit TextValue(std::string value) : value(std::move(value)) {}

  std::string value;

  const std::string& payload() const { return value; }

  std::string literal() const override;
  ast::TypePtr data_type() const override;

  // The receiver is the subject text; the argument is the pattern.
  ValueResult perform_like(const Value& pattern) const override;
  ValueResult perform_glob(const Value& pattern) const override;
  ValueResult perform_regexp(const Value& pattern) const override;
  ValueResult perform_cast(const ast::DataType& target) const override;
};

}  // namespace lorvo::core
