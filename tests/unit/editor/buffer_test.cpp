// The line being edited: cursor and word moves, selection, deletion, history.
#include <gtest/gtest.h>

#include "lorvo/editor/edit_buffer.h"
#include "lorvo/editor/history.h"
#include "lorvo/unicode.h"

namespace lorvo::editor {
namespace {

// The line with "|" at the cursor and "[" "]" around the selection.
std::string show(const EditBuffer& buffer) {
  // Inserts "]" before "[" so that range->first still points at the right place. After both
  // inserts, the text past the selection's start has moved one place and the text past its end two
  // places. For "select 1" with selection {6, 8} and the cursor at 6, the result is "select|[ 1]".
  // With selection {0, 2} and the cursor at 2, "|" goes in at 4, giving "[se]|lect 1".
  std::u32string text = buffer.text();
  if (const auto range = buffer.selection()) {
    text.insert(range->second, U"]");
    text.insert(range->first, U"[");
    const bool cursor_at_start = buffer.cursor() == range->first;
    text.insert(cursor_at_start ? range->first : range->second + 2, U"|");
  } else {
    text.insert(buffer.cursor(), U"|");
  }
  return unicode::encode_utf8(text);
}

// Builds a buffer holding `text` with the cursor at the given code-point index, so each case can
// start from a chosen place.
EditBuffer buffer_with(const std::u32string& text, std::size_t cursor) {
  EditBuffer buffer;
  buffer.set_text(text, cursor);
  return buffer;
}

// Moves past either edge leave the cursor where it is, so the third move_right from 2 stays at 2.
TEST(LineEditorBuffer, CharacterMovesStopAtTheEdges) {
  EditBuffer buffer = buffer_with(U"ab", 0);
  buffer.move_left();
  EXPECT_EQ(show(buffer), "|ab");
  buffer.move_right();
  buffer.move_right();
  buffer.move_right();
  EXPECT_EQ(show(buffer), "ab|");
  buffer.move_home();
  EXPECT_EQ(show(buffer), "|ab");
  buffer.move_end();
  EXPECT_EQ(show(buffer), "ab|");
}

TEST(LineEditorBuffer, EditsWorkOnCodePoints) {
  EditBuffer buffer;
  // Each of "漢" and "é" is one char32_t, so move_left steps over "é" as a whole and "x" goes in
  // before it.
  buffer.insert(U"s漢é");
  buffer.move_left();
  buffer.insert(U"x");
  EXPECT_EQ(show(buffer), "s漢x|é");
  // The first delete removes "x" and the second removes "漢", leaving the cursor at 1.
  buffer.delete_before();
  buffer.delete_before();
  EXPECT_EQ(show(buffer), "s|é");
  buffer.delete_at();
  EXPECT_EQ(show(buffer), "s|");
  buffer.delete_at();  // nothing at the cursor
  buffer.move_home();
  buffer.delete_before();  // nothing before it
  EXPECT_EQ(show(buffer), "|s");
  // utf8() encodes the code points back to bytes, without the markers that show() adds.
  EXPECT_EQ(buffer.utf8(), "s");
}

TEST(LineEditorBuffer, WordMoves) {
  struct Case {
    std::size_t from;
    bool left;
    const char* expected;
  };
  // The text has 27 code points: "a_1" starts at 7, "count" spans 13 to 18, "from" starts at 20
  // and "t" is at 26. The cases show that left lands at the start of the word before, right lands
  // at the end of the word after, and spaces and punctuation between words are skipped. For
  // example, from 13 left skips "(" and ", " and lands on 7. "_" and digits count as word
  // characters.
  const std::u32string text = U"select a_1, (count) from  t";
  const Case cases[] = {
      {27, true, "select a_1, (count) from  |t"},
      {26, true, "select a_1, (count) |from  t"},
      {14, true, "select a_1, (|count) from  t"},
      {13, true, "select |a_1, (count) from  t"},
      {3, true, "|select a_1, (count) from  t"},
      {0, true, "|select a_1, (count) from  t"},
      {0, false, "select| a_1, (count) from  t"},
      {6, false, "select a_1|, (count) from  t"},
      {10, false, "select a_1, (count|) from  t"},
      {24, false, "select a_1, (count) from  t|"},
      {27, false, "select a_1, (count) from  t|"},
  };
  for (const Case& c : cases) {
    EditBuffer buffer = buffer_with(text, c.from);
    // Both branches return void, so the conditional expression only picks which move to run.
    c.left ? buffer.move_word_left() : buffer.move_word_right();
    // The start index and direction are streamed so a failing case can be told apart from the
    // others.
    EXPECT_EQ(show(buffer), c.expected) << c.from << (c.left ? " left" : " right");
  }
  // Letters of any script are word characters.
  EditBuffer buffer = buffer_with(U"x = ñandú", 9);
  // From 9, the end of the text, the cursor stops at 4 because "ñ" and "ú" are letters.
  buffer.move_word_left();
  EXPECT_EQ(show(buffer), "x = |ñandú");
}

TEST(LineEditorBuffer, SelectionGrowsFromAnAnchorAndIsReplacedByTyping) {
  EditBuffer buffer = buffer_with(U"select 1", 8);
  // The anchor stays at 8. Two steps select {6, 8}, and the cursor sits at the selection's start.
  buffer.select_left();
  buffer.select_left();
  EXPECT_EQ(show(buffer), "select|[ 1]");
  // Moving back toward the anchor shrinks the selection to {7, 8}.
  buffer.select_right();
  EXPECT_EQ(show(buffer), "select |[1]");
  buffer.select_right();  // back at the anchor: nothing selected
  EXPECT_EQ(show(buffer), "select 1|");
  buffer.select_right();  // at the end: stays empty
  EXPECT_FALSE(buffer.selection().has_value());

  // move_home ends the selection, so the next select_right anchors at 0.
  buffer.move_home();
  buffer.select_right();
  buffer.select_right();
  EXPECT_EQ(show(buffer), "[se]|lect 1");
  // Typing replaces the selection {0, 2} and leaves the cursor after the inserted "S", at 1.
  buffer.insert(U"S");
  EXPECT_EQ(show(buffer), "S|lect 1");
}

TEST(LineEditorBuffer, SelectAllThenDeleteOrMove) {
  EditBuffer buffer = buffer_with(U"abc", 1);
  // The whole text {0, 3} is selected with the cursor at the end, wherever it was before.
  buffer.select_all();
  EXPECT_EQ(show(buffer), "[abc]|");
  // With a selection, delete_before removes all of it instead of one character.
  buffer.delete_before();
  EXPECT_EQ(show(buffer), "|");

  buffer = buffer_with(U"abcd", 1);
  buffer.select_right();
  buffer.select_right();
  // delete_at likewise removes the selection {1, 3}, "bc".
  buffer.delete_at();
  EXPECT_EQ(show(buffer), "a|d");

  // Left and Right collapse a selection to its edge; other moves just end it.
  buffer = buffer_with(U"abcd", 1);
  buffer.select_right();
  buffer.select_right();
  // The selection {1, 3} collapses to its start, 1.
  buffer.move_left();
  EXPECT_EQ(show(buffer), "a|bcd");
  buffer.select_right();
  buffer.select_right();
  // The new selection {1, 3} collapses to its end, 3.
  buffer.move_right();
  EXPECT_EQ(show(buffer), "abc|d");
  buffer.select_left();
  // Home ends the selection {2, 3} and goes to 0 instead of collapsing to an edge.
  buffer.move_home();
  EXPECT_EQ(show(buffer), "|abcd");
  buffer.select_all();
  // Clearing keeps the cursor where select_all left it, at 4.
  buffer.clear_selection();
  EXPECT_EQ(show(buffer), "abcd|");
}

TEST(LineEditorBuffer, ReplaceClampsItsSpan) {
  EditBuffer buffer = buffer_with(U"select a whe", 12);
  // The span {9, 12} holds "whe". It becomes "where", and the cursor lands after the inserted
  // text, at 14.
  buffer.replace(9, 12, U"where");
  EXPECT_EQ(show(buffer), "select a where|");
  // Both bounds lie past the end of the text, length 14, so "!" is appended at 14.
  buffer.replace(20, 30, U"!");
  EXPECT_EQ(show(buffer), "select a where!|");
  // With the start past the end, nothing is removed and the cursor lands at 2, the smaller bound.
  buffer.replace(5, 2, U"");
  EXPECT_EQ(show(buffer), "se|lect a where!");
}

// A statement over several lines: Home and End stay on the cursor's line, Up and
// Down keep the cursor's place in the line where the other line is long enough.
TEST(LineEditorBuffer, MovesWithinAndBetweenLines) {
  struct Case {
    std::size_t from;
    void (*move)(EditBuffer&);
    const char* expected;
  };
  // The indices are: "select a," is 0 to 8, "\n" is 9, "b" is 10, "\n" is 11 and "from t" is 12 to
  // 17, so the length is 18.
  const std::u32string text = U"select a,\nb\nfrom t";
  // The lambdas capture nothing, so they convert to the plain function pointer in Case.
  auto home = [](EditBuffer& b) { b.move_home(); };
  auto end = [](EditBuffer& b) { b.move_end(); };
  auto text_end = [](EditBuffer& b) { b.move_to_text_end(); };
  const Case cases[] = {
      {13, home, "select a,\nb\n|from t"},
      {13, end, "select a,\nb\nfrom t|"},
      {10, home, "select a,\n|b\nfrom t"},
      {11, end, "select a,\nb|\nfrom t"},  // already at the line's end
      {3, text_end, "select a,\nb\nfrom t|"},
  };
  for (const Case& c : cases) {
    EditBuffer buffer = buffer_with(text, c.from);
    c.move(buffer);
    EXPECT_EQ(show(buffer), c.expected) << c.from;
  }

  struct LineCase {
    std::size_t from;
    bool up;
    const char* expected;
    bool moved;  // false: there is no line to go to, and nothing moves
  };
  // Column 3 of "from t" goes up to "b", which has length 1, so the cursor stops at its end, 11.
  // Index 11 is column 1 of "b" and goes up to 1. Index 10 is column 0 and goes down to 12.
  const LineCase line_cases[] = {
      {15, false, "select a,\nb\nfro|m t", false},  // on the last line
      {15, true, "select a,\nb|\nfrom t", true},     // the line above is shorter
      {11, true, "s|elect a,\nb\nfrom t", true},
      {2, true, "se|lect a,\nb\nfrom t", false},     // on the first line
      {2, false, "select a,\nb|\nfrom t", true},
      {10, false, "select a,\nb\n|from t", true},
  };
  for (const LineCase& c : line_cases) {
    EditBuffer buffer = buffer_with(text, c.from);
    // The return value tells whether a line was there to move to.
    EXPECT_EQ(c.up ? buffer.move_line_up() : buffer.move_line_down(), c.moved) << c.from;
    EXPECT_EQ(show(buffer), c.expected) << c.from;
  }
}

TEST(LineEditorHistory, WalksBackAndForthAndKeepsTheDraft) {
  History history;
  history.add(U"select 1");
  history.add(U"select 2");
  // The first step back saves the current text "sel" as the draft and returns the newest entry.
  EXPECT_EQ(history.previous(U"sel"), U"select 2");
  EXPECT_EQ(history.previous(U"select 2"), U"select 1");
  EXPECT_EQ(history.previous(U"select 1"), std::nullopt);  // the oldest
  EXPECT_EQ(history.next(), U"select 2");
  // Stepping forward past the newest entry gives back the saved draft.
  EXPECT_EQ(history.next(), U"sel");  // back to what was being typed
  EXPECT_EQ(history.next(), std::nullopt);
  // Once the walk is back at the draft, stepping back starts again from the newest entry.
  EXPECT_EQ(history.previous(U"other"), U"select 2");
  history.reset_walk();
  // After the reset there is nothing newer to step to.
  EXPECT_EQ(history.next(), std::nullopt);
}

TEST(LineEditorHistory, SkipsBlankLinesAndImmediateRepeats) {
  History history;
  // An empty history has nothing to step back to.
  EXPECT_EQ(history.previous(U""), std::nullopt);
  history.add(U"");
  // This is blank as well: tab and the ideographic space U+3000 count as white space.
  history.add(U" \t\u3000");
  history.add(U"a");
  history.add(U"a");
  history.add(U"b");
  // Only an immediate repeat is dropped, so "a" after "b" is kept.
  history.add(U"a");
  EXPECT_EQ(history.entries(), (std::vector<std::u32string>{U"a", U"b", U"a"}));
}

}  // namespace
}  // namespace lorvo::editor
