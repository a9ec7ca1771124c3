// The editor reading whole lines from a scripted terminal, what it draws, and the
// interactive loop built on it.
#include <gtest/gtest.h>

#include <deque>

#include "lorvo/editor/query_hooks.h"
#include "lorvo/unicode.h"
#include "terminal_model.h"

namespace lorvo::editor {
namespace {

// Each scripted input arrives after the editor has drawn what came before, unless
// it is marked as already waiting with the one before it (the rest of a paste).
class ScriptedTerminal final : public TerminalIo {
 public:
  struct Scripted {
    Result<Input> input;
    bool waiting = false;
  };
  std::deque<Scripted> inputs;
  std::string screen;
  std::optional<std::string> refuse_raw;
  std::size_t columns = 80;
  int raw_entries = 0;
  int writes = 0;
  bool raw = false;

  void type(std::string bytes) { inputs.push_back({Input{InputKind::Bytes, std::move(bytes)}}); }
  void type_waiting(std::string bytes) { inputs.push_back({Input{InputKind::Bytes, std::move(bytes)}, true}); }
  void pause() { inputs.push_back({Input{InputKind::Timeout, {}}}); }
  void fail(std::string text) { inputs.push_back({make_error(std::move(text))}); }

  Result<void> enter_raw() override {
    if (refuse_raw) return make_error(*refuse_raw);
    EXPECT_FALSE(raw);
    raw = true;
    ++raw_entries;
    return {};
  }
  void leave_raw() override { raw = false; }
  Result<Input> read(std::optional<int> timeout_ms) override {
    EXPECT_TRUE(raw);
    if (timeout_ms == 0 && (inputs.empty() || !inputs.front().waiting)) return Input{InputKind::Timeout, {}};
    if (inputs.empty()) return Input{InputKind::End, {}};
    Result<Input> next = std::move(inputs.front().input);
    inputs.pop_front();
    return next;
  }
  void write(std::string_view bytes) override {
    screen.append(bytes);
    ++writes;
  }
  std::size_t width() const override { return columns; }
};

// The visible text of a frame: escape sequences and carriage returns removed.
std::string visible(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      ++i;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E && bytes[i] != '[')) ++i;
    } else if (bytes[i] != '\r') {
      text += bytes[i];
    }
  }
  return text;
}

const std::string kMagenta = foreground_sequence(TerminalColor::Magenta);
const std::string kDarkGrey = foreground_sequence(TerminalColor::DarkGrey);

TEST(LineEditorSession, ReadsATypedLineAndDrawsItColoured) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  terminal.type("SELE");
  terminal.type("CT 1\r");
  const ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.status, ReadStatus::Line);
  EXPECT_EQ(result.text, "SELECT 1");
  EXPECT_FALSE(terminal.raw);
  EXPECT_NE(terminal.screen.find("lorvo > "), std::string::npos);
  // While only SELE is typed the grey hint shows the rest; SELECT itself is magenta.
  EXPECT_NE(terminal.screen.find("lorvo > SELE" + std::string(kResetAll) + kDarkGrey + "ct"), std::string::npos);
  EXPECT_NE(terminal.screen.find(kMagenta + "SELECT" + kResetAll + " 1"), std::string::npos);
  EXPECT_TRUE(terminal.screen.ends_with("\r\n"));
  EXPECT_EQ(editor.history().entries(), std::vector<std::u32string>{U"SELECT 1"});
}

TEST(LineEditorSession, TabCyclesThroughSuggestionsAndEscRestoresTheWord) {
  LineEditor editor = make_line_editor();
  for (char32_t c : std::u32string(U"select a whe")) editor.handle_key(char_key(c));
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select a where");
  EXPECT_EQ(editor.menu(), (std::vector<std::string>{"where", "when"}));
  EXPECT_EQ(editor.menu_choice(), 0u);
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select a when");
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select a whe");
  EXPECT_EQ(editor.menu_choice(), std::nullopt);
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select a where");
  editor.handle_key(key(KeyCode::Esc));
  EXPECT_EQ(editor.buffer().utf8(), "select a whe");
  EXPECT_TRUE(editor.menu().empty());

  // Any other key keeps the choice and does its own work.
  editor.handle_key(key(KeyCode::Tab));
  editor.handle_key(char_key(U' '));
  EXPECT_EQ(editor.buffer().utf8(), "select a where ");
  EXPECT_TRUE(editor.menu().empty());
}

