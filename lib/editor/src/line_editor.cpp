#include "lorvo/editor/line_editor.h"

#include <algorithm>

#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

// Long enough for the rest of a sequence to arrive over a slow link, short enough
// that a lone Esc feels immediate.
constexpr int kEscapeWaitMs = 50;

// How input is gathered into frames (see read_line): a frame shows at most this
// many bytes of input before the rest is read, unless the line is longer ...
constexpr std::size_t kMostUnshown = 64 * 1024;
// ... and on a line this long it waits for at least this share of the line, or
// for a pause of this length in the input.
constexpr std::size_t kLongLine = 4096;
constexpr std::size_t kFrameShare = 16;
constexpr int kPasteGapMs = 10;
// A window dragged to a new size sends a signal for every step; the frame waits
// until none came for this long, and is drawn once for the lot.
constexpr int kResizeSettleMs = 40;

bool is_printable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

bool inserts_text(const Key& key) {
  return key.code == KeyCode::Char && (key.modifiers == Modifiers::None || key.modifiers == Modifiers::Shift) &&
         is_printable(key.ch);
}

}  // namespace

LineEditor::LineEditor(std::string prompt, std::string continuation_prompt)
    : prompt_(std::move(prompt)), continuation_prompt_(std::move(continuation_prompt)) {
  if (continuation_prompt_.empty()) continuation_prompt_.assign(unicode::display_width(prompt_), ' ');
}

void LineEditor::add_highlighter(std::unique_ptr<Highlighter> highlighter) {
  highlighters_.push_back(std::move(highlighter));
}

void LineEditor::set_hinter(std::unique_ptr<Hinter> hinter) { hinter_ = std::move(hinter); }

void LineEditor::set_completer(std::unique_ptr<Completer> completer) { completer_ = std::move(completer); }

void LineEditor::set_continuation_rule(std::unique_ptr<ContinuationRule> rule) { continuation_ = std::move(rule); }

void LineEditor::bind(Key key, EditAction action) {
  for (KeyBinding& binding : bindings_) {
    if (binding.key == key) {
      binding.action = action;
      return;
    }
  }
  bindings_.push_back(KeyBinding{key, action});
}

std::optional<EditAction> LineEditor::action_for(const Key& key) const {
  for (const KeyBinding& binding : bindings_) {
    if (binding.key == key) return binding.action;
  }
  // Ways out that every terminal user expects, unless the program binds them.
  if (key == control('c')) return EditAction::Interrupt;
  if (key == control('d')) return EditAction::EndOfInput;
  return std::nullopt;
}

void LineEditor::start_line() {
  buffer_.clear();
  menu_.reset();
  history_.reset_walk();
  submitted_.clear();
}

KeyOutcome LineEditor::handle_key(const Key& key) {
  const std::optional<EditAction> action = action_for(key);
  if (menu_ && action != EditAction::Complete) {
    if (action == EditAction::Escape) {
      buffer_.set_text(menu_->original_text, menu_->original_cursor);
      menu_.reset();
      return KeyOutcome::Continue;
    }
    // Any other key keeps the chosen suggestion and then does its own work.
    menu_.reset();
  }

  if (!action) {
    if (inserts_text(key)) buffer_.insert(std::u32string(1, key.ch));
    return KeyOutcome::Continue;
  }
  switch (*action) {
    case EditAction::Submit:
      if (continuation_ && continuation_->continues(buffer_.text())) {
        // The statement goes on: a new line at its end, wherever the cursor was.
        buffer_.move_to_text_end();
        buffer_.insert(U"\n");
        return KeyOutcome::Continue;
      }
      submitted_ = buffer_.utf8();
      history_.add(buffer_.text());
      return KeyOutcome::Submitted;
    case EditAction::EndOfInput:
      if (buffer_.empty()) return KeyOutcome::EndOfInput;
      buffer_.delete_at();
      return KeyOutcome::Continue;
    default:
      run_action(*action);
      return KeyOutcome::Continue;
  }
}

