// Frames drawn one after another write only what changed, and leave the terminal
// showing exactly what drawing the last frame whole would show.
#include <gtest/gtest.h>

#include <functional>

#include "lorvo/editor/query_hooks.h"
#include "terminal_model.h"

namespace lorvo::editor {
namespace {

// Runs `steps` on an editor and draws a frame after each of them; after every step
// the terminal must show what a whole frame of the same state shows.
void expect_frames_match_whole_frames(std::size_t width, const std::vector<std::function<void(LineEditor&)>>& steps) {
  LineEditor editor = make_line_editor();
  TerminalModel incremental(width);
  Screen screen;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    steps[step](editor);
    const StyledBuffer styled = editor.styled_line();
    View view;
    view.prompt = editor.prompt();
    view.line = &styled;
    view.cursor = editor.buffer().cursor();
    view.selection = editor.buffer().selection();
    view.hint = editor.current_hint();
    view.menu = editor.menu();
    view.menu_choice = editor.menu_choice();
    const Frame frame = screen.draw(view, width);
    incremental.feed(frame.bytes);

    TerminalModel whole(width);
    const Frame reference = render(view, width, 0);
    whole.feed(reference.bytes);
    ASSERT_EQ(incremental.contents(), whole.contents()) << "after step " << step << ": " << editor.buffer().utf8();
    ASSERT_EQ(incremental.row(), whole.row()) << "after step " << step;
    ASSERT_EQ(incremental.column(), whole.column()) << "after step " << step;
    EXPECT_EQ(frame.cursor_row, reference.cursor_row);
    EXPECT_EQ(frame.cursor_column, reference.cursor_column);
  }
}

std::function<void(LineEditor&)> typing(std::u32string text) {
  return [text](LineEditor& editor) {
    for (char32_t c : text) editor.handle_key(char_key(c));
  };
}

std::function<void(LineEditor&)> pressing(Key k, int times = 1) {
  return [k, times](LineEditor& editor) {
    for (int i = 0; i < times; ++i) editor.handle_key(k);
  };
}

TEST(LineEditorScreen, FramesDrawnInTurnShowWhatAWholeFrameShows) {
  // Colours that change behind the cursor (a keyword completed, a quote opened and
  // closed, brackets), the hint coming and going, rows breaking, wide characters
  // that move to the next row, combining marks, the completion list, a selection,
  // editing in the middle and at the start, and a line that shrinks.
  const std::vector<std::function<void(LineEditor&)>> steps{
      typing(U"sel"),
      typing(U"ect"),
      typing(U" \"a"),
      typing(U"b\" (x"),
      typing(U"))"),
      typing(U" 漢字漢字漢字e\u0301"),
      pressing(key(KeyCode::Home)),
      typing(U"x"),
      pressing(key(KeyCode::Delete)),
      pressing(key(KeyCode::End)),
      typing(U" whe"),
      pressing(key(KeyCode::Tab)),
      pressing(key(KeyCode::Tab)),
      pressing(key(KeyCode::Esc)),
      pressing(key(KeyCode::Left, Modifiers::Shift), 5),
      typing(U"1"),
      pressing(key(KeyCode::Backspace), 12),
      pressing(key(KeyCode::Left, Modifiers::Control)),
      pressing(control('a')),
      pressing(key(KeyCode::Backspace)),
      typing(U"de"),
  };
  for (std::size_t width : {7u, 11u, 16u, 80u}) {
    SCOPED_TRACE(width);
    expect_frames_match_whole_frames(width, steps);
  }
}

// What one frame writes after another, when the line only grew at its end.
std::string bytes_after(std::u32string_view first, std::u32string_view second, std::size_t width) {
  Screen screen;
  StyledBuffer before{std::u32string(first)};
  StyledBuffer after{std::u32string(second)};
  View view;
  view.prompt = "> ";
  view.line = &before;
  view.cursor = first.size();
  screen.draw(view, width);
  view.line = &after;
  view.cursor = second.size();
  return screen.draw(view, width).bytes;
}

TEST(LineEditorScreen, ALineThatGrowsAtItsEndWritesOnlyTheNewPart) {
  EXPECT_EQ(bytes_after(U"abc", U"abcdef", 80), "def");
  EXPECT_EQ(bytes_after(U"", U"abc", 80), "abc");
  // Filling a row breaks it, and the next frame goes on from the new row.
  EXPECT_EQ(bytes_after(U"a", U"abcd", 4), "b\r\ncd");
  EXPECT_EQ(bytes_after(U"abcd", U"abcdef", 4), "ef\r\n");
  EXPECT_EQ(bytes_after(U"abcdef", U"abcdefg", 4), "g");
  // Nothing changed: nothing written.
  EXPECT_EQ(bytes_after(U"abc", U"abc", 80), "");
  // A character removed at the end: back one column, clear.
  EXPECT_EQ(bytes_after(U"abc", U"ab", 80), "\r\x1b[4C\x1b[J");
}

// A long line typed a piece at a time, a frame after each piece, costs about as many
// bytes as it has characters, not the whole line again in every frame.
TEST(LineEditorScreen, BytesWrittenForALongLineGrowWithItsLength) {
  Screen screen;
  StyledBuffer line{std::u32string{}};
  View view;
  view.prompt = "> ";
  view.line = &line;
  std::size_t written = 0;
  const std::size_t pieces = 400;
  const std::u32string piece = U"select 1, \"two\", (3) ";  // 21 characters
  for (std::size_t i = 0; i < pieces; ++i) {
    line.chars += piece;
    line.styles.resize(line.chars.size());
    view.cursor = line.chars.size();
    written += screen.draw(view, 80).bytes.size();
  }
  // Each row of 80 characters costs a line break of two bytes more.
  const std::size_t characters = 2 + pieces * piece.size();
  EXPECT_LE(written, characters + 2 * (characters / 80 + 1) + 16);
  EXPECT_GE(written, characters);
}

// The last `count` rows of a terminal's contents.
std::string last_rows(const std::string& contents, std::size_t count) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end = contents.find('\n'); end != std::string::npos; end = contents.find('\n', start)) {
    rows.push_back(contents.substr(start, end + 1 - start));
    start = end + 1;
  }
  std::string text;
  for (std::size_t i = rows.size() > count ? rows.size() - count : 0; i < rows.size(); ++i) text += rows[i];
  return text;
}