TEST(LineEditorSession, TabCompletesASingleSuggestionAtOnce) {
  LineEditor editor = make_line_editor();
  for (char32_t c : std::u32string(U"sel")) editor.handle_key(char_key(c));
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select");
  EXPECT_TRUE(editor.menu().empty());
  // No suggestion for capitals, nor with the cursor inside a word.
  editor.buffer().set_text(U"SEL");
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "SEL");
  editor.buffer().set_text(U"sel x", 2);
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "sel x");
  // At the end of a word in the middle of the text it completes in place.
  editor.buffer().set_text(U"sel x", 3);
  editor.handle_key(key(KeyCode::Tab));
  EXPECT_EQ(editor.buffer().utf8(), "select x");
  EXPECT_EQ(editor.buffer().cursor(), 6u);
}

TEST(LineEditorSession, EnterAfterTabRunsTheCompletedLine) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  terminal.type("select 1 is nu\t");
  terminal.type("\r");
  const ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.text, "select 1 is null");
  EXPECT_NE(visible(terminal.screen).find("null  nulls"), std::string::npos);  // the list under the line
}

// The editor of the interactive mode without its colours, so the screen reads plainly.
LineEditor plain_statement_editor() {
  LineEditor editor{std::string(kEditorPrompt), std::string(kContinuationPrompt)};
  editor.set_continuation_rule(std::make_unique<StatementContinuation>());
  for (const KeyBinding& binding : editor_key_bindings()) editor.bind(binding.key, binding.action);
  return editor;
}

TEST(LineEditorSession, AStatementGoesOnOverLinesUntilItIsFinished) {
  LineEditor editor = plain_statement_editor();
  ScriptedTerminal terminal;
  // A comma asks for more; then the statement spans lines and ends at its `;`.
  terminal.type("select name,\r");
  terminal.type("title\r");
  terminal.type("from commits;\r");
  ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.status, ReadStatus::Line);
  EXPECT_EQ(result.text, "select name,\ntitle\nfrom commits;");
  TerminalModel screen(40);
  screen.feed(terminal.screen);
  EXPECT_EQ(screen.contents(),
            "lorvo > select name,|\n"
            "   ...> title|\n"
            "   ...> from commits;|\n");
  EXPECT_EQ(editor.history().entries().back(), U"select name,\ntitle\nfrom commits;");

  // A line that can end is run at once, as always.
  terminal.type("select 1\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select 1");

  // Enter inside an open string is part of it; Alt-Enter breaks the line where the
  // cursor is, and Enter then waits for the `;`, also after Up and Down.
  terminal.type("select \"a\rb\"\r;\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select \"a\nb\"\n;");
  terminal.type("select 1 from t\x1b[D\x1b\r\x1b[A\x1b[B\r;\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select 1 from \nt\n;");
  terminal.type("select 1\x1b\r2\x1b[A\x1b[F,\x1b[B\x1b[F;\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select 1,\n2;");

  // Ctrl-C drops every line of the statement. A line feed (Enter typed ahead while a
  // query ran) is Enter.
  terminal.type("select (\r1\x03select 2\n");
  EXPECT_EQ(editor.read_line(terminal).text, "select 2");
}

TEST(LineEditorSession, UpAndDownMoveBetweenLinesBeforeWalkingTheHistory) {
  LineEditor editor = plain_statement_editor();
  ScriptedTerminal terminal;
  terminal.type("select 1\r");
  ASSERT_EQ(editor.read_line(terminal).text, "select 1");
  // On the second line Up goes to the first, where typing goes in; Up again there
  // brings the older entry.
  terminal.type("select\x1b\rx;\x1b[A\x1b[Fy\x1b[B\r");
  EXPECT_EQ(editor.read_line(terminal).text, "selecty\nx;");
  terminal.type("a\x1b\rb\x1b[A\x1b[A\r");
  EXPECT_EQ(editor.read_line(terminal).text, "selecty\nx;");
}

TEST(LineEditorSession, ControlKeys) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  // Ctrl-C clears the line, Ctrl-D deletes at the cursor while the line has text.
  terminal.type("select 1\x03" "abc\x1b[D\x04\r");
  EXPECT_EQ(editor.read_line(terminal).text, "ab");
  // Ctrl-D on an empty line ends the input; the terminal is back to its own mode.
  terminal.type("\x04");
  EXPECT_EQ(editor.read_line(terminal).status, ReadStatus::EndOfInput);
  EXPECT_FALSE(terminal.raw);
  // Select all, then a lone Esc (known after a pause) ends the selection, so typing appends.
  terminal.type("abc\x01");
  terminal.type("\x1b");
  terminal.pause();
  terminal.type("x\r");
  EXPECT_EQ(editor.read_line(terminal).text, "abcx");
  // Without the Esc the typed character replaces the selection.
  terminal.type("abc\x01x\r");
  EXPECT_EQ(editor.read_line(terminal).text, "x");
}

