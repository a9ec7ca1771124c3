#pragma once
// A small line editor: the program gives it a prompt, highlighters, a hinter, a
// completer, a continuation rule and key bindings, then asks it for one text at a
// time. A text may span lines: each line after the first starts with the
// continuation prompt.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/editor/edit_buffer.h"
#include "lorvo/editor/history.h"
#include "lorvo/editor/hooks.h"
#include "lorvo/editor/keys.h"
#include "lorvo/editor/screen.h"
#include "lorvo/editor/terminal.h"

namespace lorvo::editor {

enum class EditAction : std::uint8_t {
  Submit,   // submits the text, or starts a new line at its end while the continuation rule says so
  NewLine,  // starts a new line of the text at the cursor
  Escape,   // closes the completion list (restoring the word), else ends the selection
  PreviousHistory,  // the line above, or on the first line the older entry
  NextHistory,      // the line below, or on the last line the newer entry
  MoveLeft,
  MoveRight,
  MoveHome,
  MoveEnd,
  MoveWordLeft,
  MoveWordRight,
  DeleteBefore,
  DeleteAt,
  SelectLeft,
  SelectRight,
  SelectAll,
  Complete,     // first press applies the first suggestion, each further press the next
  Interrupt,    // clears the text, every line of it
  EndOfInput,   // ends input on an empty line, else deletes at the cursor
};

struct KeyBinding {
  Key key;
  EditAction action;
};

enum class ReadStatus : std::uint8_t {
  Line,         // `text` is the submitted line
  EndOfInput,   // Ctrl-D on an empty line, or the terminal closed
  Unavailable,  // no raw mode (not a terminal, or refused); `text` says why
  Error,        // reading failed; `text` is the system's description
};

struct ReadResult {
  ReadStatus status;
  std::string text;
};

enum class KeyOutcome : std::uint8_t { Continue, Submitted, EndOfInput };

class LineEditor {
 public:
  // Without a continuation prompt, lines after the first are indented as far as the prompt.
  explicit LineEditor(std::string prompt, std::string continuation_prompt = {});

  void add_highlighter(std::unique_ptr<Highlighter> highlighter);
  void set_hinter(std::unique_ptr<Hinter> hinter);
  void set_completer(std::unique_ptr<Completer> completer);
  // Without one, Enter always submits.
  void set_continuation_rule(std::unique_ptr<ContinuationRule> rule);
  // A later binding of the same key replaces the earlier one.
  void bind(Key key, EditAction action);

  // Reads one line in raw mode; the terminal is back in its own mode on return.
  ReadResult read_line(TerminalIo& terminal);
  ReadResult read_line();  // on the process's terminal

  // The editing core, usable without a terminal.
  const std::string& prompt() const { return prompt_; }
  const std::string& continuation_prompt() const { return continuation_prompt_; }
  std::optional<EditAction> action_for(const Key& key) const;
  KeyOutcome handle_key(const Key& key);
  // Empties the line for the next read; read_line does it itself.
  void start_line();
  // The submitted line after handle_key answered Submitted; the buffer keeps the
  // line until start_line so the final frame can still show it.
  const std::string& submitted() const { return submitted_; }
  const EditBuffer& buffer() const { return buffer_; }
  EditBuffer& buffer() { return buffer_; }
  const History& history() const { return history_; }
  StyledBuffer styled_line() const;
  // Shown only while the cursor is at the end of the line.
  std::optional<StyledText> current_hint() const;
  // The open completion list and the chosen entry (nothing: the original word).
  std::vector<std::string> menu() const;
  std::optional<std::size_t> menu_choice() const;
  Frame render_frame(std::size_t width, std::size_t previous_cursor_row, bool final_frame) const;

 private:
  struct CompletionMenu {
    std::vector<Completion> items;
    std::u32string original_text;
    std::size_t original_cursor = 0;
    std::optional<std::size_t> choice;
  };

  View view_of(const StyledBuffer& styled, bool final_frame) const;
  // A key that only types its character: printable and bound to nothing.
  bool types_text(const Key& key) const;
  void insert_typed(std::u32string_view text);
  // Types the run of such keys at the front of queued_.
  void run_queued_text();
  void run_action(EditAction action);
  void complete();
  void apply_menu_choice();

  std::string prompt_;
  std::string continuation_prompt_;
  std::vector<std::unique_ptr<Highlighter>> highlighters_;
  std::unique_ptr<Hinter> hinter_;
  std::unique_ptr<Completer> completer_;
  std::unique_ptr<ContinuationRule> continuation_;
  std::vector<KeyBinding> bindings_;

  EditBuffer buffer_;
  History history_;
  std::optional<CompletionMenu> menu_;
  std::string submitted_;
  // Keys that arrived after a submitted line (typed ahead or pasted) wait here for
  // the next read, and so do the bytes of a sequence cut between reads.
  std::deque<Key> queued_;
  KeyDecoder decoder_;
};

}  // namespace lorvo::editor
