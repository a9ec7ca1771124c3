// The editor as the interactive mode sets it up: keyword and string colours,
// bracket colours, the keyword hint, the completion of keywords and names, when Enter
// goes on to a new line, and what each key does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "lorvo/editor/query_hooks.h"
#include "lorvo/parser/tokenizer.h"
#include "lorvo/unicode.h"

namespace lorvo::editor {
namespace {

// One letter per character: '.' no colour, then R(ed) B(lue) Y(ellow) G(reen) M(agenta).
std::string colours(const StyledBuffer& buffer) {
  std::string letters;
  for (const Style& style : buffer.styles) {
    EXPECT_FALSE(style.background.has_value());
    if (!style.foreground) {
      letters += '.';
      continue;
    }
    switch (*style.foreground) {
      case TerminalColor::Red: letters += 'R'; break;
      case TerminalColor::Blue: letters += 'B'; break;
      case TerminalColor::Yellow: letters += 'Y'; break;
      case TerminalColor::Green: letters += 'G'; break;
      case TerminalColor::Magenta: letters += 'M'; break;
      default: letters += '?'; break;
    }
  }
  return letters;
}

template <class H>
std::string highlight_with(const std::string& text) {
  StyledBuffer buffer(unicode::decode_utf8(text));
  H().highlight(buffer);
  return colours(buffer);
}

// Both highlighters in the editor's order, as the screen shows them.
std::string highlight_line(const std::string& text) {
  LineEditor editor = make_line_editor();
  editor.buffer().set_text(unicode::decode_utf8(text));
  return colours(editor.styled_line());
}

TEST(LineEditorSyntaxHighlighter, ColoursKeywordsAndStrings) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"select", "MMMMMM"},
      {"SELECT", "MMMMMM"},
      {"SeLeCt x", "MMMMMM.."},
      // A word starts with a letter, so the digit is skipped and the keyword stays.
      {"1select", ".MMMMMM"},
      // "_" and digits belong to the word, which is then no keyword.
      {"select_x", "........"},
      {"select1", "......."},
      {"selects", "......."},
      {"x.from", "..MMMM"},
      {"\"select\" from", "YYYYYYYY.MMMM"},
      {"\"open", "YYYYY"},
      {"\"\"select", "YYMMMMMM"},
      {"a\"", ".Y"},
      {"\"a\"\"b\"", "YYYYYY"},
      // Letters of other scripts belong to the word; upper case lowers fully.
      {"éselect ΣELECT", ".............."},
      {"ÀS AS", "...MM"},
      {"null-true", "MMMM.MMMM"},
  };
  for (const Case& c : cases) EXPECT_EQ(highlight_with<SyntaxHighlighter>(c.text), c.expected) << c.text;
}

// The colours follow the tokenizer: every word it reads as a keyword is one, in any case.
TEST(LineEditorSyntaxHighlighter, ColoursEveryKeywordOfTheTokenizer) {
  for (const parser::Keyword& keyword : parser::keywords) {
    const std::string word(keyword.word);
    EXPECT_EQ(highlight_with<SyntaxHighlighter>(word), std::string(word.size(), 'M')) << word;
    EXPECT_EQ(highlight_with<SyntaxHighlighter>(unicode::to_upper(word)), std::string(word.size(), 'M')) << word;
  }
  EXPECT_EQ(highlight_with<SyntaxHighlighter>("x over (partition by y) qualify"), "..MMMM..MMMMMMMMM.MM....MMMMMMM");
}

TEST(LineEditorBracketHighlighter, ColoursByOpeningOrder) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"(a)(b)", "R.RB.B"},
      {"a > b", "..R.."},
      {"((()))", "RBYYBR"},
      // The counter counts openings, not depth, and starts again after four.
      {"()()()()()", "RRBBYYGGRR"},
      {"(((((", "RBYGR"},
      // Kinds are not matched, and the stack pops whatever opened last.
      {"[)", "RR"},
      {"(]>", "RRR"},
      {"<{[(", "RBYG"},
      // Brackets inside double quotes are not looked at.
      {"(\")\")", "R...R"},
      {"\"((", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(highlight_with<BracketHighlighter>(c.text), c.expected) << c.text;
}