TEST(LineEditorSession, MovesAndSelectionThroughKeys) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  // Home, Ctrl-Right, Shift-Right twice, Delete: "select x, y" -> "select, y"
  terminal.type("select x, y\x1b[H\x1b[1;5C\x1b[1;2C\x1b[1;2C\x1b[3~\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select, y");
  // End, Ctrl-Left, Backspace, Left, Right: "a bb" -> "abb"
  terminal.type("a bb\x1b[1;5D\x7f\x1b[D\x1b[C\x1b[Fx\r");
  EXPECT_EQ(editor.read_line(terminal).text, "abbx");
}

TEST(LineEditorSession, HistoryAcrossLines) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  terminal.type("select 1\r");
  terminal.type("select 2\r");
  ASSERT_EQ(editor.read_line(terminal).text, "select 1");  // the second line waits
  ASSERT_EQ(editor.read_line(terminal).text, "select 2");
  terminal.type("draft\x1b[A\x1b[A\x1b[A\r");
  EXPECT_EQ(editor.read_line(terminal).text, "select 1");
  terminal.type("draft\x1b[A\x1b[B\r");
  EXPECT_EQ(editor.read_line(terminal).text, "draft");
  terminal.type("\x1b[A\x03\x1b[A\r");  // Ctrl-C ends the walk too
  EXPECT_EQ(editor.read_line(terminal).text, "draft");
  EXPECT_EQ(editor.history().entries(),
            (std::vector<std::u32string>{U"select 1", U"select 2", U"select 1", U"draft"}));
}

TEST(LineEditorSession, InputAlreadyWaitingIsDrawnInOneFrame) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  // A paste of 3,000 characters that arrives in 150 reads, all of it waiting once
  // the first read returns; Enter comes later.
  std::string paste;
  for (int i = 0; paste.size() < 3000; ++i) paste += "select " + std::to_string(i) + ", \"x\" (y) ";
  paste.resize(3000);
  for (std::size_t at = 0; at < paste.size(); at += 20) {
    if (at == 0) {
      terminal.type(paste.substr(at, 20));
    } else {
      terminal.type_waiting(paste.substr(at, 20));
    }
  }
  terminal.type("\r");
  const ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.text, paste);
  // The empty line, the pasted line, the final frame and the line feed after it.
  EXPECT_EQ(terminal.writes, 4);
  const std::string shown = visible(terminal.screen);
  EXPECT_EQ(shown.find(paste.substr(0, 100)), shown.rfind(paste.substr(0, 100))) << "the line was drawn twice";
}

// Counts the characters it is shown: the work of every frame in proportion.
class CountingHighlighter final : public Highlighter {
 public:
  explicit CountingHighlighter(std::size_t& count) : count_(count) {}
  void highlight(StyledBuffer& buffer) const override { count_ += buffer.chars.size(); }

 private:
  std::size_t& count_;
};

TEST(LineEditorSession, APasteSlowerThanTheEditorCostsFramesInProportionToItsLength) {
  std::size_t highlighted = 0;
  LineEditor editor = make_line_editor();
  editor.add_highlighter(std::make_unique<CountingHighlighter>(highlighted));
  ScriptedTerminal terminal;
  // Each piece comes only after the editor has looked for more: drawing the line
  // after every piece would highlight 32 times its length.
  const std::string piece(125, 'x');
  const int pieces = 256;
  for (int i = 0; i < pieces; ++i) terminal.type(piece);
  terminal.type("\r");
  const std::size_t length = piece.size() * pieces;
  EXPECT_EQ(editor.read_line(terminal).text.size(), length);
  EXPECT_LT(highlighted, 20 * length);
}

// Dragging a window's edge sends a resize for every step. The editor waits for them
// to stop and then draws once, whole, at the new size; keys typed meanwhile are not lost.
TEST(LineEditorSession, AFlurryOfResizesIsDrawnOnce) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  terminal.type("select 1");
  for (int i = 0; i < 5; ++i) terminal.inputs.push_back({Input{InputKind::Resized, {}}, true});
  terminal.pause();
  terminal.type("2\r");
  const ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.text, "select 12");
  // The empty prompt, one whole frame for all the resizes, the final frame with the
  // "2" and its line break.
  EXPECT_EQ(terminal.writes, 4);
  EXPECT_EQ(visible(terminal.screen), "lorvo > lorvo > select 12\n");
}

