#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

#include "lorvo/core/regex_translate.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;
using core::translate_pattern;

core::StandardFunction regex_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_regex_functions(registrar);
  return functions.at(name);
}

std::string call(const std::string& name, std::initializer_list<std::string> texts) {
  ValueList args;
  for (const auto& t : texts) args.push_back(make_text(t));
  ValuePtr v = regex_function(name)(args);
  if (v->is(core::ValueKind::Null)) return "<null>";
  return v->literal();
}

// Whether `pattern`, after translation, matches the whole of `subject`.
bool full_match(const std::string& pattern, const std::string& subject) {
  auto translated = translate_pattern(pattern);
  EXPECT_TRUE(translated.has_value()) << pattern;
  if (!translated) return false;
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(*translated, options);
  EXPECT_TRUE(re.ok()) << pattern << ": " << re.error();
  return RE2::FullMatch(subject, re);
}

TEST(RegexTranslation, PerlClassesAreUnicodeWide) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {"\\d", "7", true},
      {"\\d", "\u0663", true},   // ARABIC-INDIC DIGIT THREE
      {"\\d", "\u2163", false},  // ROMAN NUMERAL FOUR is a number but no decimal digit
      {"\\D", "\u0663", false},
      {"\\D", "x", true},
      {"\\s", "\u3000", true},  // IDEOGRAPHIC SPACE
      {"\\s", "\u00a0", true},
      {"\\s", "\u200b", false},  // ZERO WIDTH SPACE is no white space
      {"\\S", "\u3000", false},
      {"\\w", "\u00e9", true},
      {"\\w", "\u0301", true},  // combining acute accent (a mark)
      {"\\w", "\u203f", true},  // UNDERTIE (connector punctuation)
      {"\\w", "_", true},
      {"\\w", "\u24b6", true},  // CIRCLED LATIN CAPITAL LETTER A (alphabetic symbol)
      {"\\w", "\u200d", true},  // ZERO WIDTH JOINER
      {"\\w", "-", false},
      {"\\w", "\U0001F600", false},
      {"\\W", "\u00e9", false},
      {"\\W", "\U0001F600", true},
      // Inside brackets the sets join or leave the class.
      {"[\\w-]+", "a-\u00e9", true},
      {"[^\\w]", "\u00e9", false},
      {"[^\\W]", "\u00e9", true},
      {"[^\\W]", "-", false},
      {"[\\W\\d]+", "-5", true},
      {"[\\W\\d]", "a", false},
      {"[^\\S]", "\u3000", true},
      {"[]\\d]+", "]1", true},
      {"[[:alpha:]\\d]+", "a1", true},
      // Quoted text is left alone.
      {"\\Q\\d\\E", "\\d", true},
      {"\\Q\\d\\E", "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(full_match(c.pattern, c.subject), c.matches) << c.pattern << " / " << c.subject;
}

TEST(RegexTranslation, NamedGroupsAndRefusals) {
  auto translated = translate_pattern("(?<year>\\d{4})-(?P<month>\\d\\d)");
  ASSERT_TRUE(translated.has_value());
  RE2 re(*translated);
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_EQ(re.NamedCapturingGroups().at("year"), 1);
  EXPECT_EQ(re.NamedCapturingGroups().at("month"), 2);
  // Look-behind keeps its form (and RE2 refuses it); \C is refused before RE2 sees it.
  EXPECT_EQ(*translate_pattern("(?<=a)b"), "(?<=a)b");
  EXPECT_EQ(*translate_pattern("(?<!a)b"), "(?<!a)b");
  EXPECT_FALSE(translate_pattern("a\\Cb").has_value());
  // Names must be unique and must not read like group numbers, in either spelling.
  EXPECT_FALSE(translate_pattern("(?<n>a)(?P<n>b)").has_value());
  EXPECT_FALSE(translate_pattern("(?<1x>a)").has_value());
  EXPECT_FALSE(translate_pattern("(?P<1>a)").has_value());
  EXPECT_TRUE(translate_pattern("(?<_1>a)(?<n>b)[(?<n>]").has_value());
  // Plain patterns pass unchanged, escapes included.
  for (const char* plain : {"a.b*c", "\\x{41}\\pL\\p{Greek}", "(?i)abc$", "[a-z\\]]", "\\", "(?<"}) {
    EXPECT_EQ(*translate_pattern(plain), plain);
  }
}

