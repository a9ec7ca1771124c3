#pragma once
// How the interactive mode sets up the line editor: the prompt, keyword and string
// colouring, bracket pairing colours, the keyword hint, keyword completion and the
// key bindings; and the loop that reads lines through it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lorvo/terminal_color.h"
#include "lorvo/editor/line_editor.h"

namespace lorvo::editor {

inline constexpr std::string_view kEditorPrompt = "lorvo > ";

// The order decides which keyword the hint shows and the order of the suggestions.
inline constexpr std::array<std::string_view, 57> editor_keywords{
    "do",       "set",      "select",   "distinct", "from",    "where",   "limit",      "offset",
    "order",    "using",    "case",     "when",     "then",    "else",    "end",        "between",
    "in",       "is",       "on",       "not",      "like",    "glob",    "describe",   "show",
    "regexp",   "into",     "outfile",  "dumpfile", "lines",   "fields",  "enclosed",   "terminated",
    "join",     "left",     "right",    "cross",    "inner",   "outer",   "group",      "by",
    "having",   "with",     "rollup",   "div",      "mod",     "or",      "and",        "xor",
    "true",     "false",    "null",     "infinity", "nan",     "as",      "asc",        "desc",
    "array"};

// Opening brackets take these in turn.
inline constexpr std::array<TerminalColor, 4> bracket_colors{
    TerminalColor::Red, TerminalColor::Blue, TerminalColor::Yellow, TerminalColor::Green};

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

// The rest of the first keyword that the last word of the line starts (any case).
class KeywordHinter final : public Hinter {
 public:
  std::optional<StyledText> hint(std::u32string_view line) const override;
};

// Keywords that start with the word before the cursor (exact case), cursor at the end only.
class KeywordCompleter final : public Completer {
 public:
  std::vector<Completion> complete(std::u32string_view line, std::size_t cursor) const override;
};

const std::array<KeyBinding, 16>& editor_key_bindings();

LineEditor make_line_editor();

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

// Runs one line; answers false to end the loop.
using LineRunner = std::function<bool(const std::string& line)>;

// Reads lines until end of input or "exit" and hands every other non-blank line,
// trimmed, to `run_line`.
EditorLoopOutcome run_line_editor_loop(LineEditor& editor, TerminalIo& terminal, const LineRunner& run_line);
// The same on the process's terminal.
EditorLoopOutcome run_line_editor_loop(const LineRunner& run_line);

}  // namespace lorvo::editor
