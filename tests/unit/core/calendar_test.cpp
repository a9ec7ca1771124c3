/*
 * Checks the proleptic calendar helpers on day counts relative to 1970-01-01 and seconds
 * timestamps. Known pairs are converted both ways, a long day-by-day walk checks that each date
 * follows the one before, and the extreme int64 timestamps are split and rebuilt. The text forms
 * and the date and datetime parsers are checked against fixed strings, including the signed-year
 * rules and the accepted year range -262143..262142.
 */
#include "lorvo/core/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace lorvo::core::calendar {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Floor rather than truncating division, so times before 1970 fall on the earlier day with a
// non-negative second of day: -1 gives day -1 and second 86399.
TEST(Calendar, FloorDivisionRoundsTowardMinusInfinity) {
  EXPECT_EQ(floor_div(-1, 86400), -1);
  EXPECT_EQ(floor_mod(-1, 86400), 86399);
  EXPECT_EQ(floor_div(-86400, 86400), -1);
  EXPECT_EQ(floor_mod(-86400, 86400), 0);
  EXPECT_EQ(floor_div(86399, 86400), 0);
  // kMin / 86400 is -106751991167300.35…, which floors to -106751991167301; that day times 86400
  // is 30592 below kMin.
  EXPECT_EQ(floor_div(kMin, 86400), -106751991167301);
  EXPECT_EQ(floor_mod(kMin, 86400), 30592);  // 08:29:52 on that day
  EXPECT_EQ(floor_div(kMax, 86400), 106751991167300);
}

TEST(Calendar, KnownDaysBothWays) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  // Covers the leap rules: 2000 is a leap year (divisible by 400), 1900 is not (Feb 28 is followed
  // by Mar 1), and the year 0 exists, so -719528 is 0000-01-01 and the day before it is in year
  // -1.
  const Case cases[] = {
      {0, {1970, 1, 1}},        {-1, {1969, 12, 31}},       {59, {1970, 3, 1}},
      {11016, {2000, 2, 29}},   {11017, {2000, 3, 1}},      {19782, {2024, 2, 29}},
      {-25509, {1900, 2, 28}},  {-25508, {1900, 3, 1}},     {-719528, {0, 1, 1}},
      {-719529, {-1, 12, 31}},  {2932896, {9999, 12, 31}},  {2932897, {10000, 1, 1}},
      {-96465292, {-262143, 1, 1}}, {95026236, {262142, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
  }
}

// Walking day by day across several 400-year cycles (including year 0 and negative
// years) catches any slip in the leap rules or the era arithmetic.
TEST(Calendar, ConsecutiveDaysAdvanceTheCivilDateByOne) {
  // Starts one day before the loop so that the first day checked already has a predecessor to
  // compare with.
  CivilDate previous = civil_from_days(-800001);
  for (std::int64_t days = -800000; days <= 800000; ++days) {
    const CivilDate date = civil_from_days(days);
    const bool next_day = date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    // A month may only roll over when the previous date was its last day, as days_in_month reports
    // for that year and month.
    const bool next_month = date.year == previous.year && date.month == previous.month + 1 && date.day == 1 &&
                            previous.day == days_in_month(previous.year, previous.month);
    const bool next_year = date.year == previous.year + 1 && date.month == 1 && date.day == 1 &&
                           previous.month == 12 && previous.day == 31;
    ASSERT_TRUE(next_day || next_month || next_year) << days;
    // Every date in the walk must also map back to its own day count, so both directions are
    // checked together.
    ASSERT_EQ(days_from_civil(date.year, date.month, date.day), days);
    previous = date;
  }
}

TEST(Calendar, ExtremeTimestampsSplitAndRebuildExactly) {
  // The ends of int64 reach days whose start lies outside int64: kMin's day starts at
  // -9223372036854806400.
  const std::int64_t stamps[] = {kMin, kMin + 1, kMin + 86399, -86401, -1, 0, 1, 86399, kMax - 86399, kMax - 1, kMax};
  for (std::int64_t ts : stamps) {
    const CivilDateTime when = civil_from_timestamp(ts);
    // Rebuilt in 128 bits because the day part alone overflows int64 at kMin, even though the sum
    // fits again.
    const __int128 rebuilt = static_cast<__int128>(days_from_civil(when.date.year, when.date.month, when.date.day)) * 86400 +
                             when.hour * 3600 + when.minute * 60 + when.second;
    EXPECT_TRUE(rebuilt == ts) << ts;
    // Floor splitting keeps the time of day in range for negative timestamps as well.
    EXPECT_LE(when.hour, 23u);
    EXPECT_LE(when.minute, 59u);
    EXPECT_LE(when.second, 59u);
  }
}

TEST(Calendar, TextForms) {
  struct Case {
    std::int64_t timestamp;
    const char* date;
    const char* datetime;
  };
  // Datetimes always carry a three-digit millisecond part; years outside 0..9999 carry a sign, and
  // years inside are padded to four digits.
  const Case cases[] = {
      {0, "1970-01-01", "1970-01-01 00:00:00.000"},
      {86399, "1970-01-01", "1970-01-01 23:59:59.000"},
      {-1, "1969-12-31", "1969-12-31 23:59:59.000"},
      {-86400, "1969-12-31", "1969-12-31 00:00:00.000"},
      {-86401, "1969-12-30", "1969-12-30 23:59:59.000"},
      {1704164645, "2024-01-02", "2024-01-02 03:04:05.000"},
      {-62167219200, "0000-01-01", "0000-01-01 00:00:00.000"},
      {-62167219201, "-0001-12-31", "-0001-12-31 23:59:59.000"},
      {-30610224000, "1000-01-01", "1000-01-01 00:00:00.000"},
      {253402300799, "9999-12-31", "9999-12-31 23:59:59.000"},
      {253402300800, "+10000-01-01", "+10000-01-01 00:00:00.000"},
      {8210266876799, "+262142-12-31", "+262142-12-31 23:59:59.000"},
      {-8334601228800, "-262143-01-01", "-262143-01-01 00:00:00.000"},
      // Past the range the text forms still tell the true proleptic date.
      {kMax, "+292277026596-12-04", "+292277026596-12-04 15:30:07.000"},
      {kMin, "-292277022657-01-27", "-292277022657-01-27 08:29:52.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_date(c.timestamp), c.date) << c.timestamp;
    EXPECT_EQ(format_datetime(c.timestamp), c.datetime) << c.timestamp;
  }
}

TEST(Calendar, YearsCarryASignOutsideZeroTo9999) {
  EXPECT_EQ(format_year(0), "0000");
  EXPECT_EQ(format_year(42), "0042");
  EXPECT_EQ(format_year(9999), "9999");
  EXPECT_EQ(format_year(10000), "+10000");
  EXPECT_EQ(format_year(-1), "-0001");
  EXPECT_EQ(format_year(-12345), "-12345");
  // The most negative year prints in full, without going through negation.
  EXPECT_EQ(format_year(kMin), "-9223372036854775808");
}

TEST(Calendar, ParseDate) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> timestamp;
  };
  // 1704153600 is 19724 whole days, so a date parses to midnight. Unpadded months and days and a
  // signed year are accepted; a three-digit day, other separators, trailing space, years outside
  // -262143..262142 and an overflowing year are refused.
  const Case cases[] = {
      {"2024-01-02", 1704153600},
      {"1970-01-01", 0},
      {"1969-12-31", -86400},
      {"2024-02-29", 1709164800},
      {"+202-01-01", -55792713600},
      {"2024-1-2", 1704153600},
      {"-0001-12-31", -62167305600},
      {"-262143-01-01", -8334601228800},
      {"262142-12-31", 8210266790400},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"02.01.2024", std::nullopt},
      {"2024/01/02", std::nullopt},
      {"2024-01-001", std::nullopt},
      {"2024-01-02 ", std::nullopt},
      {"262143-01-01", std::nullopt},
      {"-262144-12-31", std::nullopt},
      {"99999999999999999999-01-01", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text), c.timestamp) << c.text;
}