TEST(LineEditorSession, KeysBetweenTypedTextKeepTheirOrder) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  // Typing into the middle, over a selection, after a completion and around keys
  // that move or delete, all in one read.
  terminal.type("abef\x1b[D\x1b[Dcd\x1b[F\x7fgh\x1b[H\x1b[1;2C\x1b[1;2CXY\r");
  EXPECT_EQ(editor.read_line(terminal).text, "XYcdegh");
  terminal.type("x whe\tre z\r");
  EXPECT_EQ(editor.read_line(terminal).text, "x wherere z");
  terminal.type("x whe\t\t\x1b");
  terminal.pause();
  terminal.type(" z\r");
  EXPECT_EQ(editor.read_line(terminal).text, "x whe z");
}

TEST(LineEditorSession, TerminalFailures) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  terminal.refuse_raw = "standard input is not a terminal";
  const ReadResult refused = editor.read_line(terminal);
  EXPECT_EQ(refused.status, ReadStatus::Unavailable);
  EXPECT_EQ(refused.text, "standard input is not a terminal");
  terminal.refuse_raw.reset();

  terminal.type("sel");
  terminal.fail("Input/output error");
  const ReadResult failed = editor.read_line(terminal);
  EXPECT_EQ(failed.status, ReadStatus::Error);
  EXPECT_EQ(failed.text, "Input/output error");
  EXPECT_FALSE(terminal.raw);

  // A closed terminal ends the input, even in the middle of a line.
  terminal.type("sel");
  EXPECT_EQ(editor.read_line(terminal).status, ReadStatus::EndOfInput);
}

TEST(LineEditorScreen, LongLinesAndWideCharactersBreakIntoRows) {
  struct Case {
    std::u32string line;
    std::size_t cursor;
    std::size_t width;
    const char* rows;  // the visible text, rows joined by "\n"
    std::size_t cursor_row;
    std::size_t cursor_column;
  };
  const Case cases[] = {
      {U"ab", 2, 10, "> ab", 0, 4},
      {U"abcdef", 6, 4, "> ab\ncdef\n", 2, 0},  // a full last row puts the cursor on the next one
      {U"abcdef", 0, 4, "> ab\ncdef\n", 0, 2},
      {U"a漢字", 3, 5, "> a漢\n字", 1, 2},
      {U"ab漢", 3, 5, "> ab\n漢", 1, 2},    // a wide character that does not fit starts a row
      {U"ab漢", 2, 5, "> ab\n漢", 1, 0},
      {U"é́x", 3, 10, "> é́x", 0, 4},   // a combining mark takes no column
  };
  for (const Case& c : cases) {
    StyledBuffer line(c.line);
    View view;
    view.prompt = "> ";
    view.line = &line;
    view.cursor = c.cursor;
    const Frame frame = render(view, c.width, 0);
    EXPECT_EQ(visible(frame.bytes), c.rows) << unicode::encode_utf8(c.line);
    EXPECT_EQ(frame.cursor_row, c.cursor_row) << unicode::encode_utf8(c.line);
    EXPECT_EQ(frame.cursor_column, c.cursor_column) << unicode::encode_utf8(c.line);
  }
}

TEST(LineEditorScreen, LinesOfTheTextStartWithTheContinuationPrompt) {
  struct Case {
    std::u32string text;
    std::size_t cursor;
    std::size_t width;
    const char* rows;
    std::size_t cursor_row;
    std::size_t cursor_column;
  };
  const Case cases[] = {
      {U"ab\ncd", 5, 20, "> ab\n. cd", 1, 4},
      {U"ab\ncd", 2, 20, "> ab\n. cd", 0, 4},  // before the line feed: the end of the first line
      {U"ab\ncd", 3, 20, "> ab\n. cd", 1, 2},
      {U"ab\n\ncd", 3, 20, "> ab\n. \n. cd", 1, 2},
      // A line that fills its row is followed by the next line, not by an empty row.
      {U"ab\ncd", 5, 4, "> ab\n. cd\n", 2, 0},
      {U"abcdef\ng", 7, 4, "> ab\ncdef\n. g", 2, 2},
  };
  for (const Case& c : cases) {
    StyledBuffer line(c.text);
    View view;
    view.prompt = "> ";
    view.continuation_prompt = ". ";
    view.line = &line;
    view.cursor = c.cursor;
    const Frame frame = render(view, c.width, 0);
    EXPECT_EQ(visible(frame.bytes), c.rows) << unicode::encode_utf8(c.text);
    EXPECT_EQ(frame.cursor_row, c.cursor_row) << unicode::encode_utf8(c.text);
    EXPECT_EQ(frame.cursor_column, c.cursor_column) << unicode::encode_utf8(c.text);
  }
}