TEST(LineEditorHighlighters, BracketsRunAfterSyntax) {
  EXPECT_EQ(highlight_line("select (\"(\") > 1"), "MMMMMM.RYYYR.R..");
  EXPECT_EQ(highlight_line("count(a) in [1]"), ".....R.R.MM.B.B");
}

TEST(LineEditorKeywordHinter, FinishesTheFirstKeywordInTableOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"de", "scribe"},  // describe comes before desc
      {"des", "cribe"},
      {"s", "et"},
      {"SEL", "ect"},
      {"select x fr", "om"},
      {"SELE", "ct"},
      {"where", ""},  // a whole keyword: empty hint
      {"in", ""},     // although inner comes first
      {"DESC", ""},
      {"1wh", "ere"},  // a number and then a word, as the tokenizer reads them
      {"qua", "lify"},
      {"x", "or"},
      {"", std::nullopt},
      {"sel ", std::nullopt},
      {"x_", std::nullopt},
      {"zz", std::nullopt},
      {"é", std::nullopt},
      // Only a whole word counts: not the end of a name, nor a word in a number, a
      // global variable's name, a string or a comment.
      {"select author_x", std::nullopt},
      {"select a1or", std::nullopt},
      {"0xo", std::nullopt},
      {"@sel", std::nullopt},
      {"\"sel", std::nullopt},
      {"'it\\'s sel", std::nullopt},
      {"-- sel", std::nullopt},
      {"/* sel", std::nullopt},
      {"\"x\" sel", "ect"},
      {"-- note\nsel", "ect"},
  };
  KeywordHinter hinter;
  for (const Case& c : cases) {
    const auto hint = hinter.hint(unicode::decode_utf8(c.text));
    ASSERT_EQ(hint.has_value(), c.hint.has_value()) << c.text;
    if (!hint) continue;
    EXPECT_EQ(hint->text, *c.hint) << c.text;
    EXPECT_EQ(hint->style.foreground, TerminalColor::DarkGrey);
    EXPECT_FALSE(hint->style.background.has_value());
  }
}

// The suggestions' texts for `text` with the cursor at `cursor` (default: the end).
std::vector<std::string> suggestions(const QueryCompleter& completer, const std::string& text,
                                     std::optional<std::size_t> cursor = std::nullopt) {
  const std::u32string line = unicode::decode_utf8(text);
  std::vector<std::string> texts;
  for (const Completion& completion : completer.complete(line, cursor.value_or(line.size()))) {
    texts.push_back(completion.replacement.text);
    EXPECT_EQ(completion.replacement.style, Style{});
  }
  return texts;
}

using Words = std::vector<std::string>;

TEST(LineEditorQueryCompleter, OffersKeywordsThatStartWithTheWholeWord) {
  const QueryCompleter completer;
  auto words = [&](const std::string& text, std::optional<std::size_t> cursor = std::nullopt) {
    return suggestions(completer, text, cursor);
  };
  EXPECT_EQ(words("sel"), Words{"select"});
  EXPECT_EQ(words("SEL"), Words{});  // no lower-casing here
  EXPECT_EQ(words("d"), (Words{"do", "distinct", "describe", "dumpfile", "desc", "div"}));  // the tokenizer's order
  EXPECT_EQ(words("select a whe"), (Words{"where", "when"}));
  EXPECT_EQ(words("qu"), Words{"qualify"});
  EXPECT_EQ(words("select 1 "), Words{});
  EXPECT_EQ(words(""), Words{});
  // The word is the whole name before the cursor, so no keyword is put into a name.
  EXPECT_EQ(words("author_n"), Words{});
  EXPECT_EQ(words("x1or"), Words{});
  EXPECT_EQ(words("1wh"), (Words{"where", "when"}));
  // Inside a word, or where no keyword can stand, nothing.
  EXPECT_EQ(words("sel", 2), Words{});
  EXPECT_EQ(words("author_n", 7), Words{});
  EXPECT_EQ(words("@wh"), Words{});
  EXPECT_EQ(words("\"wh"), Words{});
  EXPECT_EQ(words("-- wh"), Words{});
  EXPECT_EQ(words("0xo"), Words{});
  // At the end of a word in the middle of the text, in place.
  EXPECT_EQ(words("select x whe x", 12), (Words{"where", "when"}));
  EXPECT_EQ(words("select a,\nfr\nx", 12), Words{"from"});
}

