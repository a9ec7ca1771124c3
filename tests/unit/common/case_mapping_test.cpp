// Case mapping takes ASCII runs apart from the rest and hands ICU the rest piece by
// piece; the answer must stay the full Unicode mapping of the whole text, which ICU
// computes here in one call as the reference.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <vector>

#include "lorvo/unicode.h"

namespace {

namespace unicode = lorvo::unicode;

std::string whole_text_mapping(const std::string& text, bool lower) {
  auto mapped = icu::UnicodeString::fromUTF8(text);
  if (lower) mapped.toLower(icu::Locale::getRoot());
  else mapped.toUpper(icu::Locale::getRoot());
  std::string out;
  mapped.toUTF8String(out);
  return out;
}

void expect_whole_text_mapping(const std::string& text) {
  EXPECT_EQ(unicode::to_lower(text), whole_text_mapping(text, true)) << text;
  EXPECT_EQ(unicode::to_upper(text), whole_text_mapping(text, false)) << text;
}

const std::string kSigma = "\u03A3";

// A capital sigma lowers to the final form after a cased letter and before none,
// case-ignorable characters (here `'`, `.`, a combining accent, a soft hyphen) passed
// over on both sides, however far they reach.
TEST(CaseMapping, CapitalSigmaIsDecidedByTheWholeText) {
  const struct {
    std::string text, lowered;
  } cases[] = {
      {"A" + kSigma, "a\u03C2"},
      {kSigma, "\u03C3"},
      {kSigma + "A", "\u03C3a"},
      {"A " + kSigma, "a \u03C3"},
      {"A" + kSigma + ".", "a\u03C2."},
      {"A.'" + kSigma, "a.'\u03C2"},
      {"A" + kSigma + "'B", "a\u03C3'b"},
      {"A\u0301\u00AD" + kSigma + " b", "a\u0301\u00AD\u03C2 b"},
      {"\u00C9" + kSigma + kSigma, "\u00E9\u03C3\u03C2"},
      // Past an ASCII run long enough to be mapped apart from the sigma.
      {"A" + std::string(100, '.') + kSigma, "a" + std::string(100, '.') + "\u03C2"},
      {kSigma + std::string(100, '\'') + "B", "\u03C3" + std::string(100, '\'') + "b"},
      {"A" + std::string(100, ' ') + kSigma, "a" + std::string(100, ' ') + "\u03C3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::to_lower(c.text), c.lowered) << c.text;
    expect_whole_text_mapping(c.text);
  }
}

TEST(CaseMapping, EveryCharacterOfTheFirstBlocksAloneAndBesideASigma) {
  for (char32_t c = 1; c < 0x2000; ++c) {
    std::string one;
    unicode::append_utf8(one, c);
    for (const std::string& text : {one, "A" + one + kSigma, kSigma + one + "b", one + kSigma + one}) {
      expect_whole_text_mapping(text);
    }
  }
}

// Random texts of ASCII runs of every length, sigmas, letters that change length when
// mapped (ß, İ, ŉ, ΐ, ﬃ), case-ignorable marks and letters, and text far longer than
// one piece handed to ICU.
TEST(CaseMapping, RandomTextsMatchTheWholeTextMapping) {
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "'", ".", ":", "^", "`", "1", kSigma, kSigma, "\u03C3", "\u0345", "\u02B0", "\u0301",
      "\u00DF", "\u0130", "\u0149", "\u0390", "\uFB03", "\U00010400", "\u05D0", "\u1E9E", "\u00AD", "\u200D",
      "\u00C9", "\u1F80"};
  std::mt19937 random(20240601);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = static_cast<int>(random() % 60);
    for (int p = 0; p < parts; ++p) {
      if (random() % 4 == 0) {
        text += std::string(random() % 80, "aZ .'"[random() % 5]);
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    expect_whole_text_mapping(text);
  }
  std::string long_text;
  while (long_text.size() < 200000) {
    long_text += pieces[random() % pieces.size()];
    if (random() % 8 == 0) long_text += std::string(random() % 200, 'Q');
  }
  expect_whole_text_mapping(long_text);
}

// Broken UTF-8 reads as U+FFFD, as ICU reads it, also next to a sigma whose form
// depends on what stands before it.
TEST(CaseMapping, InvalidUtf8IsMappedAsItsReplacementCharacters) {
  for (const std::string& text : {std::string("A\xCE\xA3\xFF") + kSigma, std::string("\xE2\x82 a\xCE"),
                                  std::string("x\x80y") + kSigma, "A\x80\x80" + kSigma, "\xC3\xA9\xE2\x82" + kSigma}) {
    const std::string lowered = unicode::to_lower(text);
    EXPECT_TRUE(unicode::is_valid_utf8(lowered)) << text;
    expect_whole_text_mapping(text);
  }
  const std::vector<std::string> pieces = {"a", "B", "'", kSigma, "\xCE", "\xA3", "\x80", "\xFF", "\xE2\x82",
                                           "\xF0\x9F", "\xC3\xA9", "\xED\xA0\x80", " ", "\xCC\x81"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int parts = static_cast<int>(random() % 40);
    for (int p = 0; p < parts; ++p) {
      if (random() % 6 == 0) text += std::string(random() % 50, 'x');
      else text += pieces[random() % pieces.size()];
    }
    expect_whole_text_mapping(text);
  }
}

}  // namespace
