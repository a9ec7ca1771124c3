#include "lorvo/core/values/text.h"

#include <re2/re2.h>

#include <array>
#include <string_view>
#include <vector>

#include "lorvo/ast/format_checker.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/regex_cache.h"
#include "lorvo/core/values/array.h"
#include "lorvo/core/values/boolean.h"
#include "lorvo/core/values/date.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/null.h"
#include "lorvo/core/values/time.h"
#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::core {

namespace {

ValueResult bool_result(bool v) { return std::make_unique<BooleanValue>(v); }

template <typename Compute>
ValueResult binary(const Value& other, const char* error, Compute compute) {
  const auto* rhs = other.as_if<TextValue>();
  if (rhs == nullptr) return make_error(error);
  return bool_result(compute(rhs->value));
}

// Whether the subject matches the pattern read with `syntax`; LIKE and REGEXP compare
// lower-cased text, GLOB the text as it is.
ValueResult match(const std::string& subject, const Value& pattern, PatternSyntax syntax, const char* error) {
  const auto* text = pattern.as_if<TextValue>();
  if (text == nullptr) return make_error(error);
  auto regex = compile_regex(text->value, syntax);
  if (!regex) return make_error(std::move(regex.error()));
  if (syntax == PatternSyntax::Like) return bool_result(RE2::PartialMatch(unicode::to_lower(subject), **regex));
  return bool_result(RE2::PartialMatch(subject, **regex));
}

constexpr std::array<std::string_view, 6> kTrueWords{"1", "t", "y", "yes", "true", "on"};
constexpr std::array<std::string_view, 6> kFalseWords{"0", "f", "n", "no", "false", "off"};

// The shape a text literal needs to stand for a DateTime: a date and a time of day as
// two words, 19 to 23 bytes in all.
bool has_datetime_shape(std::string_view text) {
  if (text.size() < 19 || text.size() > 23) return false;
  std::vector<std::string> words;
  std::u32string word;
  for (const char32_t c : unicode::decode_utf8(text)) {
    if (unicode::is_white_space(c)) {
      if (!word.empty()) words.push_back(unicode::encode_utf8(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(unicode::encode_utf8(word));
  return words.size() == 2 && ast::is_valid_date_format(words[0]) && ast::is_valid_time_format(words[1]);
}

ValueResult cast_to_boolean(const std::string& text) {
  for (const auto word : kTrueWords) {
    if (text == word) return bool_result(true);
  }
  for (const auto word : kFalseWords) {
    if (text == word) return bool_result(false);
  }
  return std::make_unique<NullValue>();
}

// A text with the shape of a date that is still no real day (30 February) is an
// error: quietly answering 1970-01-01 would be a wrong result that looks right.
ValueResult cast_to_date(const std::string& text) {
  if (const auto timestamp = calendar::parse_date(text)) return std::make_unique<DateValue>(*timestamp);
  if (ast::is_valid_date_format(text)) return make_error(format_message("Invalid Date value `{}`", text));
  return std::make_unique<DateValue>(0);
}

ValueResult cast_to_datetime(const std::string& text) {
  if (const auto timestamp = calendar::parse_datetime(text)) return std::make_unique<DateTimeValue>(*timestamp);
  if (has_datetime_shape(text)) return make_error(format_message("Invalid DateTime value `{}`", text));
  return std::make_unique<DateTimeValue>(0);
}

}  // namespace

ValuePtr TextValue::clone_box() const { return std::make_unique<TextValue>(value); }

std::string TextValue::literal() const { return value; }

bool TextValue::equals(const Value& other) const {
  const auto* rhs = other.as_if<TextValue>();
  return rhs != nullptr && rhs->value == value;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned.
Ordering TextValue::compare(const Value& other) const {
  const auto* rhs = other.as_if<TextValue>();
  if (rhs == nullptr) return Ordering::None;
  const int order = value.compare(rhs->value);
  if (order < 0) return Ordering::Less;
  if (order > 0) return Ordering::Greater;
  return Ordering::Equal;
}

ast::TypePtr TextValue::data_type() const { return std::make_unique<ast::TextType>(); }

ValueResult TextValue::perform_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `=` with", [&](const std::string& r) { return value == r; });
}

ValueResult TextValue::perform_not_eq(const Value& other) const {
  return binary(other, "Unexpected type to perform `!=` with", [&](const std::string& r) { return value != r; });
}

ValueResult TextValue::perform_gt(const Value& other) const {
  return binary(other, "Unexpected type to perform `>` with", [&](const std::string& r) { return value > r; });
}

ValueResult TextValue::perform_gte(const Value& other) const {
  return binary(other, "Unexpected type to perform `>=` with", [&](const std::string& r) { return value >= r; });
}

ValueResult TextValue::perform_lt(const Value& other) const {
  return binary(other, "Unexpected type to perform `<` with", [&](const std::string& r) { return value < r; });
}

ValueResult TextValue::perform_lte(const Value& other) const {
  return binary(other, "Unexpected type to perform `<=` with", [&](const std::string& r) { return value <= r; });
}

ValueResult TextValue::perform_group_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_eq);
}

ValueResult TextValue::perform_group_not_eq(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_not_eq);
}

ValueResult TextValue::perform_group_gt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gt);
}

ValueResult TextValue::perform_group_gte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_gte);
}

ValueResult TextValue::perform_group_lt(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lt);
}

ValueResult TextValue::perform_group_lte(const Value& other, GroupComparisonOperator op) const {
  return perform_group_comparison(*this, other, op, &Value::perform_lte);
}

ValueResult TextValue::perform_like(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Like, "Unexpected type to perform `LIKE` with");
}

ValueResult TextValue::perform_glob(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Glob, "Unexpected type to perform `GLOB` with");
}

// REGEXP reads its pattern exactly as LIKE does.
ValueResult TextValue::perform_regexp(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Like, "Unexpected type to perform `REGEXP` with");
}

ValueResult TextValue::perform_cast(const ast::DataType& target) const {
  switch (target.kind()) {
    case ast::DataTypeKind::Boolean:
      return cast_to_boolean(value);
    case ast::DataTypeKind::Time:
      return std::make_unique<TimeValue>(value);
    case ast::DataTypeKind::Date:
      return cast_to_date(value);
    case ast::DataTypeKind::DateTime:
      return cast_to_datetime(value);
    default:
      return make_error("Unexpected value to perform `CAST` with");
  }
}

}  // namespace lorvo::core
