/*
 * Checks a handful of text helpers against fixed expected strings: placeholder filling, UTF-8
 * decoding and repair, full case mapping, character properties and widths, and shortest positional
 * float text.
 */
#include <gtest/gtest.h>

#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

using lorvo::format_message;

TEST(FormatMessage, FillsPlaceholdersInOrder) {
  EXPECT_EQ(format_message("Cannot find table with name `{}`", "comits"), "Cannot find table with name `comits`");
  EXPECT_EQ(format_message("{} and {}", 1, std::string("b")), "1 and b");
  // Braces in arguments are copied, never interpreted.
  EXPECT_EQ(format_message("x `{}` y {}", "{}", "z"), "x `{}` y z");
  // Missing arguments leave the rest of the pattern as written.
  EXPECT_EQ(format_message("a {} b {}", "1"), "a 1 b {}");
}

TEST(Unicode, DecodeEncodeAndRepair) {
  EXPECT_EQ(lorvo::unicode::decode_utf8("a\xC3\xA9"), std::u32string(U"a\u00e9"));
  // The invalid byte 0xFF becomes EF BF BD, the three-byte encoding of U+FFFD, so the repaired
  // text is two bytes longer.
  EXPECT_EQ(lorvo::unicode::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Counts characters, not bytes: the two bytes of é count once, giving 5 for six bytes.
  EXPECT_EQ(lorvo::unicode::count_chars("h\xC3\xA9llo"), 5u);
}

TEST(Unicode, FullCaseMappingWithFinalSigma) {
  EXPECT_EQ(lorvo::unicode::to_lower("ΟΔΟΣ"), "οδος");
  // Full mapping can lengthen text: İ lowers to i followed by the combining dot above (CC 87).
  EXPECT_EQ(lorvo::unicode::to_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(lorvo::unicode::to_upper("straße"), "STRASSE");
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(lorvo::unicode::is_alphabetic(U'é'));
  EXPECT_FALSE(lorvo::unicode::is_alphabetic(U'1'));
  EXPECT_TRUE(lorvo::unicode::is_numeric(U'Ⅻ'));
  EXPECT_TRUE(lorvo::unicode::is_white_space(0x3000));
  // Each of the two wide characters takes two columns, while a combining accent adds none to the e
  // before it.
  EXPECT_EQ(lorvo::unicode::display_width("日本"), 4u);
  EXPECT_EQ(lorvo::unicode::display_width("e\xCC\x81"), 1u);
}

#include <cmath>
#include <limits>

#include "lorvo/float_text.h"

TEST(FloatText, ShortestPositional) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"}, {0.5, "0.5"}, {1e21, "1000000000000000000000"}, {1e23, "100000000000000000000000"},
      {1e-7, "0.0000001"}, {-0.0, "-0"}, {0.1 + 0.2, "0.30000000000000004"}, {123.456, "123.456"},
      {-2.5, "-2.5"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(lorvo::format_float(v), expected);
  EXPECT_EQ(lorvo::format_float(5e-324), "0." + std::string(323, '0') + "5");
  // Still positional: the 17 significant digits plus 292 zeros give all 309 integer digits, with
  // no exponent.
  EXPECT_EQ(lorvo::format_float(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(lorvo::format_float(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(lorvo::format_float(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(lorvo::format_float(std::nan("")), "NaN");
}