TEST(LineEditorQueryCompleter, ReplacesTheWordBeforeTheCursor) {
  const std::u32string line = U"select a whe and";
  const auto completions = QueryCompleter().complete(line, 12);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].start, 9u);
  EXPECT_EQ(completions[0].end, 12u);
}

TEST(LineEditorQueryCompleter, OffersTablesAndColumnsOfTheSchema) {
  const QueryCompleter completer(SchemaNames{{
      {"commits", {"commit_id", "author_name", "author_email", "title"}},
      {"branches", {"name", "commit_count"}},
      {"tags", {"name", "commit_id"}},
  }});
  auto words = [&](const std::string& text, std::optional<std::size_t> cursor = std::nullopt) {
    return suggestions(completer, text, cursor);
  };
  EXPECT_EQ(words("select author_n"), Words{"author_name"});
  EXPECT_EQ(words("select author_"), (Words{"author_name", "author_email"}));
  EXPECT_EQ(words("select title from com"), (Words{"commits", "commit_id", "commit_count"}));  // each name once
  // Keywords come first.
  EXPECT_EQ(words("select t"), (Words{"then", "terminated", "true", "tags", "title"}));
  // After a dot: the table's own columns, or those of every table after another name.
  EXPECT_EQ(words("select branches.c"), Words{"commit_count"});
  EXPECT_EQ(words("select b.c"), (Words{"commit_id", "commit_count"}));
  EXPECT_EQ(words("select b.wh"), Words{});
  EXPECT_EQ(words("select tags."), (Words{"name", "commit_id"}));
  EXPECT_EQ(words("select 1."), Words{});
  EXPECT_EQ(words("select 1.c"), Words{});
  EXPECT_EQ(words("select \"tags."), Words{});
  EXPECT_EQ(words("select ."), Words{});
  // In place, with the rest of the statement after the cursor.
  EXPECT_EQ(words("select author_n\nfrom commits", 15), Words{"author_name"});
  EXPECT_EQ(words("select author_n, title", 15), Words{"author_name"});
  EXPECT_EQ(words("select author_n", 13), Words{});
}

// When Enter submits the text and when it starts a new line of the statement.
TEST(LineEditorStatementContinuation, GoesOnWhileTheStatementIsUnfinished) {
  struct Case {
    const char* text;
    bool continues;
  };
  const Case cases[] = {
      // One line that can end is run as it is, with or without a `;`.
      {"select 1", false},
      {"SELECT name FROM branches WHERE name = \"main\"", false},
      {"select 1;", false},
      {"show tables", false},
      {"select count(*) from commits order by x desc", false},
      {"SELEC", false},         // an error to report, not a reason to wait
      {"select $", false},      // so is a character the tokenizer refuses
      {"select 1 -- note", false},
      {"-- only a note", false},
      {"", false},
      {"  \n ", false},
      {"exit", false},
      {"select 1;\n", false},
      // Where more must follow.
      {"select name,", true},
      {"select", true},
      {"select * from commits where", true},
      {"select 1 +", true},
      {"select a from t order by", true},
      {"select x over", true},
      {"select 1 /* note */ and", true},
      // Open brackets, strings, quoted names and comments, also over several lines.
      {"select count(", true},
      {"select [1, 2", true},
      {"select (1, (2)", true},
      {"select (1))", false},
      {"select \"abc", true},
      {"select 'it\\'s", true},
      {"select \"a\nb", true},
      {"select \"a\" -- \"", false},
      {"select `na", true},
      {"select 1 /* note", true},
      {"select 1 /* a /* b */", true},  // comments nest
      {"select 1 /* a /* b */ */", false},
      // Once a statement spans lines, its `;` ends it.
      {"select name\nfrom branches", true},
      {"select name,\nemail\nfrom commits;", false},
      {"select (\n1)", true},
      {"select (\n1);", false},
      {"select 1\nfrom t; -- done", false},
      {"select 1\nfrom t; /* done */", false},
      {"select 1\nfrom t -- done;", true},
      {"select 1\nfrom t /* done; */", true},
      {"select \"a\nb;", true},  // the `;` is in the string
      {"\n\nselect 1\n", false},  // blank lines around one line
  };
  const StatementContinuation rule;
  for (const Case& c : cases) EXPECT_EQ(rule.continues(unicode::decode_utf8(c.text)), c.continues) << c.text;
}

