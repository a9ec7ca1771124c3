#pragma once
// Tokens of the query language and the spans of text they cover.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "lorvo/ast/source_location.h"

namespace lorvo::parser {

// The span of a token; expression nodes carry the same type.
using SourceLocation = ast::SourceLocation;

// A token kind with its payload (Symbol, GlobalVariable and String carry a text,
// Integer an int64, Float a double). Parsers test kinds by value:
//   if (token.kind == TokenKind::Select) ...
//   switch (token.kind.value) { case TokenKind::Plus: ... }
// Two kinds compare equal when their values and payloads are equal.
class TokenKind {
 public:
  enum Value : std::uint8_t {
    Do = 0, Set = 1, Select = 2, Distinct = 3, From = 4, Group = 5, Where = 6,
    Having = 7, Qualify = 8, Limit = 9, Offset = 10, Order = 11, Using = 12,
    Like = 13, Glob = 14, Describe = 15, Show = 16, Regexp = 17, Array = 18,
    Cast = 19, Benchmark = 20,
    Join = 21, Left = 22, Right = 23, Cross = 24, Inner = 25, Outer = 26,
    Case = 27, When = 28, Then = 29, Else = 30, End = 31, Into = 32,
    Outfile = 33, Dumpfile = 34, Lines = 35, Fields = 36, Enclosed = 37,
    Terminated = 38, Between = 39, By = 40,
    In = 41, Is = 42, On = 43, Not = 44, As = 45, With = 46, Rollup = 47,
    Or = 48, And = 49, Xor = 50, Asc = 51, Desc = 52, Symmetric = 53,
    Asymmetric = 54, Window = 55, Over = 56, Partition = 57, First = 58,
    Last = 59, Interval = 60, Row = 61,
    Symbol = 62, GlobalVariable = 63, String = 64, Integer = 65, Float = 66,
    True = 67, False = 68, Null = 69, Nulls = 70, Infinity = 71, NaN = 72,
    All = 73, Some = 74, Any = 75,
    Greater = 76, GreaterEqual = 77, Less = 78, LessEqual = 79, Equal = 80,
    Bang = 81, BangEqual = 82, LessEqualGreater = 83, AtGreater = 84,
    LessAt = 85,
    LeftParen = 86, RightParen = 87, LeftBracket = 88, RightBracket = 89,
    PipePipe = 90, AmpAmp = 91, Tilde = 92, Hash = 93, Pipe = 94, Amp = 95,
    GreaterGreater = 96, LessLess = 97,
    Colon = 98, ColonColon = 99, ColonEqual = 100, Plus = 101, Minus = 102,
    Star = 103, Slash = 104, Percent = 105, Caret = 106, Comma = 107,
    Dot = 108, Semicolon = 109,
    Union = 110, Intersect = 111, Except = 112, Full = 113,
  };
  static constexpr int kCount = 114;

  // A kind without payload; for the five payload kinds this gives an empty
  // text or zero, which is only useful for comparing by value.
  constexpr TokenKind(Value v) : value(v) {}  // NOLINT(google-explicit-constructor)

  static TokenKind make_symbol(std::string text);
  static TokenKind make_global_variable(std::string text);
  static TokenKind make_string(std::string text);
  static TokenKind make_integer(std::int64_t number);
  static TokenKind make_float(double number);

  // Payload accessors; each answers the empty text / 0 for a kind without that payload.
  const std::string& text() const;
  std::int64_t integer_value() const;
  double float_value() const;

  // The kind's display text: keywords and operators as written in messages,
  // the payload of Symbol, GlobalVariable and String, the number of Integer and Float.
  void display(std::string& sink) const;
  std::string display() const;

  Value value;
  std::variant<std::monostate, std::string, std::int64_t, double> payload;

  friend bool operator==(const TokenKind& a, const TokenKind& b) {
    return a.value == b.value && a.payload == b.payload;
  }
  // Compares by value only, so `kind == TokenKind::Symbol` matches any name.
  friend bool operator==(const TokenKind& a, Value b) { return a.value == b; }
};

// The display text of a kind without payload ("SELECT", ">=", "Row", ...).
std::string display(TokenKind::Value value);

// Streams write the display text, so format_message("... `{}`", kind) prints "ALL".
std::ostream& operator<<(std::ostream& out, const TokenKind& kind);
std::ostream& operator<<(std::ostream& out, TokenKind::Value value);

struct Token {
  TokenKind kind;
  SourceLocation location;

  friend bool operator==(const Token&, const Token&) = default;
};

using TokenList = std::vector<Token>;

}  // namespace lorvo::parser