void LineEditor::run_action(EditAction action) {
  switch (action) {
    case EditAction::Escape: buffer_.clear_selection(); break;
    case EditAction::NewLine: buffer_.insert(U"\n"); break;
    case EditAction::PreviousHistory:
      if (buffer_.move_line_up()) break;
      if (auto entry = history_.previous(buffer_.text())) buffer_.set_text(std::move(*entry));
      break;
    case EditAction::NextHistory:
      if (buffer_.move_line_down()) break;
      if (auto entry = history_.next()) buffer_.set_text(std::move(*entry));
      break;
    case EditAction::MoveLeft: buffer_.move_left(); break;
    case EditAction::MoveRight: buffer_.move_right(); break;
    case EditAction::MoveHome: buffer_.move_home(); break;
    case EditAction::MoveEnd: buffer_.move_end(); break;
    case EditAction::MoveWordLeft: buffer_.move_word_left(); break;
    case EditAction::MoveWordRight: buffer_.move_word_right(); break;
    case EditAction::DeleteBefore: buffer_.delete_before(); break;
    case EditAction::DeleteAt: buffer_.delete_at(); break;
    case EditAction::SelectLeft: buffer_.select_left(); break;
    case EditAction::SelectRight: buffer_.select_right(); break;
    case EditAction::SelectAll: buffer_.select_all(); break;
    case EditAction::Complete: complete(); break;
    case EditAction::Interrupt:
      buffer_.clear();
      history_.reset_walk();
      break;
    case EditAction::Submit:
    case EditAction::EndOfInput: break;  // handled by handle_key
  }
}

void LineEditor::complete() {
  if (menu_) {
    // Cycle through the suggestions and then back to the word as typed.
    if (!menu_->choice) {
      menu_->choice = 0;
    } else if (*menu_->choice + 1 < menu_->items.size()) {
      menu_->choice = *menu_->choice + 1;
    } else {
      menu_->choice.reset();
    }
    apply_menu_choice();
    return;
  }
  if (!completer_) return;
  std::vector<Completion> items = completer_->complete(buffer_.text(), buffer_.cursor());
  if (items.empty()) return;
  if (items.size() == 1) {
    const Completion& only = items.front();
    buffer_.replace(only.start, only.end, unicode::decode_utf8(only.replacement.text));
    return;
  }
  menu_ = CompletionMenu{std::move(items), buffer_.text(), buffer_.cursor(), 0};
  apply_menu_choice();
}

void LineEditor::apply_menu_choice() {
  buffer_.set_text(menu_->original_text, menu_->original_cursor);
  if (menu_->choice) {
    const Completion& chosen = menu_->items[*menu_->choice];
    buffer_.replace(chosen.start, chosen.end, unicode::decode_utf8(chosen.replacement.text));
  }
}

StyledBuffer LineEditor::styled_line() const {
  StyledBuffer styled(buffer_.text());
  for (const auto& highlighter : highlighters_) highlighter->highlight(styled);
  return styled;
}

std::optional<StyledText> LineEditor::current_hint() const {
  if (!hinter_ || !buffer_.cursor_at_end()) return std::nullopt;
  std::optional<StyledText> hint = hinter_->hint(buffer_.text());
  if (hint && hint->text.empty()) return std::nullopt;
  return hint;
}

std::vector<std::string> LineEditor::menu() const {
  std::vector<std::string> texts;
  if (menu_) {
    for (const Completion& item : menu_->items) texts.push_back(item.replacement.text);
  }
  return texts;
}

std::optional<std::size_t> LineEditor::menu_choice() const {
  return menu_ ? menu_->choice : std::nullopt;
}

View LineEditor::view_of(const StyledBuffer& styled, bool final_frame) const {
  View view;
  view.prompt = prompt_;
  view.continuation_prompt = continuation_prompt_;
  view.line = &styled;
  if (final_frame) {
    view.cursor = styled.chars.size();
  } else {
    view.cursor = buffer_.cursor();
    view.selection = buffer_.selection();
    view.hint = current_hint();
    view.menu = menu();
    view.menu_choice = menu_choice();
  }
  return view;
}

Frame LineEditor::render_frame(std::size_t width, std::size_t previous_cursor_row, bool final_frame) const {
  const StyledBuffer styled = styled_line();
  return render(view_of(styled, final_frame), width, previous_cursor_row);
}

bool LineEditor::types_text(const Key& key) const { return inserts_text(key) && !action_for(key); }

void LineEditor::insert_typed(std::u32string_view text) {
  // What a typed character does after Tab: the chosen suggestion stays.
  menu_.reset();
  buffer_.insert(text);
}