TEST(LineEditorScreen, RedrawStartsFromThePromptRowAndPlacesTheCursor) {
  StyledBuffer line(U"abcdef");
  View view;
  view.prompt = "> ";
  view.line = &line;
  view.cursor = 1;
  const Frame frame = render(view, 4, 2);
  EXPECT_TRUE(frame.bytes.starts_with("\x1b[2A\r\x1b[J")) << frame.bytes;
  // Drawn to the third row, then back up two rows to column 3.
  EXPECT_TRUE(frame.bytes.ends_with("\x1b[2A\r\x1b[3C")) << frame.bytes;
  EXPECT_EQ(frame.cursor_row, 0u);
}

TEST(LineEditorScreen, HintOnlyWithTheCursorAtTheEnd) {
  LineEditor editor = make_line_editor();
  editor.buffer().set_text(U"de");
  EXPECT_EQ(visible(editor.render_frame(80, 0, false).bytes), "lorvo > describe");
  EXPECT_EQ(visible(editor.render_frame(80, 0, true).bytes), "lorvo > de");
  editor.buffer().set_text(U"de", 1);
  EXPECT_EQ(editor.current_hint(), std::nullopt);
  EXPECT_EQ(visible(editor.render_frame(80, 0, false).bytes), "lorvo > de");
  // A selection shows in reverse video.
  editor.buffer().select_all();
  EXPECT_NE(editor.render_frame(80, 0, false).bytes.find("\x1b[7m"), std::string::npos);
}

TEST(LineEditorLoop, RunsLinesUntilExitOrEndOfInput) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  std::vector<std::string> run;
  terminal.type("  select 1  \r\r   \rEXIT\r exit \rselect 2\r");
  const EditorLoopOutcome outcome =
      run_line_editor_loop(editor, terminal, [&](const std::string& line) {
        run.push_back(line);
        return true;
      });
  EXPECT_EQ(outcome.end, EditorLoopEnd::Finished);
  EXPECT_EQ(run, (std::vector<std::string>{"select 1", "EXIT"}));

  run.clear();
  terminal.type("select 3\r\x04");
  EXPECT_EQ(run_line_editor_loop(editor, terminal, [&](const std::string& line) {
        run.push_back(line);
        return true;
      }).end,
            EditorLoopEnd::Finished);
  EXPECT_EQ(run, (std::vector<std::string>{"select 2", "select 3"}));  // the typed-ahead line came first
}

TEST(LineEditorLoop, FallsBackOrGivesUpOnATerminalThatFails) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  int runs = 0;
  auto count = [&](const std::string&) {
    ++runs;
    return true;
  };

  terminal.refuse_raw = "the terminal refused raw mode";
  EditorLoopOutcome outcome = run_line_editor_loop(editor, terminal, count);
  EXPECT_EQ(outcome.end, EditorLoopEnd::Unavailable);
  EXPECT_EQ(outcome.error, "the terminal refused raw mode");
  terminal.refuse_raw.reset();

  // A failure that goes away is forgotten; one that repeats ends the loop.
  terminal.fail("Input/output error");
  terminal.fail("Input/output error");
  terminal.type("select 1\r");
  for (int i = 0; i < kEditorReadAttempts; ++i) terminal.fail("Input/output error");
  terminal.type("select 2\r");
  outcome = run_line_editor_loop(editor, terminal, count);
  EXPECT_EQ(outcome.end, EditorLoopEnd::ReadFailed);
  EXPECT_EQ(outcome.error, "Input/output error");
  EXPECT_EQ(runs, 1);
}

TEST(LineEditorLoop, StopsWhenALineEndsTheRun) {
  LineEditor editor = make_line_editor();
  ScriptedTerminal terminal;
  std::vector<std::string> run;
  terminal.type("select 1\rselect x\rselect 3\r");
  const auto outcome = run_line_editor_loop(editor, terminal,
                                            [&](const std::string& line) {
                                              run.push_back(line);
                                              return line != "select x";
                                            });
  EXPECT_EQ(outcome.end, EditorLoopEnd::Stopped);
  EXPECT_EQ(run, (std::vector<std::string>{"select 1", "select x"}));
}

}  // namespace
}  // namespace lorvo::editor