TEST(Calendar, ParseDateTime) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> timestamp;
  };
  // The fraction is cut off, not rounded, so .9 still gives second 5; a dot with no digits or ten
  // digits after it is refused, as are 24 hours, 60 minutes and 60 seconds.
  const Case cases[] = {
      {"2024-01-02 03:04:05", 1704164645},
      {"2024-01-02 03:04:05.678", 1704164645},  // the fraction is dropped
      {"2024-01-02 03:04:05.9", 1704164645},
      {"1969-12-31 23:59:59", -1},
      {"2024-01-02 3:04:05", 1704164645},
      {"2024-01-02  03:04:05", std::nullopt},  // exactly one space, as in the format
      {"2024-01-02\t03:04:05", std::nullopt},
      {" 2024-01-02 03:04:05", std::nullopt},
      {"2024-01-02 03:04:05 ", std::nullopt},
      {"2024-01-02", std::nullopt},
      {"2024-01-02T03:04:05", std::nullopt},
      {"2024-01-02 03:04:05.", std::nullopt},
      {"2024-01-02 03:04:05.1234567890", std::nullopt},
      {"2024-01-02 03:04", std::nullopt},
      {"2024-01-02 24:00:00", std::nullopt},
      {"2024-01-02 23:60:00", std::nullopt},
      {"2024-01-02 23:59:60", std::nullopt},
      {"2024-02-30 00:00:00", std::nullopt},
      {"2024.01.02 03:04:05", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_datetime(c.text), c.timestamp) << c.text;
}

}  // namespace
}  // namespace lorvo::core::calendar