TEST(LineEditorSetUp, KeywordsAndColours) {
  for (const parser::Keyword& keyword : parser::keywords) {
    EXPECT_TRUE(is_keyword(keyword.word)) << keyword.word;
    EXPECT_TRUE(is_keyword(unicode::to_upper(keyword.word))) << keyword.word;
  }
  EXPECT_FALSE(is_keyword("author_name"));
  EXPECT_FALSE(is_keyword("sel"));
  EXPECT_EQ(bracket_colors, (std::array{TerminalColor::Red, TerminalColor::Blue, TerminalColor::Yellow,
                                        TerminalColor::Green}));
}

// What each key does to the line "ab cd ef gh" with the cursor after "cd" and one line
// in the history. Enter, Esc, Tab, Down and Ctrl-D on an empty line are followed through
// whole reads in session_test.cpp.
TEST(LineEditorSetUp, EachKeyChangesTheLineAsItsNameSays) {
  using Selection = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    Key key;
    const char* text;
    std::size_t cursor;
    Selection selection;
  };
  const char* const kLine = "ab cd ef gh";
  const Case cases[] = {
      {key(KeyCode::Left), kLine, 4, {}},
      {key(KeyCode::Right), kLine, 6, {}},
      {key(KeyCode::Home), kLine, 0, {}},
      {key(KeyCode::End), kLine, 11, {}},
      {key(KeyCode::Left, Modifiers::Control), kLine, 3, {}},
      {key(KeyCode::Right, Modifiers::Control), kLine, 8, {}},
      {key(KeyCode::Backspace), "ab c ef gh", 4, {}},
      {key(KeyCode::Delete), "ab cdef gh", 5, {}},
      {control('d'), "ab cdef gh", 5, {}},  // with text on the line it deletes like Delete
      {key(KeyCode::Left, Modifiers::Shift), kLine, 4, Selection{{4, 5}}},
      {key(KeyCode::Right, Modifiers::Shift), kLine, 6, Selection{{5, 6}}},
      {control('a'), kLine, 11, Selection{{0, 11}}},
      {key(KeyCode::Up), "select 1", 8, {}},
      {control('c'), "", 0, {}},
      // Exactly the modifiers above: other combinations leave the line alone.
      {key(KeyCode::Left, Modifiers::Alt), kLine, 5, {}},
      {key(KeyCode::Up, Modifiers::Shift), kLine, 5, {}},
      {key(KeyCode::Tab, Modifiers::Shift), kLine, 5, {}},
      {char_key(U'b', Modifiers::Alt), kLine, 5, {}},
      {control('e'), kLine, 5, {}},
      // Alt-Enter starts a new line at the cursor, whatever the text.
      {key(KeyCode::Enter, Modifiers::Alt), "ab cd\n ef gh", 6, {}},
  };
  for (const Case& c : cases) {
    LineEditor editor = make_line_editor();
    editor.buffer().set_text(U"select 1");
    ASSERT_EQ(editor.handle_key(key(KeyCode::Enter)), KeyOutcome::Submitted);
    editor.start_line();
    editor.buffer().set_text(unicode::decode_utf8(kLine), 5);

    EXPECT_EQ(editor.handle_key(c.key), KeyOutcome::Continue) << describe_key(c.key);
    EXPECT_EQ(editor.buffer().utf8(), c.text) << describe_key(c.key);
    EXPECT_EQ(editor.buffer().cursor(), c.cursor) << describe_key(c.key);
    EXPECT_EQ(editor.buffer().selection(), c.selection) << describe_key(c.key);
    EXPECT_TRUE(editor.menu().empty()) << describe_key(c.key);
  }
}

}  // namespace
}  // namespace lorvo::editor
