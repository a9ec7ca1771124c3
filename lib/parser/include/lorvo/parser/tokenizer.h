#pragma once
// Splits a query text into tokens, or answers the first lexical error.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/parser/diagnostic.h"
#include "lorvo/parser/token.h"

namespace lorvo::parser {

class Tokenizer {
 public:
  explicit Tokenizer(std::u32string chars);
  // Decodes UTF-8 text; invalid bytes become U+FFFD and are then rejected as
  // unexpected characters.
  static Tokenizer from_text(std::string_view text);

  // The whole token list in text order, or the first error (never a partial list).
  DiagResult<TokenList> tokenize();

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
  DiagResult<Token> read_quoted_name();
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