TEST(RegexFunctions, SearchingAndByteOffsets) {
  struct Case {
    const char* name;
    std::initializer_list<std::string> args;
    std::string expected;
  } cases[] = {
      {"regexp_like", {"abc", "b"}, "true"},
      {"regexp_like", {"abc", "^b"}, "false"},
      {"regexp_like", {"ABC", "b"}, "false"},
      {"regexp_like", {"ABC", "(?i)b"}, "true"},
      {"regexp_like", {"a\nb", "^b"}, "false"},
      {"regexp_like", {"a\nb", "(?m)^b$"}, "true"},
      {"regexp_like", {"a\n", "a$"}, "false"},
      {"regexp_like", {"a\nb", "a.b"}, "false"},
      {"regexp_like", {"a\nb", "(?s)a.b"}, "true"},
      {"regexp_like", {"\u00c9t\u00e9", "(?i)^\u00e9T\u00c9$"}, "true"},
      {"regexp_like", {"2024-05", "^(?<y>\\d+)-(?<m>\\d+)$"}, "true"},
      {"regexp_instr", {"hello world", "o"}, "5"},
      {"regexp_instr", {"abc", "z"}, "-1"},
      // Positions count characters, not bytes.
      {"regexp_instr", {"\u00e9a", "a"}, "2"},
      {"regexp_instr", {"a\u20ac\U0001F600b", "b"}, "4"},
      {"regexp_instr", {"abc", ""}, "1"},
      {"regexp_instr", {"", "x*"}, "1"},
      // Leftmost-first: the earlier alternative wins even when a later one is longer.
      {"regexp_substr", {"abcd", "ab|abcd"}, "ab"},
      {"regexp_substr", {"abc123def", "[0-9]+"}, "123"},
      {"regexp_substr", {"abc", "x*"}, ""},
      {"regexp_substr", {"abc", "z"}, ""},
      {"regexp_substr", {"ticket \u0661\u0662 done", "\\d+"}, "\u0661\u0662"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name;
}

TEST(RegexFunctions, BadPatternsAnswerTheFallback) {
  for (const char* pattern : {"(", "[a", "a{2,1}", "\\1", "(?=a)", "(?<=a)b", "a\\C", "(?<1>a)", "(?<n>a)(?<n>b)", "(?<a.b>x)"}) {
    EXPECT_EQ(call("regexp_like", {"abc", pattern}), "false") << pattern;
    EXPECT_EQ(call("regexp_instr", {"abc", pattern}), "-1") << pattern;
    EXPECT_EQ(call("regexp_substr", {"abc", pattern}), "") << pattern;
    EXPECT_EQ(call("regexp_replace", {"abc", pattern, "x"}), "abc") << pattern;
  }
}

TEST(RegexFunctions, ReplacementForms) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"a1b22", "[0-9]+", "#", "a#b#"},
      {"abc", "z", "#", "abc"},
      {"John Smith", "(?P<first>[A-Za-z]+) (?P<last>[A-Za-z]+)", "$last, $first", "Smith, John"},
      {"John Smith", "(?<first>\\w+) (?<last>\\w+)", "${last}_x ${first}", "Smith_x John"},
      {"ab", "(a)", "$1x", "b"},  // the group named 1x does not exist
      {"ab", "(a)", "${1}x", "axb"},
      {"ab", "(a)", "${+1}x", "axb"},
      {"ab", "(a)", "$01", "ab"},  // decimal: group 1
      {"ab", "(a)", "$0$0", "aab"},
      {"ab", "a", "US$", "US$b"},
      {"ab", "a", "$$", "$b"},
      {"ab", "a", "$$1", "$1b"},
      {"ab", "a", "$-", "$-b"},
      {"ab", "a", "${1", "${1b"},  // never closed: a literal dollar
      {"ab", "a", "$9", "b"},      // no such group
      {"ab", "a", "${99999999999999999999}", "b"},
      {"ab", "a", "${}", "b"},
      {"ab", "(a)|(b)", "[$1|$2]", "[a|][|b]"},  // a group outside this match inserts nothing
      {"ab", "(?P<x>a)", "$x$x.", "aa.b"},
      {"x", "x", "\u00e9$0\u00e9", "\u00e9x\u00e9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("regexp_replace", {c.subject, c.pattern, c.replacement}), c.expected)
        << c.pattern << " -> " << c.replacement;
  }
}

TEST(RegexFunctions, EmptyMatchesNeverFollowAnotherMatch) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"abc", "x*", "-a-b-c-"},
      {"abc", "b*", "-a-c-"},
      {"", "x*", "-"},
      {"\u00e9\u20ac", "x*", "-\u00e9-\u20ac-"},  // steps by characters, not bytes
      {"aaa", "a*", "-"},
      {"baaac", "a*", "-b-c-"},
      {"abc", "^", "-abc"},
      {"abc", "$", "abc-"},
      {"a\nb", "(?m)^", "-a\n-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("regexp_replace", {c.subject, c.pattern, "-"}), c.expected) << c.pattern;
}

// Compiled patterns are remembered per thread, bad ones included; an answer must never
// depend on which patterns were compiled before it, also once the memory turns over.
TEST(RegexFunctions, RememberedPatternsKeepTheirAnswers) {
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 100; ++n) {
      const std::string pattern = "^a{" + std::to_string(n) + "}$";
      EXPECT_EQ(call("regexp_like", {std::string(n, 'a'), pattern}), "true") << n;
      EXPECT_EQ(call("regexp_like", {std::string(n + 1, 'a'), pattern}), "false") << n;
    }
    EXPECT_EQ(call("regexp_like", {"abc", "("}), "false");
    EXPECT_EQ(call("regexp_replace", {"a-\u00e9", "\\w", "x"}), "x-x");
    EXPECT_EQ(call("regexp_replace", {"a-\u00e9", "\\W", "x"}), "ax\u00e9");
  }
}

TEST(RegexFunctions, OtherArgumentKindsAnswerNull) {
  ValueList args;
  args.push_back(make_int(1));
  args.push_back(make_text("1"));
  EXPECT_TRUE(regex_function("regexp_like")(args)->is(core::ValueKind::Null));
  ValueList too_few;
  too_few.push_back(make_text("a"));
  EXPECT_TRUE(regex_function("regexp_replace")(too_few)->is(core::ValueKind::Null));
}

}  // namespace
}  // namespace lorvo::stdlib