void LineEditor::run_queued_text() {
  std::u32string text;
  while (!queued_.empty() && types_text(queued_.front())) {
    text += queued_.front().ch;
    queued_.pop_front();
  }
  insert_typed(text);
}

ReadResult LineEditor::read_line(TerminalIo& terminal) {
  if (auto raw = terminal.enter_raw(); !raw) return ReadResult{ReadStatus::Unavailable, raw.error()};
  struct RawModeGuard {
    TerminalIo& terminal;
    ~RawModeGuard() { terminal.leave_raw(); }
  } guard{terminal};

  start_line();
  Screen screen;
  auto draw = [&](bool final_frame) {
    // Highlighting and the hint run once a frame, whatever number of keys it shows.
    const StyledBuffer styled = styled_line();
    const Frame frame = screen.draw(view_of(styled, final_frame), terminal.width(), terminal.height());
    terminal.write(frame.bytes);
    if (final_frame && (frame.cursor_column > 0 || frame.cursor_row == 0)) terminal.write("\r\n");
  };
  auto finish = [&](ReadResult result) {
    draw(true);
    start_line();
    return result;
  };

  // A frame costs time in proportion to the whole line, so it waits for the input
  // that is already there: a paste arrives in many reads and is drawn once, not once
  // a read. Input bytes taken since the last frame:
  std::size_t unshown = 0;
  enum class Quiet : std::uint8_t { Unknown, NothingWaiting, NothingCame } quiet = Quiet::Unknown;
  bool redraw = false;
  // A resize came, and no input or other resize since.
  bool resize_settling = false;
  for (;;) {
    while (!queued_.empty()) {
      // A run of typed characters goes in at once: one by one, a paste into the
      // middle of a long line would move its end for every character.
      if (types_text(queued_.front())) {
        run_queued_text();
        continue;
      }
      const Key key = queued_.front();
      queued_.pop_front();
      const KeyOutcome outcome = handle_key(key);
      if (outcome == KeyOutcome::Continue) continue;
      if (outcome == KeyOutcome::EndOfInput) return finish(ReadResult{ReadStatus::EndOfInput, {}});
      return finish(ReadResult{ReadStatus::Line, submitted_});
    }

    // On a long line a frame also waits a moment for more of a paste that stalled,
    // until what it would show is a fair share of the line; so the frames of a paste
    // of any length cost time in proportion to its length.
    const std::size_t line_length = buffer_.text().size();
    bool draw_now = unshown == 0 || redraw || quiet == Quiet::NothingCame ||
                    unshown >= std::max(kMostUnshown, line_length);
    std::optional<int> timeout = 0;  // only what is already waiting
    if (resize_settling) {
      draw_now = false;
      timeout = kResizeSettleMs;
    } else if (!draw_now && quiet == Quiet::NothingWaiting) {
      if (line_length >= kLongLine && unshown < line_length / kFrameShare) {
        timeout = kPasteGapMs;
      } else {
        draw_now = true;
      }
    }
    if (draw_now) {
      draw(false);
      unshown = 0;
      quiet = Quiet::Unknown;
      redraw = false;
      timeout = decoder_.has_pending() ? std::optional<int>(kEscapeWaitMs) : std::nullopt;
    }

    const auto input = terminal.read(timeout);
    if (!input) return finish(ReadResult{ReadStatus::Error, input.error()});
    resize_settling = false;
    switch (input->kind) {
      case InputKind::Bytes:
        for (const Key& key : decoder_.feed(input->bytes)) queued_.push_back(key);
        unshown += std::max<std::size_t>(input->bytes.size(), 1);
        quiet = Quiet::Unknown;
        break;
      case InputKind::Timeout:
        if (draw_now) {
          // The terminal stayed quiet after what was drawn: a lone Esc is a key.
          for (const Key& key : decoder_.flush()) queued_.push_back(key);
        } else {
          quiet = timeout == 0 ? Quiet::NothingWaiting : Quiet::NothingCame;
        }
        break;
      case InputKind::Resized:
        screen.redraw_whole();
        redraw = true;
        resize_settling = true;
        break;
      case InputKind::End: return finish(ReadResult{ReadStatus::EndOfInput, {}});
    }
  }
}

ReadResult LineEditor::read_line() {
  PosixTerminal terminal;
  return read_line(terminal);
}

}  // namespace lorvo::editor
