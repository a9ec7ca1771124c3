// INTERVAL literals: the words of an interval text become an ast::Interval at parse
// time, so the engine never reads the text again.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/expr.h"
#include "lorvo/float_text.h"
#include "lorvo/format_message.h"
#include "lorvo/parser/primary.h"
#include "lorvo/unicode.h"

namespace lorvo::parser {

namespace {

// Bound on each number as written, before a unit's multiplier applies: `3 decades` is checked as 3
// and then stored as 30 years.
constexpr std::int64_t kIntervalUnitLimit = 170'000'000;

DiagError interval_error(std::string message, const SourceLocation& location) {
  return DiagError(Diagnostic::error(std::move(message)).with_location(location).boxed());
}

// The note about a number before each unit is added only for a word that is not a number, `ago` or
// clock value. Malformed clock values get the bare message.
DiagError invalid_syntax(const SourceLocation& location, bool with_note) {
  auto diagnostic = Diagnostic::error("Invalid input syntax for type interval");
  if (with_note) diagnostic.add_note("Expect numeric value before each unit in interval value");
  return DiagError(std::move(diagnostic).with_location(location).boxed());
}

// The unit text is whatever the caller names: the unit word, a clock piece, or a part name when
// negation fails.
DiagError out_of_range(std::string_view unit, const SourceLocation& location) {
  return DiagError(Diagnostic::error(format_message("Interval value for unit `{}` is out of the range", unit))
                       .add_help("Interval value must be in range from -170_000_000 to 170_000_000")
                       .with_location(location)
                       .boxed());
}

// Splits on any Unicode white space after UTF-8 decoding. Runs of spaces, leading space and
// trailing space give no empty words, so an all-blank text gives an empty vector.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::u32string current;
  for (char32_t c : unicode::decode_utf8(text)) {
    if (unicode::is_white_space(c)) {
      if (!current.empty()) words.push_back(unicode::encode_utf8(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(unicode::encode_utf8(current));
  return words;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An optional single sign and one or more ASCII digits, inside the int64 range.
std::optional<std::int64_t> parse_integer_word(std::string_view word) {
  bool negative = false;
  // Only one sign is taken, so in `--5` the second sign counts as a non-digit and the word is
  // refused.
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.empty()) return std::nullopt;
  // Accumulate the magnitude unsigned so that INT64_MIN reads back without overflow.
  constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A negative number may reach 2^63, one past the positive maximum, so -9223372036854775808 fits.
  const std::uint64_t limit = negative ? kMaxMagnitude + 1 : kMaxMagnitude;
  std::uint64_t magnitude = 0;
  for (char c : word) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before multiplying when magnitude*10+digit would pass the limit. With limit
    // 9223372036854775807, magnitude 922337203685477580 and digit 8: (limit-8)/10 is
    // 922337203685477579, so the word is refused. Digit 7 gives 922337203685477580 and is
    // accepted.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Unsigned negation wraps modulo 2^64, and converting back gives the negative value, including
  // INT64_MIN for a magnitude of 2^63.
  return static_cast<std::int64_t>(0 - magnitude);
}

// Folds only ASCII A-Z, which covers the fixed ASCII keywords it is compared with.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A decimal number (digits, optional point and fraction, optional exponent) or one of
// inf, infinity and nan in any letter case, after an optional single sign.
std::optional<double> parse_float_word(std::string_view word) {
  bool negative = false;
  std::string_view body = word;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // A leading sign has no effect on nan.
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Checks the word against the decimal grammar before conversion. Integer and fraction digits
  // count together, so `5.` and `.5` pass while `.` alone does not.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  // An exponent marker needs at least one digit after its optional sign, so `1e` and `1e+` are
  // refused.
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Any leftover character, such as a second point or trailing letters, refuses the word.
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  // The sign was already removed from body, so only the magnitude is converted and the sign is
  // applied on return.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; strtod rounds to
    // infinity or to the nearest subnormal/zero, which is the nearest double we want.
    const std::string copy(body);
    // strtod needs a NUL-terminated string, hence the copy.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Truncates toward zero and clamps to int64; NaN gives 0.
std::int64_t saturating_truncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is one past INT64_MAX, so `>=` clamps it. -2^63 is exact and still converts through the
  // cast. For example, 1e300 becomes INT64_MAX and then fails the range check.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// One spelling of an integer unit: the used-flag that guards it, the Interval part it adds to, the
// factor, and whether it counts as a time value.
struct IntegerUnit {
  std::string_view word;
  int group;  // index of the used-flag
  // Decades, centuries and millenniums all feed years, and weeks feed days.
  std::int64_t ast::Interval::*part;
  std::int64_t multiplier;
  // Set only for hours and minutes, so that a later clock value is refused.
  bool sets_time;
};

// Indexes used_. Spellings of one unit share a group, so `1 year 2 years` is refused. Different
// units feeding one part add up: `1 year 2 decades` gives 21 years. kSeconds has no table row and
// is used by seconds_rule and clock_value.
enum UnitGroup : int { kYears, kDecades, kCenturies, kMillenniums, kMonths, kWeeks, kDays, kHours, kMinutes, kSeconds,
                       kGroupCount };

// Matched exactly against the lower-cased unit word. Seconds are absent because they may carry a
// fraction, and `m` stands for months here.
constexpr IntegerUnit kIntegerUnits[] = {
    {"y", kYears, &ast::Interval::years, 1, false},
    {"year", kYears, &ast::Interval::years, 1, false},
    {"years", kYears, &ast::Interval::years, 1, false},
    {"decade", kDecades, &ast::Interval::years, 10, false},
    {"decades", kDecades, &ast::Interval::years, 10, false},
    {"century", kCenturies, &ast::Interval::years, 100, false},
    {"centuries", kCenturies, &ast::Interval::years, 100, false},
    {"millennium", kMillenniums, &ast::Interval::years, 1000, false},
    {"millenniums", kMillenniums, &ast::Interval::years, 1000, false},
    {"m", kMonths, &ast::Interval::months, 1, false},
    {"mon", kMonths, &ast::Interval::months, 1, false},
    {"mons", kMonths, &ast::Interval::months, 1, false},
    {"months", kMonths, &ast::Interval::months, 1, false},
    {"w", kWeeks, &ast::Interval::days, 7, false},
    {"week", kWeeks, &ast::Interval::days, 7, false},
    {"weeks", kWeeks, &ast::Interval::days, 7, false},
    {"d", kDays, &ast::Interval::days, 1, false},
    {"day", kDays, &ast::Interval::days, 1, false},
    {"days", kDays, &ast::Interval::days, 1, false},
    {"h", kHours, &ast::Interval::hours, 1, true},
    {"hour", kHours, &ast::Interval::hours, 1, true},
    {"hours", kHours, &ast::Interval::hours, 1, true},
    {"minute", kMinutes, &ast::Interval::minutes, 1, true},
    {"minutes", kMinutes, &ast::Interval::minutes, 1, true},
};

const IntegerUnit* find_integer_unit(std::string_view unit) {
  for (const auto& entry : kIntegerUnits) {
    if (entry.word == unit) return &entry;
  }
  return nullptr;
}

// Single-use parser: run() walks the words once, adding number-unit pairs into interval_. It keeps
// flags for used units, for time already given and for `ago`. It holds the text and location by
// reference, so both must outlive run().
class IntervalTextParser {
 public:
  IntervalTextParser(std::string_view text, const SourceLocation& location) : text_(text), location_(location) {}

  DiagResult<ast::Interval> run() {
    const std::vector<std::string> words = split_words(text_);
    if (words.empty()) {
      return DiagError(Diagnostic::error("Interval value can't be empty")
                           .add_help("Please check the documentation for help")
                           .with_location(location_)
                           .boxed());
    }

    std::size_t i = 0;
    // Each step consumes one word (`ago` or a clock value) or two (number and unit), so i never
    // passes the end.
    while (i < words.size()) {
      const std::string& word = words[i];
      DiagResult<std::size_t> step = read_word(words, i, word);
      if (!step) return std::unexpected(std::move(step.error()));
      i += *step;
    }

    // `ago` may stand anywhere among the words, and it negates the whole sum only after every word
    // is read.
    if (!ago_) return interval_;
    return negated();
  }

 private:
  // Answers how many words were consumed.
  DiagResult<std::size_t> read_word(const std::vector<std::string>& words, std::size_t i, const std::string& word) {
    // Compared as written, without case folding.
    if (word == "ago") {
      if (ago_) {
        return DiagError(Diagnostic::error("Interval can't contains more than one `ago`")
                             .add_help("Please keep at most only one `ago` direction")
                             .with_location(location_)
                             .boxed());
      }
      ago_ = true;
      return 1;
    }

    // The integer parse comes first so integer units keep exact int64 arithmetic. An integer
    // before `second` or `seconds` falls through to seconds_rule.
    if (const auto integer = parse_integer_word(word)) {
      if (i + 1 >= words.size()) {
        return interval_error(format_message("Missing interval unit after value {}", *integer), location_);
      }
      // Lower-cased with Unicode rules, so `Hours` and `HOURS` match the table.
      const std::string unit = unicode::to_lower(words[i + 1]);
      if (const IntegerUnit* row = find_integer_unit(unit)) {
        // Range and duplicate checks run on the unscaled number and mark the unit's group as used.
        if (auto checked = check_interval_unit(row->group, *integer, unit); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        // The number is within ±170,000,000 and every row is used once, so the sums
        // stay far from the int64 limits.
        interval_.*(row->part) += *integer * row->multiplier;
        if (row->sets_time) time_given_ = true;
        return 2;
      }
      // No integer row matched, so seconds is the only choice left. `5 fortnights` is refused
      // there as an invalid unit named `fortnights`.
      return seconds_rule(words, i, static_cast<double>(*integer));
    }

    // A number with a point or exponent can only go with seconds. `1.5 seconds` is accepted and
    // `1.5 hours` is refused.
    if (const auto number = parse_float_word(word)) return seconds_rule(words, i, *number);

    // A non-number word with a colon is read as a clock value, such as `1:30` or `1:30:15.5`.
    if (word.find(':') != std::string::npos) return clock_value(word);

    return invalid_syntax(location_, true);
  }

  // Serves integer and fractional numbers alike. It range-checks the number truncated toward zero,
  // then adds the untruncated double to seconds.
  DiagResult<std::size_t> seconds_rule(const std::vector<std::string>& words, std::size_t i, double number) {
    if (i + 1 >= words.size()) {
      return interval_error(format_message("Missing interval unit after value {}", format_float(number)), location_);
    }
    const std::string unit = unicode::to_lower(words[i + 1]);
    if (unit != "second" && unit != "seconds") {
      return DiagError(Diagnostic::error(format_message("Invalid input syntax for interval unit `{}`", unit))
                           .add_help("Interval date unit can be `[year | years | mon | mons | months | day or days]`")
                           .with_location(location_)
                           .boxed());
    }
    // Truncation lets 170000000.9 pass as 170000000 while 170000001 is refused. An infinite number
    // saturates and is refused.
    if (auto checked = check_interval_unit(kSeconds, saturating_truncate(number), unit); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    interval_.seconds += number;
    // Seconds count as a time value, so a later clock value is refused.
    time_given_ = true;
    return 2;
  }

  // Reads H:M or H:M:S, with hours and minutes as integers and seconds as a decimal. Each piece
  // passes the same range and used-flag checks as a unit word.
  DiagResult<std::size_t> clock_value(std::string_view word) {
    if (time_given_) return interval_error("You can't have time value twice in same interval", location_);

    // Empty pieces are kept, so `1::` gives three pieces, and its empty minutes piece is refused
    // by parse_integer_word.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      const std::size_t colon = word.find(':', start);
      if (colon == std::string_view::npos) {
        pieces.push_back(word.substr(start));
        break;
      }
      pieces.push_back(word.substr(start, colon - start));
      start = colon + 1;
    }
    // For example, `1:2:3:4` has four pieces and is refused.
    if (pieces.size() != 2 && pieces.size() != 3) return invalid_syntax(location_, false);

    const auto hours = parse_integer_word(pieces[0]);
    const auto minutes = parse_integer_word(pieces[1]);
    if (!hours || !minutes) return invalid_syntax(location_, false);

    if (auto checked = check_interval_unit(kHours, *hours, pieces[0]); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    // Assigned rather than added: the hours used-flag guarantees no earlier hours value.
    interval_.hours = *hours;
    if (auto checked = check_interval_unit(kMinutes, *minutes, pieces[1]); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    interval_.minutes = *minutes;

    if (pieces.size() == 3) {
      const auto seconds = parse_float_word(pieces[2]);
      if (!seconds) return invalid_syntax(location_, false);
      if (auto checked = check_interval_unit(kSeconds, saturating_truncate(*seconds), pieces[2]); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      interval_.seconds = *seconds;
    }

    // A second clock value therefore passes the check at the top and is refused by the hours
    // used-flag instead.
    time_given_ = false;
    return 1;
  }

  // Range is checked before duplication, so a repeated unit with an out-of-range number reports
  // the range error. On success the group stays marked for the rest of the literal.
  DiagResult<void> check_interval_unit(int group, std::int64_t number, std::string_view unit) {
    if (number < -kIntervalUnitLimit || number > kIntervalUnitLimit) return out_of_range(unit, location_);
    if (used_[group]) {
      return interval_error(format_message("Can't use the same interval unit `{}` twice", unit), location_);
    }
    used_[group] = true;
    return {};
  }

  // A multiplied unit (decades, centuries, weeks, ...) can carry a part past the range
  // that negation accepts; such a literal is refused rather than kept with the wrong sign.
  DiagResult<ast::Interval> negated() const {
    Result<ast::Interval> result = interval_.multiply(-1);
    if (result) return *result;
    struct Part {
      std::string_view name;
      std::int64_t value;
    };
    const Part parts[] = {{"years", interval_.years},
                          {"months", interval_.months},
                          {"days", interval_.days},
                          {"hours", interval_.hours},
                          {"minutes", interval_.minutes}};
    // On refusal, the first of years, months, days, hours and minutes outside ±170,000,000 is
    // named. `20000000 decades ago` stores 200,000,000 years, so years would be named. When no
    // part is outside, seconds is blamed.
    for (const auto& part : parts) {
      if (part.value < -kIntervalUnitLimit || part.value > kIntervalUnitLimit) {
        return out_of_range(part.name, location_);
      }
    }
    return out_of_range("seconds", location_);
  }

  std::string_view text_;
  // The SourceLocation given to the constructor must live as long as the parser.
  const SourceLocation& location_;
  ast::Interval interval_{};
  bool used_[kGroupCount] = {};
  bool time_given_ = false;
  bool ago_ = false;
};

}  // namespace

// A fresh parser per literal, so no flags carry over between literals.
DiagResult<ast::Interval> parse_interval_text(std::string_view text, const SourceLocation& location) {
  return IntervalTextParser(text, location).run();
}

// Consumes INTERVAL and the string after it, leaving position past the string on success.
DiagResult<ast::ExprPtr> parse_interval_expression(QueryParseState& /*state*/, core::Environment& /*env*/,
                                                   const std::vector<Token>& tokens, std::size_t& position) {
  // The caller stands on INTERVAL.
  ++position;
  if (position >= tokens.size() || tokens[position].kind != TokenKind::String) {
    // When INTERVAL is the last token, the error points at INTERVAL itself.
    const Token& at = position < tokens.size() ? tokens[position] : tokens.back();
    return interval_error("Expect String after 'Interval' Keyword as interval value", at.location);
  }
  const Token& string_token = tokens[position];
  ++position;
  // Every error inside the text points at the string token as a whole.
  auto interval = parse_interval_text(string_token.kind.text(), string_token.location);
  if (!interval) return std::unexpected(std::move(interval.error()));
  return std::make_unique<ast::IntervalExpr>(*interval);
}

}  // namespace lorvo::parser
