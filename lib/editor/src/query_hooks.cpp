/*
 * Adds the query language to the line editor. It colors keywords, strings and brackets, shows a
 * grey hint that finishes a keyword being typed, completes keywords and table and column names on
 * Tab, and decides whether Enter ends a statement or starts a new line. Word boundaries come from
 * word_start, which asks the tokenizer's open_at_end whether a word is inside a string, quoted
 * name or comment. make_line_editor wires these into a LineEditor with the default key bindings.
 * run_line_editor_loop then reads lines until end of input, "exit", a runner that returns false,
 * or repeated read errors.
 */
#include "lorvo/editor/query_hooks.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "lorvo/parser/tokenizer.h"
#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

using parser::TokenKind;

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) { return is_ascii_letter(c) || unicode::is_alphabetic(c); }

// Word characters are letters, digits, '_' and Unicode alphabetic or numeric characters.
bool is_word_part(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// '<' and '>' count as brackets too, so comparison operators get bracket colors.
bool is_opening_bracket(char32_t c) { return c == U'(' || c == U'[' || c == U'{' || c == U'<'; }
bool is_closing_bracket(char32_t c) { return c == U')' || c == U']' || c == U'}' || c == U'>'; }

// Built once, on the first call, from parser::keywords.
const std::unordered_set<std::string_view>& keyword_words() {
  static const std::unordered_set<std::string_view> words = [] {
    std::unordered_set<std::string_view> set;
    for (const parser::Keyword& keyword : parser::keywords) set.insert(keyword.word);
    return set;
  }();
  return words;
}

// What the text is still inside of at its end, as the tokenizer reads it.
parser::OpenAtEnd open_at_end(std::u32string_view text) { return parser::Tokenizer(std::u32string(text)).open_at_end(); }

// The start of the word that ends at `end`, where a keyword or a name can stand
// there; nothing inside a number, a global variable's name, a string or a comment.
std::optional<std::size_t> word_start(std::u32string_view text, std::size_t end) {
  // Walks back over word characters from end. Example: in "x 12abc" with end 7, the run starts at
  // the '1', the digits are skipped, and the word starts at 4 ("abc").
  std::size_t start = end;
  while (start > 0 && is_word_part(text[start - 1])) --start;
  if (start == end) return std::nullopt;
  // A run that begins with a character that is neither a letter nor a digit, such as '_', gives no
  // word.
  if (!is_letter(text[start])) {
    // Digits before letters are a number and the word after it ("1select"), as the
    // tokenizer reads them, but 0x, 0o and 0b start a number that takes letters too.
    if (!is_ascii_digit(text[start]) && !unicode::is_numeric(text[start])) return std::nullopt;
    // So "0x1f" is never taken for a number followed by the word "x1f".
    if (text[start] == U'0' && start + 1 < end) {
      const char32_t prefix = text[start + 1];
      if (prefix == U'x' || prefix == U'X' || prefix == U'o' || prefix == U'O' || prefix == U'b' || prefix == U'B') {
        return std::nullopt;
      }
    }
    while (start < end && !is_letter(text[start])) ++start;
    if (start == end) return std::nullopt;
  }
  // A word right after '@' is refused.
  if (start > 0 && text[start - 1] == U'@') return std::nullopt;
  // If the text before the word leaves anything open, the word is part of that string, quoted name
  // or comment.
  if (open_at_end(text.substr(0, start)) != parser::OpenAtEnd::Nothing) return std::nullopt;
  return start;
}

// Kinds after which a statement cannot end: a keyword that needs what follows it,
// an operator, a comma, a dot, an opening bracket.
bool asks_for_more(TokenKind::Value kind) {
  switch (kind) {
    case TokenKind::Do: case TokenKind::Set: case TokenKind::Select: case TokenKind::Distinct:
    case TokenKind::From: case TokenKind::Group: case TokenKind::Where: case TokenKind::Having:
    case TokenKind::Qualify: case TokenKind::Limit: case TokenKind::Offset: case TokenKind::Order:
    case TokenKind::Using: case TokenKind::Like: case TokenKind::Glob: case TokenKind::Describe:
    case TokenKind::Show: case TokenKind::Regexp: case TokenKind::Array: case TokenKind::Cast:
    case TokenKind::Benchmark: case TokenKind::Join: case TokenKind::Left: case TokenKind::Right:
    case TokenKind::Cross: case TokenKind::Inner: case TokenKind::Outer: case TokenKind::Full: case TokenKind::Case:
    case TokenKind::When: case TokenKind::Then: case TokenKind::Else: case TokenKind::Into:
    case TokenKind::Outfile: case TokenKind::Dumpfile: case TokenKind::Lines: case TokenKind::Fields:
    case TokenKind::Enclosed: case TokenKind::Terminated: case TokenKind::Between: case TokenKind::By:
    case TokenKind::In: case TokenKind::Is: case TokenKind::On: case TokenKind::Not: case TokenKind::As:
    case TokenKind::With: case TokenKind::Or: case TokenKind::And: case TokenKind::Xor:
    case TokenKind::Symmetric: case TokenKind::Asymmetric: case TokenKind::Window: case TokenKind::Over:
    case TokenKind::Partition: case TokenKind::Interval: case TokenKind::Row: case TokenKind::Nulls:
    case TokenKind::All: case TokenKind::Some: case TokenKind::Any:
    case TokenKind::Greater: case TokenKind::GreaterEqual: case TokenKind::Less: case TokenKind::LessEqual:
    case TokenKind::Equal: case TokenKind::Bang: case TokenKind::BangEqual: case TokenKind::LessEqualGreater:
    case TokenKind::AtGreater: case TokenKind::LessAt: case TokenKind::LeftParen: case TokenKind::LeftBracket:
    case TokenKind::PipePipe: case TokenKind::AmpAmp: case TokenKind::Tilde: case TokenKind::Hash:
    case TokenKind::Pipe: case TokenKind::Amp: case TokenKind::GreaterGreater: case TokenKind::LessLess:
    case TokenKind::Colon: case TokenKind::ColonColon: case TokenKind::ColonEqual: case TokenKind::Plus:
    case TokenKind::Minus: case TokenKind::Star: case TokenKind::Slash: case TokenKind::Percent:
    case TokenKind::Caret: case TokenKind::Comma: case TokenKind::Dot:
      return true;
    default: return false;
  }
}

// Cuts Unicode white space from both ends; text that is all white space gives an empty view.
std::u32string_view trim(std::u32string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && unicode::is_white_space(text[start])) ++start;
  while (end > start && unicode::is_white_space(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

// The word is lowered before the lookup, so only lowercase entries in the keyword set can match.
bool is_keyword(std::string_view word) { return keyword_words().contains(unicode::to_lower(word)); }

// Works in a single pass. A double-quoted run, quotes included, turns yellow, and an unclosed one
// stays yellow to the end of the text. A word that begins with a letter turns magenta when its
// lowercase form is a keyword. A leading digit or '_' is skipped one character at a time, so the
// "select" in "1select" is still colored.
void SyntaxHighlighter::highlight(StyledBuffer& buffer) const {
  const std::u32string& chars = buffer.chars;
  const std::size_t length = chars.size();
  std::size_t i = 0;
  while (i < length) {
    const char32_t c = chars[i];
    if (c == U'"') {
      buffer.set_foreground(i, TerminalColor::Yellow);
      // A quote as the last character is colored alone.
      if (i + 1 == length) break;
      // Two quotes in a row are taken as an empty string, so the next quote starts a new one.
      if (chars[i + 1] == U'"') {
        buffer.set_foreground(i + 1, TerminalColor::Yellow);
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      while (j < length && chars[j] != U'"') buffer.set_foreground(j++, TerminalColor::Yellow);
      if (j < length) buffer.set_foreground(j, TerminalColor::Yellow);
      // Steps past the closing quote, or past the end when none was found.
      i = j + 1;
    } else if (is_letter(c)) {
      std::size_t j = i;
      while (j < length && is_word_part(chars[j])) ++j;
      // Example: "Select" lowers to "select" and matches.
      const std::string word = unicode::to_lower(unicode::encode_utf8(std::u32string_view(chars).substr(i, j - i)));
      if (keyword_words().contains(word)) {
        for (std::size_t k = i; k < j; ++k) buffer.set_foreground(k, TerminalColor::Magenta);
      }
      i = j;
    } else {
      ++i;
    }
  }
}

// Each opening bracket takes the next color from bracket_colors and pushes it. A closing bracket
// takes the color of the latest open one, whatever its kind, so "(]" colors both alike; a closing
// bracket with none open is red. Double-quoted text is skipped.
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
      // The counter counts openings so far, not depth, so "()()" gives its two pairs different
      // colors. It wraps after the last color.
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

// Looks at the word that ends the text and hints the rest of the first keyword, in
// parser::keywords order, that begins with its lowercase form. Example: "sel" gives "ect" when
// "select" is the first match. The empty hint for a whole keyword is dropped by
// LineEditor::current_hint.
std::optional<StyledText> KeywordHinter::hint(std::u32string_view text) const {
  const std::optional<std::size_t> start = word_start(text, text.size());
  if (!start) return std::nullopt;
  const std::string word = unicode::to_lower(unicode::encode_utf8(text.substr(*start)));
  const Style grey{TerminalColor::DarkGrey, std::nullopt};
  // A whole keyword is not taken for the start of a longer one (IN for INNER).
  if (keyword_words().contains(word)) return StyledText{"", grey};
  for (const parser::Keyword& keyword : parser::keywords) {
    if (keyword.word.starts_with(word)) return StyledText{std::string(keyword.word.substr(word.size())), grey};
  }
  return std::nullopt;
}

QueryCompleter::QueryCompleter(SchemaNames names) : names_(std::move(names)) {}

// Each suggestion replaces the text from start to cursor. start is the start of the word before
// the cursor, or the cursor itself right after a dot.
std::vector<Completion> QueryCompleter::complete(std::u32string_view text, std::size_t cursor) const {
  std::vector<Completion> suggestions;
  // A cursor past the text gives no suggestions.
  if (cursor > text.size()) return suggestions;
  // Inside a word Tab would leave the word's rest behind what it puts in.
  if (cursor < text.size() && is_word_part(text[cursor])) return suggestions;
  std::size_t start = cursor;
  if (const std::optional<std::size_t> word = word_start(text, cursor)) {
    start = *word;
  } else if (cursor == 0 || text[cursor - 1] != U'.' || open_at_end(text.substr(0, cursor)) != parser::OpenAtEnd::Nothing) {
    return suggestions;  // right after a dot every column fits; elsewhere a word must be begun
  }
  // Matching uses the typed text as it is, with no lowering, unlike KeywordHinter.
  const std::string word = unicode::encode_utf8(text.substr(start, cursor - start));
  std::unordered_set<std::string_view> offered;
  auto offer = [&](std::string_view candidate) {
    // offered drops a name offered twice, such as a column found in two tables; suggestions keep
    // the order they were first offered in.
    if (candidate.starts_with(word) && offered.insert(candidate).second) {
      suggestions.push_back(Completion{StyledText{std::string(candidate), {}}, start, cursor});
    }
  };

  if (start > 0 && text[start - 1] == U'.') {
    // A column of a table, or of what a name stands for in the query; not the
    // fraction of a number.
    const std::size_t dot = start - 1;
    // The qualifier must be a word that ends at the dot and does not follow a word character. So
    // in "1t.", where a number is glued to "t", nothing is offered.
    const std::optional<std::size_t> qualifier = word_start(text, dot);
    if (!qualifier || (*qualifier > 0 && is_word_part(text[*qualifier - 1]))) return suggestions;
    // The qualifier is lowered before it is compared, so only lowercase table names in names_ can
    // match it.
    const std::string table = unicode::to_lower(unicode::encode_utf8(text.substr(*qualifier, dot - *qualifier)));
    const auto named = std::find_if(names_.tables.begin(), names_.tables.end(),
                                    [&](const SchemaNames::Table& t) { return t.name == table; });
    if (named != names_.tables.end()) {
      for (const std::string& column : named->columns) offer(column);
    } else {
      for (const SchemaNames::Table& t : names_.tables) {
        for (const std::string& column : t.columns) offer(column);
      }
    }
    return suggestions;
  }

  // Offered in the order keywords, then table names, then columns.
  for (const parser::Keyword& keyword : parser::keywords) offer(keyword.word);
  for (const SchemaNames::Table& t : names_.tables) offer(t.name);
  for (const SchemaNames::Table& t : names_.tables) {
    for (const std::string& column : t.columns) offer(column);
  }
  return suggestions;
}

// Returns true when Enter should keep editing, because the statement goes on.
bool StatementContinuation::continues(std::u32string_view text) const {
  const std::u32string_view statement = trim(text);
  // Empty input and "exit" never continue, so Enter hands them to the loop at once.
  if (statement.empty() || statement == U"exit") return false;
  const bool spans_lines = statement.find(U'\n') != std::u32string_view::npos;
  if (spans_lines && statement.back() != U';') {
    // Only a `;` ends it now, and only one at the end or before a comment on the last
    // line; so a paste of many lines is not tokenized again at each of them.
    const std::u32string_view last_line = statement.substr(statement.rfind(U'\n') + 1);
    if (last_line.find(U"--") == std::u32string_view::npos && last_line.find(U"*/") == std::u32string_view::npos) {
      return true;
    }
  }
  const auto tokens = parser::tokenize(unicode::encode_utf8(statement));
  if (!tokens) {
    // The tokenizer refuses an open string, quoted name or comment, and those go on
    // on the next line; any other error is the run's to report.
    const parser::OpenAtEnd state = open_at_end(statement);
    return state == parser::OpenAtEnd::String || state == parser::OpenAtEnd::QuotedName ||
           state == parser::OpenAtEnd::BlockComment;
  }
  if (tokens->empty()) return false;  // comments only
  // Counts parentheses and square brackets only. Unmatched closing ones are ignored, so ")("
  // leaves one open.
  std::size_t open = 0;
  for (const parser::Token& token : *tokens) {
    if (token.kind == TokenKind::LeftParen || token.kind == TokenKind::LeftBracket) {
      ++open;
    } else if ((token.kind == TokenKind::RightParen || token.kind == TokenKind::RightBracket) && open > 0) {
      --open;
    }
  }
  if (open > 0) return true;
  const TokenKind::Value last = tokens->back().kind.value;
  // A trailing ';' ends the statement, even one that spans several lines.
  if (last == TokenKind::Semicolon) return false;
  // Example: "select a," or "where x =" goes on to a new line.
  if (asks_for_more(last)) return true;
  // A statement written over several lines is ended by its `;`, so a line that
  // happens to look complete does not run half of it.
  return spans_lines;
}

// The default bindings that make_line_editor installs; the array length must match the number of
// entries.
const std::array<KeyBinding, 17>& editor_key_bindings() {
  static const std::array<KeyBinding, 17> bindings{{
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
      {key(KeyCode::Enter, Modifiers::Alt), EditAction::NewLine},
  }};
  return bindings;
}

// Highlighters run in the order they are added, so SyntaxHighlighter colors before
// BracketHighlighter.
LineEditor make_line_editor(SchemaNames names) {
  LineEditor editor{std::string(kEditorPrompt), std::string(kContinuationPrompt)};
  editor.add_highlighter(std::make_unique<SyntaxHighlighter>());
  editor.add_highlighter(std::make_unique<BracketHighlighter>());
  editor.set_hinter(std::make_unique<KeywordHinter>());
  editor.set_completer(std::make_unique<QueryCompleter>(std::move(names)));
  editor.set_continuation_rule(std::make_unique<StatementContinuation>());
  // bind replaces an earlier binding for the same key, so for a repeated key the later entry wins.
  for (const KeyBinding& binding : editor_key_bindings()) editor.bind(binding.key, binding.action);
  return editor;
}

namespace {

// Decodes to UTF-32 so that Unicode white space is trimmed too, then encodes back.
std::string trim_white_space(const std::string& text) {
  const std::u32string chars = unicode::decode_utf8(text);
  return unicode::encode_utf8(trim(chars));
}

EditorLoopOutcome finished() { return EditorLoopOutcome{EditorLoopEnd::Finished, {}}; }

}  // namespace

// A read error is retried. The loop stops only after kEditorReadAttempts errors in a row, because
// each line read resets the count.
EditorLoopOutcome run_line_editor_loop(LineEditor& editor, TerminalIo& terminal, const LineRunner& run_line) {
  int failures = 0;
  for (;;) {
    ReadResult read = editor.read_line(terminal);
    switch (read.status) {
      // Passes on the error text from entering raw mode.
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
    // Compared after trimming, so " exit " finishes too.
    if (line == "exit") return finished();
    // A false return from run_line stops the loop.
    if (!run_line(line)) return EditorLoopOutcome{EditorLoopEnd::Stopped, {}};
  }
}

// Builds the default editor and a PosixTerminal, then runs the loop with them.
EditorLoopOutcome run_line_editor_loop(SchemaNames names, const LineRunner& run_line) {
  LineEditor editor = make_line_editor(std::move(names));
  PosixTerminal terminal;
  return run_line_editor_loop(editor, terminal, run_line);
}

}  // namespace lorvo::editor
