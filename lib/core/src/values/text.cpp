#include "lorvo/core/values/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/ast/format_checker.h"
#include "lorvo/ast/types.h"
#include "lorvo/core/calendar.h"
#include "lorvo/core/regex_cache.h"
#include "lorvo/core/values/date.h"
#include "lorvo/core/values/datetime.h"
#include "lorvo/core/values/float.h"
#include "lorvo/core/values/integer.h"
#include "lorvo/core/values/null.h"
#include "lorvo/core/values/time.h"
#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::core {

namespace {

// Whether the subject matches the pattern read with `syntax`. LIKE compares lower-cased
// text; REGEXP ignores case through its compiled form, and GLOB keeps it.
ValueResult match(const std::string& subject, const Value& pattern, PatternSyntax syntax, const char* error) {
  const auto* text = pattern.as_if<TextValue>();
  if (text == nullptr) return make_error(error);
  auto regex = compile_regex(text->value, syntax);
  if (!regex) return make_error(std::move(regex.error()));
  if (syntax == PatternSyntax::Like) return make_boolean_result(RE2::PartialMatch(unicode::to_lower(subject), **regex));
  return make_boolean_result(RE2::PartialMatch(subject, **regex));
}

constexpr std::array<std::string_view, 6> kTrueWords{"1", "t", "y", "yes", "true", "on"};
constexpr std::array<std::string_view, 6> kFalseWords{"0", "f", "n", "no", "false", "off"};

// A numeric field as the literal checks read it: an optional "+" and ASCII digits
// whose value fits 32 bits.
std::optional<std::uint32_t> shaped_field(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFU) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// A text that has the shape of a date literal is read field by field with the same
// rules the shape check used, so every literal the type checker let through as a Date
// (20-01-0001, +202-01-01) reads back as its day; only a day that does not exist
// (30 February) or lies beyond the calendar's years fails.
std::optional<calendar::CivilDate> shaped_date(std::string_view text) {
  const auto pieces = split(text, '-');
  if (pieces.size() != 3) return std::nullopt;
  const auto year = shaped_field(pieces[0]);
  const auto month = shaped_field(pieces[1]);
  const auto day = shaped_field(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  return calendar::CivilDate{static_cast<std::int64_t>(*year), *month, *day};
}

// The words of a DateTime-shaped literal: a date and a time of day, 19 to 23 bytes in
// all, separated (and possibly surrounded) by any Unicode white space.
std::optional<std::pair<std::string, std::string>> datetime_words(std::string_view text) {
  if (text.size() < 19 || text.size() > 23) return std::nullopt;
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
  if (words.size() != 2 || !ast::is_valid_date_format(words[0]) || !ast::is_valid_time_format(words[1])) {
    return std::nullopt;
  }
  return std::pair{std::move(words[0]), std::move(words[1])};
}

// The moment of a DateTime-shaped literal. The time check ignores a fourth clock field
// and extra fraction dots; such a text names no moment.
std::optional<std::int64_t> shaped_datetime(const std::pair<std::string, std::string>& words) {
  const auto date = shaped_date(words.first);
  const auto clock = split(words.second, ':');
  if (!date || clock.size() != 3) return std::nullopt;
  const auto second_and_fraction = split(clock[2], '.');
  if (second_and_fraction.size() > 2) return std::nullopt;
  const auto hour = shaped_field(clock[0]);
  const auto minute = shaped_field(clock[1]);
  const auto second = shaped_field(second_and_fraction[0]);
  if (!hour || !minute || !second) return std::nullopt;
  return calendar::timestamp_from_civil(calendar::CivilDateTime{*date, *hour, *minute, *second});
}

ValueResult cast_to_boolean(const std::string& text) {
  for (const auto word : kTrueWords) {
    if (text == word) return make_boolean_result(true);
  }
  for (const auto word : kFalseWords) {
    if (text == word) return make_boolean_result(false);
  }
  return std::make_unique<NullValue>();
}

// A text with the shape of a date that is still no real day (30 February) is an
// error: quietly answering 1970-01-01 would be a wrong result that looks right.
ValueResult cast_to_date(const std::string& text) {
  if (ast::is_valid_date_format(text)) {
    const auto date = shaped_date(text);
    if (date) {
      if (const auto timestamp = calendar::timestamp_from_civil(date->year, date->month, date->day)) {
        return std::make_unique<DateValue>(*timestamp);
      }
    }
    return make_error(format_message("Invalid Date value `{}`", text));
  }
  if (const auto timestamp = calendar::parse_date(text)) return std::make_unique<DateValue>(*timestamp);
  return std::make_unique<DateValue>(0);
}

// A day alone is its midnight.
ValueResult cast_to_datetime(const std::string& text) {
  if (ast::is_valid_date_format(text)) {
    auto day = cast_to_date(text);
    if (!day) return make_error(format_message("Invalid DateTime value `{}`", text));
    return std::make_unique<DateTimeValue>((*day)->as<DateValue>().timestamp);
  }
  if (const auto words = datetime_words(text)) {
    if (const auto timestamp = shaped_datetime(*words)) return std::make_unique<DateTimeValue>(*timestamp);
    return make_error(format_message("Invalid DateTime value `{}`", text));
  }
  if (const auto timestamp = calendar::parse_datetime(text)) return std::make_unique<DateTimeValue>(*timestamp);
  return std::make_unique<DateTimeValue>(0);
}

// The text as an error message quotes it: a long one is cut, so that a message about
// a large text stays one readable line.
std::string quoted_for_error(std::string_view text) {
  constexpr std::size_t kShownChars = 40;
  std::size_t end = 0;
  std::size_t chars = 0;
  while (end < text.size() && chars < kShownChars) {
    unicode::decode_next(text, end);
    ++chars;
  }
  std::string shown = unicode::to_valid_utf8(text.substr(0, end));
  if (end < text.size()) shown += "...";
  return "'" + shown + "'";
}

// The text without the Unicode white space around it.
std::string_view without_surrounding_space(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    std::size_t next = first;
    if (!unicode::is_white_space(unicode::decode_next(text, next))) break;
    first = next;
  }
  std::size_t last = text.size();
  while (last > first) {
    std::size_t start = last - 1;
    while (start > first && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    if (!unicode::is_white_space(unicode::decode_next(text, next)) || next != last) break;
    last = start;
  }
  return text.substr(first, last - first);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and decimal digits, with white space around them allowed.
ValueResult cast_to_int(const std::string& text) {
  std::string_view number = without_surrounding_space(text);
  const bool negative = !number.empty() && number.front() == '-';
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) number.remove_prefix(1);
  if (number.empty() || !std::all_of(number.begin(), number.end(), is_ascii_digit)) {
    return make_error(format_message("{} is not an Int", quoted_for_error(text)));
  }
  // The magnitude may reach 2^63, which only a negative number can take.
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  for (const char c : number) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (kLimit - digit) / 10) {
      return make_error(format_message("{} is outside the Int range", quoted_for_error(text)));
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == kLimit) {
    return make_error(format_message("{} is outside the Int range", quoted_for_error(text)));
  }
  const auto value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return std::make_unique<IntValue>(value);
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
  return std::equal(text.begin(), text.end(), lower_word.begin(), lower_word.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Decimal digits with an optional point and exponent ("1.5", "-2", ".5", "1e3",
// "2.5E-3"), or, in any letter case, "inf", "infinity" (either with a sign) and "nan",
// the words the program writes for those values. White space around is allowed.
ValueResult cast_to_float(const std::string& text) {
  std::string_view number = without_surrounding_space(text);
  const auto not_a_float = [&] { return make_error(format_message("{} is not a Float", quoted_for_error(text))); };
  if (equals_ignoring_ascii_case(number, "nan")) {
    return std::make_unique<FloatValue>(std::numeric_limits<double>::quiet_NaN());
  }
  bool negative = false;
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(number, "inf") || equals_ignoring_ascii_case(number, "infinity")) {
    const double infinity = std::numeric_limits<double>::infinity();
    return std::make_unique<FloatValue>(negative ? -infinity : infinity);
  }
  // The shape is checked here; from_chars alone would also take "nan(...)" and the like.
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < number.size() && is_ascii_digit(number[at])) ++at;
    return at - from;
  };
  std::size_t mantissa_digits = digits();
  if (at < number.size() && number[at] == '.') {
    ++at;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return not_a_float();
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
    if (digits() == 0) return not_a_float();
  }
  if (at != number.size()) return not_a_float();
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    return make_error(format_message("{} is outside the Float range", quoted_for_error(text)));
  }
  if (error != std::errc{} || end != number.data() + number.size()) return not_a_float();
  return std::make_unique<FloatValue>(negative ? -value : value);
}

}  // namespace

std::string TextValue::literal() const { return value; }

ast::TypePtr TextValue::data_type() const { return std::make_unique<ast::TextType>(); }

ValueResult TextValue::perform_like(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Like, "Unexpected type to perform `LIKE` with");
}

ValueResult TextValue::perform_glob(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Glob, "Unexpected type to perform `GLOB` with");
}

ValueResult TextValue::perform_regexp(const Value& pattern) const {
  return match(value, pattern, PatternSyntax::Regexp, "Unexpected type to perform `REGEXP` with");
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
    case ast::DataTypeKind::Int:
      return cast_to_int(value);
    case ast::DataTypeKind::Float:
      return cast_to_float(value);
    default:
      return make_error("Unexpected value to perform `CAST` with");
  }
}

}  // namespace lorvo::core
