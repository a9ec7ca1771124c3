#include "lorvo/cli/shown_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvo::cli {
namespace {

TEST(ShownTextTest, ControlsBecomeEscapesCountedAtTheirShownWidth) {
  struct Case {
    std::string raw;
    std::string shown;
    std::size_t width;
  };
  // Width counts the escape's own characters: "\x1b[2J" shows as 7 ASCII columns. Wide characters
  // count two each, so "日本" plus one U+FFFD is 2 + 2 + 1 = 5. In the tab and line feed case only
  // a, b and c are counted, giving 3.
  const std::vector<Case> cases = {
      {"plain text", "plain text", 10},
      {"\x1b[2J", "\\x1b[2J", 7},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07", 18},
      {"\x1b]0;title\x1b\\", "\\x1b]0;title\\x1b\\", 17},
      {"\xc2\x9b" "2J", "\\u{9b}2J", 8},
      {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\u{80}|\\u{9f}|\xc2\xa0", 15},  // C1 ends before U+00A0
      {"ok\rno", "ok\\x0dno", 8},
      {"abc\b\b", "abc\\x08\\x08", 11},
      {"a\x7f", "a\\x7f", 5},
      {std::string("a\0b", 3), "a\\x00b", 6},
      {"\x1f\x20", "\\x1f ", 5},
      // Line feed and tab are left to the layout that holds the text.
      {"a\tb\nc", "a\tb\nc", 3},
      // Invalid bytes are shown as U+FFFD; wide characters take two columns.
      {"a\xff" "b", "a\xEF\xBF\xBD" "b", 3},
      {"日本\xff", "日本\xEF\xBF\xBD", 5},
  };
  // The prefix shows that append_shown adds to the end without clearing the string, and that the
  // width it returns covers only the added part.
  for (const auto& c : cases) {
    std::string out = "prefix:";
    EXPECT_EQ(append_shown(out, c.raw), c.width) << c.shown;
    EXPECT_EQ(out, "prefix:" + c.shown);
    EXPECT_EQ(shown_text(c.raw), c.shown);
  }
}

TEST(ShownTextTest, VisitsOneCallPerCharacterAndTellsEscapes) {
  std::vector<std::pair<std::string, bool>> seen;
  // The middle argument is ignored here. The bytes C2 85 are U+0085, a C1 control, so they come
  // back as one escaped call. 日 comes back whole as one unescaped call.
  for_each_shown("a\x1b日\xc2\x85", [&](std::string_view shown, std::size_t, bool escaped) {
    seen.emplace_back(std::string(shown), escaped);
  });
  const std::vector<std::pair<std::string, bool>> expected = {
      {"a", false}, {"\\x1b", true}, {"日", false}, {"\\u{85}", true}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace lorvo::cli
