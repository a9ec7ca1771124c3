#pragma once
// How the interactive mode sets up the line editor: the prompts, keyword and string
// colouring, bracket pairing colours, the keyword hint, the completion of keywords
// and of the schema's names, when Enter goes on to a new line of the statement, and
// the key bindings; and the loop that reads statements through it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/terminal_color.h"
#include "lorvo/editor/line_editor.h"

namespace lorvo::editor {

inline constexpr std::string_view kEditorPrompt = "lorvo > ";
// As wide as the prompt, so the lines of a statement stand one under the other.
inline constexpr std::string_view kContinuationPrompt = "   ...> ";

// Opening brackets take these in turn.
inline constexpr std::array<TerminalColor, 4> bracket_colors{
    TerminalColor::Red, TerminalColor::Blue, TerminalColor::Yellow, TerminalColor::Green};

// Whether `word` (in any case) is one of the tokenizer's keywords.
bool is_keyword(std::string_view word);

// Keywords magenta, double-quoted text yellow.
class SyntaxHighlighter final : public Highlighter {
 public:
  void highlight(StyledBuffer& buffer) const override;
};

// Brackets coloured by order of opening; a closing bracket with nothing open is red.
class BracketHighlighter final : public Highlighter {
 public:
  void highlight(StyledBuffer& buffer) const override;
};

// The rest of the first keyword that the word at the end of the text starts (any
// case); empty for a whole keyword. Only a whole word counts: `author_x` hints
// nothing, although `x` starts xor.
class KeywordHinter final : public Hinter {
 public:
  std::optional<StyledText> hint(std::u32string_view text) const override;
};

// The names the completer offers besides the keywords.
struct SchemaNames {
  struct Table {
    std::string name;
    std::vector<std::string> columns;
  };
  std::vector<Table> tables;
};

// On Tab with the cursor at the end of a word: the keywords, then the table names,
// then the column names that start with the word (exact case), each once. After
// `name.` (with or without the start of a word) only columns: those of the table of
// that name, or of every table. Inside a word, a number, a string, a quoted name, a
// comment or a global variable's name: nothing.
class QueryCompleter final : public Completer {
 public:
  explicit QueryCompleter(SchemaNames names = {});
  std::vector<Completion> complete(std::u32string_view text, std::size_t cursor) const override;

 private:
  SchemaNames names_;
};

// Enter goes on to a new line while the statement is unfinished: a string, a quoted
// name or a block comment is open, a bracket is open, or the text ends where more
// must follow (a comma, an operator, or a keyword such as SELECT, WHERE or AND). A
// statement that already spans lines ends only at a `;`. A one-line statement needs
// no `;`, and a blank text or "exit" is always finished.
class StatementContinuation final : public ContinuationRule {
 public:
  bool continues(std::u32string_view text) const override;
};

const std::array<KeyBinding, 17>& editor_key_bindings();

LineEditor make_line_editor(SchemaNames names = {});

enum class EditorLoopEnd : std::uint8_t {
  Finished,     // end of input or "exit"; the caller says "Goodbye!"
  Stopped,      // the line runner asked to stop (a query failed and the run ends)
  Unavailable,  // no raw mode: the caller runs the plain loop instead
  ReadFailed,   // reading failed on every attempt: the caller reports `error` and exits with 1
};

struct EditorLoopOutcome {
  EditorLoopEnd end;
  std::string error;
};

// Failed reads in a row before the loop gives up.
inline constexpr int kEditorReadAttempts = 3;

// Runs one submitted text; answers false to end the loop.
using LineRunner = std::function<bool(const std::string& text)>;

// Reads texts until end of input or "exit" and hands every other non-blank text,
// trimmed, to `run_line`.
EditorLoopOutcome run_line_editor_loop(LineEditor& editor, TerminalIo& terminal, const LineRunner& run_line);
// The same on the process's terminal, completing the given names.
EditorLoopOutcome run_line_editor_loop(SchemaNames names, const LineRunner& run_line);

}  // namespace lorvo::editor