// A line far taller than the screen, redrawn whole after a resize, writes only the
// rows the screen can show: what is on it afterwards is the bottom of the whole frame,
// and later frames go on from there.
TEST(LineEditorScreen, AWholeFrameTallerThanTheScreenWritesOnlyItsLastRows) {
  constexpr std::size_t kHeight = 4;
  std::u32string text;
  for (int i = 0; i < 2001; ++i) text += static_cast<char32_t>(U'a' + i % 26);  // no row ends the line exactly
  StyledBuffer line{text};
  View view;
  view.prompt = "> ";
  view.line = &line;
  view.cursor = text.size();

  Screen screen;
  TerminalModel shown(10);
  for (std::size_t width : {10u, 7u, 13u}) {
    SCOPED_TRACE(width);
    TerminalModel whole(width);
    const Frame reference = render(view, width, 0);
    whole.feed(reference.bytes);

    screen.redraw_whole();
    const Frame frame = screen.draw(view, width, kHeight);
    // Four rows of text, the moves and the clearing: nothing like the whole line.
    EXPECT_LT(frame.bytes.size(), kHeight * (width + 2) + 32);
    shown = TerminalModel(width);
    shown.feed(frame.bytes);
    EXPECT_EQ(shown.contents(), last_rows(whole.contents(), kHeight));
    EXPECT_EQ(shown.column(), whole.column());
    EXPECT_EQ(frame.cursor_row, reference.cursor_row);
  }

  // A character typed at the end is drawn in its place on the rows shown.
  line.chars += U"!";
  line.styles.resize(line.chars.size());
  view.cursor = line.chars.size();
  shown.feed(screen.draw(view, 13, kHeight).bytes);
  TerminalModel whole(13);
  whole.feed(render(view, 13, 0).bytes);
  EXPECT_EQ(shown.contents(), last_rows(whole.contents(), kHeight));

  // A screen of unknown height, or one the frame fits on, gets every row.
  TerminalModel all(13);
  Screen unknown;
  all.feed(unknown.draw(view, 13).bytes);
  EXPECT_EQ(all.contents(), whole.contents());
}

}  // namespace
}  // namespace lorvo::editor
