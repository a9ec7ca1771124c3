#pragma once
// Splits a query text into tokens, or answers the first lexical error.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

// A word the tokenizer reads as a keyword (lower case) and the kind it gives.
struct Keyword {
  std::string_view word;
  TokenKind::Value kind;
};

// Every keyword, in a fixed order: the editor colours, hints and completes these,
// and offers them in this order.
inline constexpr std::array<Keyword, 78> keywords{{
    {"do", TokenKind::Do}, {"set", TokenKind::Set}, {"select", TokenKind::Select}, {"distinct", TokenKind::Distinct},
    {"from", TokenKind::From}, {"group", TokenKind::Group}, {"where", TokenKind::Where}, {"having", TokenKind::Having},
    {"qualify", TokenKind::Qualify}, {"limit", TokenKind::Limit}, {"offset", TokenKind::Offset},
    {"order", TokenKind::Order}, {"using", TokenKind::Using}, {"like", TokenKind::Like}, {"glob", TokenKind::Glob},
    {"describe", TokenKind::Describe}, {"show", TokenKind::Show}, {"regexp", TokenKind::Regexp},
    {"array", TokenKind::Array}, {"cast", TokenKind::Cast}, {"benchmark", TokenKind::Benchmark},
    {"join", TokenKind::Join}, {"left", TokenKind::Left}, {"right", TokenKind::Right}, {"cross", TokenKind::Cross},
    {"inner", TokenKind::Inner}, {"outer", TokenKind::Outer}, {"case", TokenKind::Case}, {"when", TokenKind::When},
    {"then", TokenKind::Then}, {"else", TokenKind::Else}, {"end", TokenKind::End}, {"into", TokenKind::Into},
    {"outfile", TokenKind::Outfile}, {"dumpfile", TokenKind::Dumpfile}, {"lines", TokenKind::Lines},
    {"fields", TokenKind::Fields}, {"enclosed", TokenKind::Enclosed}, {"terminated", TokenKind::Terminated},
    {"between", TokenKind::Between}, {"by", TokenKind::By},
    {"in", TokenKind::In}, {"is", TokenKind::Is}, {"on", TokenKind::On}, {"not", TokenKind::Not}, {"as", TokenKind::As},
    {"with", TokenKind::With}, {"rollup", TokenKind::Rollup}, {"or", TokenKind::Or}, {"and", TokenKind::And},
    {"xor", TokenKind::Xor}, {"asc", TokenKind::Asc}, {"desc", TokenKind::Desc}, {"symmetric", TokenKind::Symmetric},
    {"asymmetric", TokenKind::Asymmetric}, {"window", TokenKind::Window}, {"over", TokenKind::Over},
    {"partition", TokenKind::Partition}, {"first", TokenKind::First}, {"last", TokenKind::Last},
    {"interval", TokenKind::Interval}, {"row", TokenKind::Row},
    {"true", TokenKind::True}, {"false", TokenKind::False}, {"null", TokenKind::Null}, {"nulls", TokenKind::Nulls},
    {"infinity", TokenKind::Infinity}, {"inf", TokenKind::Infinity}, {"nan", TokenKind::NaN}, {"all", TokenKind::All},
    {"some", TokenKind::Some}, {"any", TokenKind::Any}, {"div", TokenKind::Slash}, {"mod", TokenKind::Percent},
    {"union", TokenKind::Union}, {"intersect", TokenKind::Intersect}, {"except", TokenKind::Except},
    {"full", TokenKind::Full},
}};

// What a text is still inside of at its end, by the tokenizer's own rules for quotes and
// comments: the line editor asks it where a word may be completed and whether a
// statement goes on past the line.
enum class OpenAtEnd : std::uint8_t { Nothing, String, QuotedName, LineComment, BlockComment };

class Tokenizer {
 public:
  explicit Tokenizer(std::u32string chars);
  // Decodes UTF-8 text; invalid bytes become U+FFFD and are then rejected as
  // unexpected characters.
  static Tokenizer from_text(std::string_view text);

  // The whole token list in text order, or the first error (never a partial list).
  DiagResult<TokenList> tokenize();
  // Reads the text without making tokens and tells what its end is inside of.
  OpenAtEnd open_at_end();

 private:
  bool at(std::size_t offset, char32_t c) const;
  void start_token();
  void advance(std::size_t count = 1);
  void advance_line();
  SourceLocation zero_width() const;

  // Nothing for skipped spaces, newlines and comments.
  DiagResult<std::optional<Token>> read_token();

  DiagResult<Token> read_word();
  DiagResult<Token> read_global_variable();
  DiagResult<Token> read_prefixed_integer();
  DiagResult<Token> read_number();
  DiagResult<Token> read_string(char32_t quote);
  // Passes a string's characters to `take` as they stand for themselves, escapes read;
  // answers whether its closing quote was found.
  template <class Take>
  bool pass_string(char32_t quote, Take take);
  DiagResult<Token> read_quoted_name();
  bool pass_quoted_name();
  void skip_line_comment();
  DiagResult<void> skip_block_comment();
  Token operator_token(TokenKind::Value kind, std::size_t length);

  std::u32string chars_;
  std::size_t end_;
  std::size_t index_ = 0;
  SourceLocation location_;
};

// Convenience for callers holding UTF-8 text.
DiagResult<TokenList> tokenize(std::string_view text);

}  // namespace lorvo::parser
