#include <gtest/gtest.h>

#include <string>

#include "lorvo/unicode.h"

namespace {

namespace unicode = lorvo::unicode;

// "?" in an expected text stands for U+FFFD, so the tables read as byte counts.
std::u32string replaced(std::u32string_view pattern) {
  std::u32string out(pattern);
  for (char32_t& c : out) {
    if (c == U'?') c = 0xFFFD;
  }
  return out;
}

struct Case {
  const char* what;
  std::string bytes;
  std::u32string_view expected;
};

// Each maximal subpart (the longest start of a well-formed sequence that is not finished)
// is one U+FFFD; a byte that cannot start or continue a sequence there is one of its own.
const Case kCases[] = {
    {"the mixed sample", "a\xE2\x82" "b\xF0\x80" "c\xFF", U"a?b??c?"},
    // Cut sequences: every missing-tail form is one replacement, at the end or before ASCII.
    {"2-byte cut at the end", "x\xC3", U"x?"},
    {"2-byte cut before ASCII", "\xC3" "a", U"?a"},
    {"3-byte cut after 1", "\xE2" "a", U"?a"},
    {"3-byte cut after 2", "\xE2\x82" "a", U"?a"},
    {"3-byte cut at the end", "a\xE2\x82", U"a?"},
    {"4-byte cut after 1", "\xF0" "a", U"?a"},
    {"4-byte cut after 2", "\xF0\x9F" "a", U"?a"},
    {"4-byte cut after 3", "\xF0\x9F\x98" "a", U"?a"},
    {"4-byte cut at the end", "\xF0\x9F\x98", U"?"},
    {"cut sequence before another lead", "\xE2\x82\xE2\x82\xAC", U"?\u20AC"},
    {"two cut sequences in a row", "\xF0\x9F\xF0\x9F", U"??"},
    // Overlongs: C0 and C1 start nothing; E0 and F0 refuse a second byte below A0 and 90.
    {"overlong 2-byte", "\xC0\x80", U"??"},
    {"overlong 2-byte C1", "\xC1\xBF", U"??"},
    {"overlong 3-byte", "\xE0\x80\x80", U"???"},
    {"overlong 3-byte slash", "\xE0\x80\xAF", U"???"},
    {"overlong 4-byte", "\xF0\x80\x80\x80", U"????"},
    {"overlong 4-byte near the limit", "\xF0\x8F\xBF\xBF", U"????"},
    // Surrogates (ED A0..BF) and code points past U+10FFFF (F4 90.., F5..) never decode.
    {"high surrogate", "\xED\xA0\x80", U"???"},
    {"low surrogate", "\xED\xBF\xBF", U"???"},
    {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", U"??????"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", U"????"},
    {"F4 with a cut tail", "\xF4\x8F\xBF", U"?"},
    // Lone continuation bytes are one each, also straight after a complete character.
    {"lone continuation", "\x80", U"?"},
    {"run of continuations", "\x80\xBF\x80", U"???"},
    {"continuation after a character", "\xC3\xA9\xA9", U"\u00E9?"},
    {"continuation after a 4-byte character", "\xF0\x9F\x98\x80\x80", U"\U0001F600?"},
    // F5..FF start nothing, and what follows them is read on its own.
    {"F5", "\xF5\x80\x80\x80", U"????"},
    {"F8 five-byte form", "\xF8\x88\x80\x80\x80", U"?????"},
    {"FC six-byte form", "\xFC\x84\x80\x80\x80\x80", U"??????"},
    {"FE", "\xFE" "a", U"?a"},
    {"FF", "\xFF\xFF", U"??"},
};

// The limits of every length decode, so the guards reject nothing valid.
const Case kValid[] = {
    {"ASCII with NUL", std::string("a\0z", 3), std::u32string_view(U"a\0z", 3)},
    {"2-byte limits", "\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
    {"3-byte limits", "\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
    {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
    {"4-byte limits", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
    {"replacement character itself", "\xEF\xBF\xBD", U"\uFFFD"},
};

TEST(Utf8Decoding, InvalidInputIsOneReplacementPerMaximalSubpart) {
  for (const Case& c : kCases) {
    const std::u32string expected = replaced(c.expected);
    EXPECT_EQ(unicode::decode_utf8(c.bytes), expected) << c.what;
    // Repairing, counting and measuring read the bytes the same way as decoding.
    EXPECT_EQ(unicode::to_valid_utf8(c.bytes), unicode::encode_utf8(expected)) << c.what;
    EXPECT_EQ(unicode::count_chars(c.bytes), expected.size()) << c.what;
    EXPECT_EQ(unicode::display_width(c.bytes), unicode::display_width(unicode::encode_utf8(expected))) << c.what;
    EXPECT_FALSE(unicode::is_valid_utf8(c.bytes)) << c.what;
  }
}

TEST(Utf8Decoding, ValidInputDecodesAndIsKeptAsItIs) {
  for (const Case& c : kValid) {
    EXPECT_EQ(unicode::decode_utf8(c.bytes), std::u32string(c.expected)) << c.what;
    EXPECT_TRUE(unicode::is_valid_utf8(c.bytes)) << c.what;
    EXPECT_EQ(unicode::to_valid_utf8(c.bytes), c.bytes) << c.what;
    EXPECT_EQ(unicode::count_chars(c.bytes), c.expected.size()) << c.what;
  }
}

// Every single byte after every lead byte: the repair is always valid, never longer
// than three bytes per input byte, and repairing twice changes nothing.
TEST(Utf8Decoding, RepairOfAnyTwoBytesIsValidAndStable) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int next = 0; next <= 0xFF; ++next) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(next)};
      const std::string repaired = unicode::to_valid_utf8(bytes);
      ASSERT_TRUE(unicode::is_valid_utf8(repaired)) << lead << ' ' << next;
      ASSERT_LE(repaired.size(), 6u) << lead << ' ' << next;
      ASSERT_EQ(unicode::to_valid_utf8(repaired), repaired) << lead << ' ' << next;
    }
  }
}

}  // namespace
