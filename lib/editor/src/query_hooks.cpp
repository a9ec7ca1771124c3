#include "lorvo/editor/query_hooks.h"

#include <algorithm>
#include <vector>

#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) { return is_ascii_letter(c) || unicode::is_alphabetic(c); }

bool is_word_part(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool is_opening_bracket(char32_t c) { return c == U'(' || c == U'[' || c == U'{' || c == U'<'; }
bool is_closing_bracket(char32_t c) { return c == U')' || c == U']' || c == U'}' || c == U'>'; }

bool is_keyword(std::string_view word) {
  return std::find(editor_keywords.begin(), editor_keywords.end(), word) != editor_keywords.end();
}

// Start of the run of letters that ends at `end`.
std::size_t letters_start(std::u32string_view line, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && is_letter(line[start - 1])) --start;
  return start;
}

}  // namespace

void SyntaxHighlighter::highlight(StyledBuffer& buffer) const {
  const std::u32string& chars = buffer.chars;
  const std::size_t length = chars.size();
  std::size_t i = 0;
  while (i < length) {
    const char32_t c = chars[i];
    if (c == U'"') {
      buffer.set_foreground(i, TerminalColor::Yellow);
      if (i + 1 == length) break;
      if (chars[i + 1] == U'"') {
        buffer.set_foreground(i + 1, TerminalColor::Yellow);
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      while (j < length && chars[j] != U'"') buffer.set_foreground(j++, TerminalColor::Yellow);
      if (j < length) buffer.set_foreground(j, TerminalColor::Yellow);
      i = j + 1;
    } else if (is_letter(c)) {
      std::size_t j = i;
      while (j < length && is_word_part(chars[j])) ++j;
      const std::string word = unicode::to_lower(unicode::encode_utf8(std::u32string_view(chars).substr(i, j - i)));
      if (is_keyword(word)) {
        for (std::size_t k = i; k < j; ++k) buffer.set_foreground(k, TerminalColor::Magenta);
      }
      i = j;
    } else {
      ++i;
    }
  }
}

void BracketHighlighter::highlight(StyledBuffer& buffer) const {
  const std::u32string& chars = buffer.chars;
  std::vector<TerminalColor> open;
  std::size_t openings = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'"') {
      std::size_t j = i + 1;
      while (j < chars.size() && chars[j] != U'"') ++j;
      i = j;  // the loop steps past the closing quote
    } else if (is_opening_bracket(c)) {
      if (openings == bracket_colors.size()) openings = 0;
      const TerminalColor color = bracket_colors[openings];
      open.push_back(color);
      buffer.set_foreground(i, color);
      ++openings;
    } else if (is_closing_bracket(c)) {
      if (open.empty()) {
        buffer.set_foreground(i, TerminalColor::Red);
      } else {
        buffer.set_foreground(i, open.back());
        open.pop_back();
      }
    }
  }
}

std::optional<StyledText> KeywordHinter::hint(std::u32string_view line) const {
  const std::size_t start = letters_start(line, line.size());
  if (start == line.size()) return std::nullopt;
  const std::string word = unicode::to_lower(unicode::encode_utf8(line.substr(start)));
  for (std::string_view keyword : editor_keywords) {
    if (keyword.starts_with(word)) {
      return StyledText{std::string(keyword.substr(word.size())), Style{TerminalColor::DarkGrey, std::nullopt}};
    }
  }
  return std::nullopt;
}

std::vector<Completion> KeywordCompleter::complete(std::u32string_view line, std::size_t cursor) const {
  std::vector<Completion> suggestions;
  if (cursor != line.size()) return suggestions;
  const std::size_t start = letters_start(line, cursor);
  if (start == cursor) return suggestions;
  const std::string word = unicode::encode_utf8(line.substr(start, cursor - start));
  for (std::string_view keyword : editor_keywords) {
    if (keyword.starts_with(word)) suggestions.push_back(Completion{StyledText{std::string(keyword), {}}, start, cursor});
  }
  return suggestions;
}

const std::array<KeyBinding, 16>& editor_key_bindings() {
  static const std::array<KeyBinding, 16> bindings{{
      {key(KeyCode::Enter), EditAction::Submit},
      {key(KeyCode::Esc), EditAction::Escape},
      {key(KeyCode::Up), EditAction::PreviousHistory},
      {key(KeyCode::Down), EditAction::NextHistory},
      {key(KeyCode::Left), EditAction::MoveLeft},
      {key(KeyCode::Right), EditAction::MoveRight},
      {key(KeyCode::Home), EditAction::MoveHome},
      {key(KeyCode::End), EditAction::MoveEnd},
      {key(KeyCode::Left, Modifiers::Control), EditAction::MoveWordLeft},
      {key(KeyCode::Right, Modifiers::Control), EditAction::MoveWordRight},
      {key(KeyCode::Backspace), EditAction::DeleteBefore},
      {key(KeyCode::Delete), EditAction::DeleteAt},
      {key(KeyCode::Left, Modifiers::Shift), EditAction::SelectLeft},
      {key(KeyCode::Right, Modifiers::Shift), EditAction::SelectRight},
      {control('a'), EditAction::SelectAll},
      {key(KeyCode::Tab), EditAction::Complete},
  }};
  return bindings;
}

LineEditor make_line_editor() {
  LineEditor editor{std::string(kEditorPrompt)};
  editor.add_highlighter(std::make_unique<SyntaxHighlighter>());
  editor.add_highlighter(std::make_unique<BracketHighlighter>());
  editor.set_hinter(std::make_unique<KeywordHinter>());
  editor.set_completer(std::make_unique<KeywordCompleter>());
  for (const KeyBinding& binding : editor_key_bindings()) editor.bind(binding.key, binding.action);
  return editor;
}

namespace {

std::string trim_white_space(const std::string& text) {
  const std::u32string chars = unicode::decode_utf8(text);
  std::size_t start = 0;
  std::size_t end = chars.size();
  while (start < end && unicode::is_white_space(chars[start])) ++start;
  while (end > start && unicode::is_white_space(chars[end - 1])) --end;
  return unicode::encode_utf8(std::u32string_view(chars).substr(start, end - start));
}

EditorLoopOutcome finished() { return EditorLoopOutcome{EditorLoopEnd::Finished, {}}; }

}  // namespace

EditorLoopOutcome run_line_editor_loop(LineEditor& editor, TerminalIo& terminal, const LineRunner& run_line) {
  int failures = 0;
  for (;;) {
    ReadResult read = editor.read_line(terminal);
    switch (read.status) {
      case ReadStatus::Unavailable: return EditorLoopOutcome{EditorLoopEnd::Unavailable, std::move(read.text)};
      case ReadStatus::EndOfInput: return finished();
      case ReadStatus::Error:
        if (++failures >= kEditorReadAttempts) return EditorLoopOutcome{EditorLoopEnd::ReadFailed, std::move(read.text)};
        continue;
      case ReadStatus::Line: break;
    }
    failures = 0;
    const std::string line = trim_white_space(read.text);
    if (line.empty()) continue;
    if (line == "exit") return finished();
    if (!run_line(line)) return EditorLoopOutcome{EditorLoopEnd::Stopped, {}};
  }
}

EditorLoopOutcome run_line_editor_loop(const LineRunner& run_line) {
  LineEditor editor = make_line_editor();
  PosixTerminal terminal;
  return run_line_editor_loop(editor, terminal, run_line);
}

}  // namespace lorvo::editor
