// Interval texts: what each combination of words yields, and every way a text is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lorvo/ast/interval.h"
#include "lorvo/parser/primary.h"

namespace lorvo::parser {
namespace {

// Every parse in this file is given this one location, so a refused text can be checked to report
// exactly it rather than a position inside the text.
const SourceLocation kStringLocation{3, 3, 9, 27};

// Builds the expected value field by field in a fixed order (years, months, days, hours, minutes,
// seconds), so each table row reads as six numbers; e.g. "2 weeks 3 days" expects days 17, that is
// 2 × 7 + 3.
ast::Interval make_interval(std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t hours,
                            std::int64_t minutes, double seconds) {
  ast::Interval interval;
  interval.years = years;
  interval.months = months;
  interval.days = days;
  interval.hours = hours;
  interval.minutes = minutes;
  interval.seconds = seconds;
  return interval;
}

// One accepted text paired with the whole interval it must equal.
struct ValidCase {
  std::string text;
  ast::Interval expected;
};

// Each word folds into one of six parts with its multiplier: "1 decade 2 years" gives years 12 (10
// + 2), and "2 centuries 1 y" gives 201. Some rows pin edge cases: "-10:30" negates only the
// hours, "1e-400" underflows to zero seconds, and a single "ago" anywhere negates every part
// given, so "1 year ago 2 hours 30 seconds" gives -1, -2 and -30.
TEST(IntervalText, WordsBuildTheirParts) {
  const std::vector<ValidCase> cases = {
      {"1 year 2 mons 3 days 04:05:06", make_interval(1, 2, 3, 4, 5, 6.0)},
      {"2 weeks 3 days", make_interval(0, 0, 17, 0, 0, 0)},
      {"1 decade 2 years", make_interval(12, 0, 0, 0, 0, 0)},
      {"1 millennium", make_interval(1000, 0, 0, 0, 0, 0)},
      {"2 centuries 1 y", make_interval(201, 0, 0, 0, 0, 0)},
      {"5 m", make_interval(0, 5, 0, 0, 0, 0)},
      {"1 DAYS", make_interval(0, 0, 1, 0, 0, 0)},
      {"3 h 4 minutes", make_interval(0, 0, 0, 3, 4, 0)},
      {"1.5 seconds", make_interval(0, 0, 0, 0, 0, 1.5)},
      {"3 seconds", make_interval(0, 0, 0, 0, 0, 3.0)},
      {"+2 second", make_interval(0, 0, 0, 0, 0, 2.0)},
      {".5 seconds", make_interval(0, 0, 0, 0, 0, 0.5)},
      {"1e2 SECONDS", make_interval(0, 0, 0, 0, 0, 100.0)},
      {"1. seconds", make_interval(0, 0, 0, 0, 0, 1.0)},
      {"-1.5E+1 seconds", make_interval(0, 0, 0, 0, 0, -15.0)},
      {"1e-400 seconds", make_interval(0, 0, 0, 0, 0, 0.0)},
      {"10:30", make_interval(0, 0, 0, 10, 30, 0)},
      {"-10:30", make_interval(0, 0, 0, -10, 30, 0)},
      {"10:30:15.5", make_interval(0, 0, 0, 10, 30, 15.5)},
      {"10:30 1 day", make_interval(0, 0, 1, 10, 30, 0)},
      {"\t 1 day \u00a0 2 hours  ", make_interval(0, 0, 1, 2, 0, 0)},
      {"170000000 years", make_interval(170000000, 0, 0, 0, 0, 0)},
      {"-170000000 years", make_interval(-170000000, 0, 0, 0, 0, 0)},
      // The range applies to the number as written, before the multiplier.
      {"170000000 decades", make_interval(1700000000, 0, 0, 0, 0, 0)},
      {"1 day ago", make_interval(0, 0, -1, 0, 0, 0)},
      {"ago 1 day", make_interval(0, 0, -1, 0, 0, 0)},
      {"1 year ago 2 hours 30 seconds", make_interval(-1, 0, 0, -2, 0, -30.0)},
  };
  // ASSERT stops this case at the first refused text, since reading the result as a value
  // afterward would be invalid; the message names the text and the parser's own error.
  for (const auto& c : cases) {
    auto result = parse_interval_text(c.text, kStringLocation);
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error()->message;
    // Comparing whole intervals checks that untouched parts stay zero, not only the part a word
    // sets.
    EXPECT_EQ(*result, c.expected) << c.text << " gave " << result->to_string();
  }
}

// NaN never compares equal to itself, so it cannot join the table above and is checked with isnan
// instead.
TEST(IntervalText, NanSecondsAreKept) {
  auto result = parse_interval_text("nan seconds", kStringLocation);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(std::isnan(result->seconds));
}

// help and note default to empty, which the loop below reads as "the diagnostic must carry no
// help" or "no note".
struct InvalidCase {
  std::string text;
  std::string message;
  std::string help = {};
  std::string note = {};
};

// Shared texts that diagnostics must carry verbatim; a wording change in the parser has to be
// mirrored here.
const std::string kRangeHelp = "Interval value must be in range from -170_000_000 to 170_000_000";
const std::string kUnitHelp = "Interval date unit can be `[year | years | mon | mons | months | day or days]`";
const std::string kNumericNote = "Expect numeric value before each unit in interval value";

// Rows also fix which error wins: a fraction on a unit other than seconds is a unit syntax error,
// while a number that cannot be read at all is the generic syntax error with the numeric note.
// 99999999999999999999 is out of range for seconds but a unit syntax error for days, and "10:30
// 11:00" names the repeated unit by the hour text.
TEST(IntervalText, RefusedTextsReportAtTheStringToken) {
  const std::vector<InvalidCase> cases = {
      {"", "Interval value can't be empty", "Please check the documentation for help"},
      {" \t\n ", "Interval value can't be empty", "Please check the documentation for help"},
      {"1 day ago ago", "Interval can't contains more than one `ago`", "Please keep at most only one `ago` direction"},
      {"1 day 2 days", "Can't use the same interval unit `days` twice"},
      {"1 week 1 w", "Can't use the same interval unit `w` twice"},
      {"1.5 days", "Invalid input syntax for interval unit `days`", kUnitHelp},
      {"1 month", "Invalid input syntax for interval unit `month`", kUnitHelp},
      {"1 min", "Invalid input syntax for interval unit `min`", kUnitHelp},
      {"1.5", "Missing interval unit after value 1.5"},
      {"1.0", "Missing interval unit after value 1"},
      {"1", "Missing interval unit after value 1"},
      {"-7", "Missing interval unit after value -7"},
      {"170000001 years", "Interval value for unit `years` is out of the range", kRangeHelp},
      {"-170000001 Y", "Interval value for unit `y` is out of the range", kRangeHelp},
      // Out of range wins over the repeated unit.
      {"1 year 170000001 years", "Interval value for unit `years` is out of the range", kRangeHelp},
      {"inf seconds", "Interval value for unit `seconds` is out of the range", kRangeHelp},
      {"1e300 seconds", "Interval value for unit `seconds` is out of the range", kRangeHelp},
      {"99999999999999999999 seconds", "Interval value for unit `seconds` is out of the range", kRangeHelp},
      {"99999999999999999999 days", "Invalid input syntax for interval unit `days`", kUnitHelp},
      {"1 day AGO", "Invalid input syntax for type interval", "", kNumericNote},
      {"1day", "Invalid input syntax for type interval", "", kNumericNote},
      {"+ 1 day", "Invalid input syntax for type interval", "", kNumericNote},
      {"0x10 seconds", "Invalid input syntax for type interval", "", kNumericNote},
      {"1e seconds", "Invalid input syntax for type interval", "", kNumericNote},
      {". seconds", "Invalid input syntax for type interval", "", kNumericNote},
      {"--1 seconds", "Invalid input syntax for type interval", "", kNumericNote},
      {"nan(1) seconds", "Invalid input syntax for type interval", "", kNumericNote},
      {"10:30 2 hours", "Can't use the same interval unit `hours` twice"},
      {"2 hours 10:30", "You can't have time value twice in same interval"},
      {"1 second 10:30", "You can't have time value twice in same interval"},
      {"10:30 11:00", "Can't use the same interval unit `11` twice"},
      {"1:2:3:4", "Invalid input syntax for type interval"},
      {"10:", "Invalid input syntax for type interval"},
      {"10:x", "Invalid input syntax for type interval"},
      {"-:30", "Invalid input syntax for type interval"},
      {"10:30:x", "Invalid input syntax for type interval"},
      {"170000001:00", "Interval value for unit `170000001` is out of the range", kRangeHelp},
  };
  for (const auto& c : cases) {
    auto result = parse_interval_text(c.text, kStringLocation);
    // The streamed result->to_string() is evaluated only when the assertion fails, that is, only
    // when a value exists.
    ASSERT_FALSE(result.has_value()) << c.text << " gave " << result->to_string();
    const Diagnostic& diagnostic = *result.error();
    EXPECT_EQ(diagnostic.message, c.message) << c.text;
    EXPECT_EQ(diagnostic.location, kStringLocation) << c.text;
    // An empty expected string maps to an empty vector, so rows without help or note also prove
    // the diagnostic carries none; at most one entry is ever expected.
    EXPECT_EQ(diagnostic.helps, c.help.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.help})
        << c.text;
    EXPECT_EQ(diagnostic.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
        << c.text;
  }
}

// A negated part must stay inside the interval range; a multiplied unit can leave it,
// and such a literal is refused instead of silently keeping its positive sign.
TEST(IntervalText, AgoThatCannotNegateIsRefused) {
  // Each expected message names the part the multiplier lands in, not the word written, so
  // "170000000 decades ago" reports years and "170000000 weeks ago" reports days. NaN seconds,
  // accepted when positive, is refused once "ago" must negate it.
  const std::vector<InvalidCase> cases = {
      {"170000000 decades ago", "Interval value for unit `years` is out of the range", kRangeHelp},
      {"1 day 170000000 weeks ago", "Interval value for unit `days` is out of the range", kRangeHelp},
      {"nan seconds ago", "Interval value for unit `seconds` is out of the range", kRangeHelp},
  };
  for (const auto& c : cases) {
    auto result = parse_interval_text(c.text, kStringLocation);
    ASSERT_FALSE(result.has_value()) << c.text << " gave " << result->to_string();
    EXPECT_EQ(result.error()->message, c.message) << c.text;
    // Every row here expects exactly the range help, so help is compared as a one-item vector;
    // notes are not checked in this test.
    EXPECT_EQ(result.error()->helps, std::vector<std::string>{c.help}) << c.text;
    EXPECT_EQ(result.error()->location, kStringLocation) << c.text;
  }
}

}  // namespace
}  // namespace lorvo::parser
