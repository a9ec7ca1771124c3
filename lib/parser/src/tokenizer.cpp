/*
 * Turns query text into a list of tokens, each with its source span. The text is first decoded
 * from UTF-8 into code points. tokenize then calls read_token in a loop; read_token picks a reader
 * by the first character, and tokenize keeps every token returned while dropping the empty results
 * left by spaces, newlines and comments. All readers move through the shared index_ and location_
 * with advance and advance_line, and start_token opens each span where the last one ended.
 * open_at_end reuses the string, quoted-name and comment scanners to tell which of them, if any,
 * the text leaves unclosed.
 */
#include "lorvo/parser/tokenizer.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "lorvo/float_text.h"
#include "lorvo/format_message.h"
#include "lorvo/result.h"
#include "lorvo/unicode.h"

namespace lorvo::parser {

namespace {

using K = TokenKind;

// Looked up by the lower-cased word; built once from the list.
const std::unordered_map<std::string_view, TokenKind::Value>& keyword_lookup() {
  // The keys are views into the words of `keywords`, which must live as long as this static map.
  static const std::unordered_map<std::string_view, TokenKind::Value> table = [] {
    std::unordered_map<std::string_view, TokenKind::Value> map;
    for (const Keyword& keyword : keywords) map.emplace(keyword.word, keyword.kind);
    return map;
  }();
  return table;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// First character of a word or global variable name.
bool starts_word(char32_t c) {
  // A word may start with an ASCII letter or any alphabetic non-ASCII character, but not with `_`
  // or a digit, so `_x` ends in the unexpected-character error.
  return is_ascii_letter(c) || (c >= 0x80 && unicode::is_alphabetic(c));
}

bool continues_word(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool continues_decimal(char32_t c) {
  // Underscores may separate digits, as in 1_000. Non-ASCII numeric characters are accepted here
  // too, but they fail the conversion afterwards.
  if (c < 0x80) return c == '_' || is_ascii_digit(c);
  return unicode::is_numeric(c);
}

bool is_prefixed_digit(char32_t c, char32_t prefix) {
  // An underscore counts as a digit of any base and is removed before the conversion.
  if (c == '_') return true;
  switch (prefix) {
    case 'x':
      return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case 'o':
      // An "8" is taken on purpose so that it fails the conversion instead of
      // silently starting a new number.
      return c >= '0' && c <= '8';
    default:
      return c == '0' || c == '1';
  }
}

// Maps 0-9 to 0-9 and letters of either case to 10 through 35, and anything else, non-ASCII
// included, to -1; parse_integer then refuses any value that is not below the base.
int digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A') + 10;
  return -1;
}

// Signed 64-bit conversion of digits (underscores already removed), with the
// three texts users see for a literal that does not fit.
Result<std::int64_t> parse_integer(std::u32string_view digits, int base) {
  // An empty text comes from a prefix followed only by underscores, such as `0x_`.
  if (digits.empty()) return make_error("cannot parse integer from empty string");
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (char32_t c : digits) {
    int d = digit_value(c);
    if (d < 0 || d >= base) return make_error("invalid digit found in string");
    auto b = static_cast<std::uint64_t>(base);
    // Checked before multiplying, so the value never leaves the unsigned range. Example in base
    // 10: from 922337203685477580, digit 7 gives exactly the int64 maximum, while digit 8 exceeds
    // (max - 8) / 10 and is refused.
    if (value > (kMax - static_cast<std::uint64_t>(d)) / b) {
      return make_error("number too large to fit in target type");
    }
    value = value * b + static_cast<std::uint64_t>(d);
  }
  return static_cast<std::int64_t>(value);
}

// Decimal float of the form digits "." digits (underscores removed). Values past
// the finite range become infinity; values below the smallest subnormal become 0.
std::optional<double> parse_float(std::u32string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  // Records whether any digit before the point is nonzero; this decides below whether an
  // out-of-range result was too large or too small.
  bool nonzero_integral_part = false;
  bool in_fraction = false;
  for (char32_t c : text) {
    if (c == '.') {
      in_fraction = true;
    } else if (!is_ascii_digit(c)) {
      return std::nullopt;
    } else if (!in_fraction && c != '0') {
      nonzero_integral_part = true;
    }
    ascii.push_back(static_cast<char>(c));
  }
  double value = 0.0;
  const char* first = ascii.data();
  const char* last = first + ascii.size();
  // Example: a 1 followed by 400 zeros and then `.0` reports out of range and becomes infinity,
  // while `0.` followed by 400 zeros and a 1 becomes 0.
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ptr != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    return nonzero_integral_part ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::u32string without_underscores(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

DiagError fail(Diagnostic diagnostic) { return DiagError(std::move(diagnostic).boxed()); }

Diagnostic integer_range_error(std::string message, SourceLocation location) {
  return Diagnostic::error(std::move(message))
      .add_note(format_message("Value must be between {} and {}",
                               std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()))
      .with_location(location);
}

}  // namespace

// end_ is read from chars_ after the move, which holds only while chars_ is declared before end_
// in the class.
Tokenizer::Tokenizer(std::u32string chars) : chars_(std::move(chars)), end_(chars_.size()) {}

Tokenizer Tokenizer::from_text(std::string_view text) { return Tokenizer(unicode::decode_utf8(text)); }

DiagResult<TokenList> tokenize(std::string_view text) { return Tokenizer::from_text(text).tokenize(); }

// Looks `offset` characters ahead without moving, and answers false past the end instead of
// reading out of range.
bool Tokenizer::at(std::size_t offset, char32_t c) const {
  return index_ + offset < end_ && chars_[index_ + offset] == c;
}

void Tokenizer::start_token() {
  // The new span starts where the previous one ended, because location_ keeps the end of the last
  // token read or skipped.
  location_.first_line = location_.last_line;
  location_.start_column = location_.end_column;
}

// Only for characters on the current line; a newline must go through advance_line, which restarts
// the column count.
void Tokenizer::advance(std::size_t count) {
  index_ += count;
  location_.end_column += static_cast<std::uint32_t>(count);
}

void Tokenizer::advance_line() {
  index_ += 1;
  location_.end_column = 0;
  location_.last_line += 1;
}

// An empty span at the token's start, used both for errors that point at one spot and for operator
// tokens.
SourceLocation Tokenizer::zero_width() const {
  return SourceLocation{location_.first_line, location_.first_line, location_.start_column,
                        location_.start_column};
}

Token Tokenizer::operator_token(TokenKind::Value kind, std::size_t length) {
  // The span is taken before advancing, so every operator token carries a zero-width location at
  // its first character.
  Token token{TokenKind(kind), zero_width()};
  advance(length);
  return token;
}

DiagResult<TokenList> Tokenizer::tokenize() {
  TokenList tokens;
  while (index_ < end_) {
    start_token();
    auto read = read_token();
    if (!read) return DiagError(std::move(read.error()));
    // A reader that returns no token (a space, newline or comment) has still moved index_, so the
    // loop always makes progress.
    if (*read) tokens.push_back(std::move(**read));
  }
  return tokens;
}

namespace {
// Lifts a reader's token into the optional form that read_token returns, passing errors through
// unchanged.
DiagResult<std::optional<Token>> some(DiagResult<Token> read) {
  if (!read) return DiagError(std::move(read.error()));
  return std::optional<Token>(std::move(*read));
}
}  // namespace

DiagResult<std::optional<Token>> Tokenizer::read_token() {
  const char32_t c = chars_[index_];
  if (starts_word(c)) return some(read_word());
  // A non-ASCII numeric character starts a number, and read_number's conversion then refuses it.
  if (c >= 0x80 && unicode::is_numeric(c)) return some(read_number());
  if (c == '@') return some(read_global_variable());
  // `0x`, `0o` and `0b` in either case always start a prefixed integer and are checked before
  // plain digits. So `0b` with no digits after it is an error, not 0 followed by a word.
  if (c == '0' && index_ + 1 < end_) {
    const char32_t p = chars_[index_ + 1];
    if (p == 'x' || p == 'X' || p == 'b' || p == 'B' || p == 'o' || p == 'O') {
      return some(read_prefixed_integer());
    }
  }
  if (is_ascii_digit(c)) return some(read_number());

  switch (c) {
    case ' ':
    case '\t':
      advance();
      return std::nullopt;
    case '\n':
      advance_line();
      return std::nullopt;
    case '#': return operator_token(K::Hash, 1);
    case '%': return operator_token(K::Percent, 1);
    case '(': return operator_token(K::LeftParen, 1);
    case ')': return operator_token(K::RightParen, 1);
    case '*': return operator_token(K::Star, 1);
    case '+': return operator_token(K::Plus, 1);
    case ',': return operator_token(K::Comma, 1);
    case '.': return operator_token(K::Dot, 1);
    case ';': return operator_token(K::Semicolon, 1);
    case '=': return operator_token(K::Equal, 1);
    case '[': return operator_token(K::LeftBracket, 1);
    case ']': return operator_token(K::RightBracket, 1);
    case '^': return operator_token(K::Caret, 1);
    case '~': return operator_token(K::Tilde, 1);
    case '!': return at(1, '=') ? operator_token(K::BangEqual, 2) : operator_token(K::Bang, 1);
    case '&': return at(1, '&') ? operator_token(K::AmpAmp, 2) : operator_token(K::Amp, 1);
    case '|': return at(1, '|') ? operator_token(K::PipePipe, 2) : operator_token(K::Pipe, 1);
    case ':':
      if (at(1, ':')) return operator_token(K::ColonColon, 2);
      if (at(1, '=')) return operator_token(K::ColonEqual, 2);
      return operator_token(K::Colon, 1);
    case '>':
      if (at(1, '=')) return operator_token(K::GreaterEqual, 2);
      if (at(1, '>')) return operator_token(K::GreaterGreater, 2);
      return operator_token(K::Greater, 1);
    case '<':
      if (at(1, '<')) return operator_token(K::LessLess, 2);
      if (at(1, '=')) {
        return at(2, '>') ? operator_token(K::LessEqualGreater, 3) : operator_token(K::LessEqual, 2);
      }
      // `<>` yields the same token as `!=`. `<<` and `<=` are tested before it, and `<=>` needs a
      // third character.
      if (at(1, '>')) return operator_token(K::BangEqual, 2);
      if (at(1, '@')) return operator_token(K::LessAt, 2);
      return operator_token(K::Less, 1);
    case '-':
      // `--` starts a comment that runs to the end of the line, so `a--b` reads only `a`.
      if (at(1, '-')) {
        skip_line_comment();
        return std::nullopt;
      }
      return operator_token(K::Minus, 1);
    case '/':
      // Block comments may nest, and one left unclosed is an error here.
      if (at(1, '*')) {
        if (auto skipped = skip_block_comment(); !skipped) return DiagError(std::move(skipped.error()));
        return std::nullopt;
      }
      return operator_token(K::Slash, 1);
    case '\'':
    case '"':
      // Both quote characters make string tokens; the other kind of quote inside one is an
      // ordinary character.
      return some(read_string(c));
    case '`':
      return some(read_quoted_name());
    default:
      // Carriage returns land here too: a text with CR-LF line ends is rejected.
      return fail(Diagnostic::error("Unexpected character").with_location(zero_width()));
  }
}

DiagResult<Token> Tokenizer::read_word() {
  const std::size_t begin = index_;
  while (index_ < end_ && continues_word(chars_[index_])) advance();
  // Words are lower-cased before the keyword lookup and stay lower-cased as symbols, so `Select`
  // is the keyword and `Foo` becomes `foo`.
  std::string word = unicode::to_lower(
      unicode::encode_utf8(std::u32string_view(chars_).substr(begin, index_ - begin)));
  const auto& table = keyword_lookup();
  if (auto it = table.find(word); it != table.end()) return Token{TokenKind(it->second), location_};
  return Token{TokenKind::make_symbol(std::move(word)), location_};
}

DiagResult<Token> Tokenizer::read_global_variable() {
  // `@>` is an operator and is checked before a variable name is required.
  if (at(1, '>')) return operator_token(K::AtGreater, 2);
  if (index_ + 1 >= end_ || !starts_word(chars_[index_ + 1])) {
    SourceLocation at_sign = zero_width();
    at_sign.end_column = at_sign.start_column + 1;
    return fail(Diagnostic::error("Global variable name must start with alphabetic character")
                    .add_help("Add at least one alphabetic character after @")
                    .with_location(at_sign));
  }
  const std::size_t begin = index_;
  advance();
  while (index_ < end_ && continues_word(chars_[index_])) advance();
  // The name keeps its `@` and is lower-cased, so `@Foo` gives `@foo`.
  std::string name = unicode::to_lower(
      unicode::encode_utf8(std::u32string_view(chars_).substr(begin, index_ - begin)));
  return Token{TokenKind::make_global_variable(std::move(name)), location_};
}

DiagResult<Token> Tokenizer::read_prefixed_integer() {
  char32_t prefix = chars_[index_ + 1];
  // The prefix is lower-cased once, so the digit test and the choice of base only ever see x, o or
  // b.
  if (prefix >= 'A' && prefix <= 'Z') prefix = prefix - 'A' + 'a';
  advance(2);
  // The span starts at the first digit, not at the "0".
  location_.start_column += 2;

  const std::size_t begin = index_;
  while (index_ < end_ && is_prefixed_digit(chars_[index_], prefix)) advance();

  // Reached only when no digit or underscore follows the prefix. Since the span's start has moved
  // past the prefix, zero_width points where the digits should begin.
  if (index_ == begin) {
    Diagnostic d = Diagnostic::error("Missing digits after the integer base prefix");
    switch (prefix) {
      case 'x':
        d.add_help("Expect at least one hex digits after the prefix 0x")
            .add_help("Hex digit mean 0 to 9 and a to f");
        break;
      case 'o':
        d.add_help("Expect at least one octal digits after the prefix 0o")
            .add_help("Octal digit mean 0 to 8 number");
        break;
      default:
        d.add_help("Expect at least one binary digits after the prefix 0b")
            .add_help("Binary digit mean 0 or 1");
        break;
    }
    return fail(std::move(d).with_location(zero_width()));
  }

  // Example: `0x1F` keeps the digits `1F` in base 16 and gives 31.
  const int base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
  auto digits = without_underscores(std::u32string_view(chars_).substr(begin, index_ - begin));
  auto number = parse_integer(digits, base);
  if (!number) return fail(integer_range_error(std::move(number.error()), location_));
  return Token{TokenKind::make_integer(*number), location_};
}

DiagResult<Token> Tokenizer::read_number() {
  const std::size_t begin = index_;
  while (index_ < end_ && continues_decimal(chars_[index_])) advance();
  bool is_float = false;
  // A point after the digits makes a float even with no digits after it, as in `1.`; there is no
  // exponent part.
  if (at(0, '.')) {
    is_float = true;
    advance();
    while (index_ < end_ && continues_decimal(chars_[index_])) advance();
  }
  auto text = without_underscores(std::u32string_view(chars_).substr(begin, index_ - begin));

  if (is_float) {
    // Characters other than ASCII digits and the point, such as a non-ASCII numeral, end here as
    // an invalid float.
    auto number = parse_float(text);
    if (!number) {
      return fail(Diagnostic::error("invalid float literal")
                      .add_note(format_message("Value must be between {} and {}",
                                               format_float(std::numeric_limits<double>::lowest()),
                                               format_float(std::numeric_limits<double>::max())))
                      .with_location(location_));
    }
    return Token{TokenKind::make_float(*number), location_};
  }

  auto number = parse_integer(text, 10);
  if (!number) return fail(integer_range_error(std::move(number.error()), location_));
  return Token{TokenKind::make_integer(*number), location_};
}

// Shared by read_string and open_at_end. `take` receives each character of the value with escapes
// resolved, and the result tells whether the closing quote was found; an escaped quote never
// closes the string.
template <class Take>
bool Tokenizer::pass_string(char32_t quote, Take take) {
  advance();
  while (index_ < end_) {
    const char32_t c = chars_[index_];
    if (c == quote) {
      advance();
      return true;
    }
    // A backslash as the last character has nothing to escape, so it is taken as it is and the
    // string ends unclosed.
    if (c == '\\' && index_ + 1 < end_) {
      char32_t escaped = 0;
      switch (chars_[index_ + 1]) {
        case '"': escaped = '"'; break;
        case '\'': escaped = '\''; break;
        case '\\': escaped = '\\'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        default: break;
      }
      if (escaped != 0) {
        take(escaped);
        advance(2);
        continue;
      }
    }
    // An unknown escape keeps its backslash; the next character is read as usual.
    take(c);
    advance();
  }
  return false;
}

DiagResult<Token> Tokenizer::read_string(char32_t quote) {
  std::u32string text;
  if (pass_string(quote, [&](char32_t c) { text.push_back(c); })) {
    // The value is re-encoded as UTF-8, without its quotes.
    return Token{TokenKind::make_string(unicode::encode_utf8(text)), location_};
  }
  if (quote == '"') {
    return fail(Diagnostic::error("Unterminated double quote string")
                    .add_help("Add \" at the end of the String literal")
                    .with_location(location_));
  }
  return fail(Diagnostic::error("Unterminated single quote string")
                  .add_help("Add ' at the end of the String literal")
                  .with_location(location_));
}

// Backticks allow no escapes, so the first backtick after the opening one always closes the name.
bool Tokenizer::pass_quoted_name() {
  advance();
  while (index_ < end_ && chars_[index_] != '`') advance();
  if (index_ >= end_) return false;
  advance();
  return true;
}

DiagResult<Token> Tokenizer::read_quoted_name() {
  const std::size_t begin = index_ + 1;
  if (!pass_quoted_name()) {
    return fail(Diagnostic::error("Unterminated backtick quoted name")
                    .add_help("Add ` at the end of the quoted name")
                    .with_location(location_));
  }
  // Drops both backticks. An empty pair gives an empty symbol, and the text keeps its case and is
  // never looked up as a keyword.
  std::string name = unicode::encode_utf8(std::u32string_view(chars_).substr(begin, index_ - 1 - begin));
  return Token{TokenKind::make_symbol(std::move(name)), location_};
}

OpenAtEnd Tokenizer::open_at_end() {
  // Only quotes and comments can hold what would otherwise start another token, so the
  // characters between them are passed one at a time.
  while (index_ < end_) {
    const char32_t c = chars_[index_];
    if (c == '\'' || c == '"') {
      if (!pass_string(c, [](char32_t) {})) return OpenAtEnd::String;
    } else if (c == '`') {
      if (!pass_quoted_name()) return OpenAtEnd::QuotedName;
    } else if (c == '-' && at(1, '-')) {
      skip_line_comment();
      // skip_line_comment stops just past a newline when it finds one, so a last character other
      // than a newline means the comment ran to the end of the text.
      if (chars_[index_ - 1] != '\n') return OpenAtEnd::LineComment;
    } else if (c == '/' && at(1, '*')) {
      if (!skip_block_comment()) return OpenAtEnd::BlockComment;
    } else if (c == '\n') {
      advance_line();
    } else {
      advance();
    }
  }
  return OpenAtEnd::Nothing;
}

void Tokenizer::skip_line_comment() {
  // Stops after the newline and counts the new line; at the end of the text it simply stops.
  advance(2);
  while (index_ < end_) {
    if (chars_[index_] == '\n') {
      advance_line();
      return;
    }
    advance();
  }
}

DiagResult<void> Tokenizer::skip_block_comment() {
  advance(2);
  std::size_t depth = 0;
  while (index_ < end_) {
    if (chars_[index_] == '/' && at(1, '*')) {
      ++depth;
    } else if (chars_[index_] == '*' && at(1, '/')) {
      if (depth == 0) {
        advance(2);
        return {};
      }
      --depth;
    }
    advance();
  }
  return fail(Diagnostic::error("C Style comment must end with */")
                  .add_help("Add */ at the end of C Style comments")
                  .with_location(location_));
}

}  // namespace lorvo::parser
