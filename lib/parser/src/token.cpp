/*
 * Gives each token kind its payload and its display text. TokenKind pairs a kind value with a
 * variant payload. The make_ functions store a string for symbols, global variables and strings,
 * an int64 for integers and a double for floats. text, integer_value and float_value read that
 * payload back, and answer an empty string, 0 or 0.0 when it holds another type. display writes
 * payload kinds from their payload and every other kind from the kDisplay table, and both stream
 * operators print that same text.
 */
#include "lorvo/parser/token.h"

#include <array>
#include <ostream>
#include <string_view>
#include <utility>

#include "lorvo/float_text.h"

namespace lorvo::parser {

namespace {

// Display texts indexed by kind value; the payload kinds are filled in from the payload.
constexpr std::array<std::string_view, TokenKind::kCount> kDisplay = {
    "DO", "SET", "SELECT", "DISTINCT", "FROM", "GROUP", "WHERE", "HAVING", "QUALIFY",
    "LIMIT", "OFFSET", "ORDER", "USING", "LIKE", "GLOB", "DESCRIBE", "SHOW", "REGEXP",
    "ARRAY", "CAST", "BENCHMARK",
    "JOIN", "LEFT", "RIGHT", "CROSS", "INNER", "OUTER", "CASE", "WHEN", "THEN", "ELSE",
    "END", "INTO", "OUTFILE", "DUMPFILE", "LINES", "FIELDS", "ENCLOSED", "TERMINATED",
    "BETWEEN", "BY",
    "IN", "IS", "ON", "NOT", "AS", "WITH", "ROLLUP", "OR", "AND", "XOR", "ASC", "DESC",
    "SYMMETRIC", "ASYMMETRIC", "WINDOW", "OVER", "PARTITION", "FIRST", "LAST",
    "INTERVAL", "Row",
    "Symbol", "GlobalVariable", "String", "Integer", "Float",
    "True", "False", "Null", "NULLS", "Infinity", "NaN", "ALL", "Some", "Any",
    ">", ">=", "<", "<=", "=", "!", "!=", "<=>", "@>", "<@",
    "(", ")", "[", "]", "||", "&&", "~", "#", "|", "&", ">>", "<<",
    ":", "::", ":=", "+", "-", "*", "/", "%", "^", ",", ".", ";",
    "UNION", "INTERSECT", "EXCEPT", "FULL",
};

// A static string, so text() can hand back a reference that stays valid for kinds whose payload is
// not a string.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

TokenKind TokenKind::make_symbol(std::string text) {
  TokenKind k(Symbol);
  k.payload = std::move(text);
  return k;
}

TokenKind TokenKind::make_global_variable(std::string text) {
  TokenKind k(GlobalVariable);
  k.payload = std::move(text);
  return k;
}

TokenKind TokenKind::make_string(std::string text) {
  TokenKind k(String);
  k.payload = std::move(text);
  return k;
}

TokenKind TokenKind::make_integer(std::int64_t number) {
  TokenKind k(Integer);
  k.payload = number;
  return k;
}

TokenKind TokenKind::make_float(double number) {
  TokenKind k(Float);
  k.payload = number;
  return k;
}

const std::string& TokenKind::text() const {
  if (const auto* s = std::get_if<std::string>(&payload)) return *s;
  return empty_text();
}

std::int64_t TokenKind::integer_value() const {
  if (const auto* n = std::get_if<std::int64_t>(&payload)) return *n;
  return 0;
}

double TokenKind::float_value() const {
  if (const auto* n = std::get_if<double>(&payload)) return *n;
  return 0.0;
}

// Appends to `sink` and never clears it: an integer payload of 42 adds `42`, and a keyword kind
// adds the table's entry for its value.
void TokenKind::display(std::string& sink) const {
  switch (value) {
    case Symbol:
    case GlobalVariable:
    case String:
      sink += text();
      return;
    case Integer:
      sink += std::to_string(integer_value());
      return;
    case Float:
      sink += lorvo::format_float(float_value());
      return;
    default:
      // The table is indexed by `value`, so its entries must stay in the same order as the kind
      // values.
      sink += kDisplay[value];
  }
}

std::string TokenKind::display() const {
  std::string out;
  display(out);
  return out;
}

// Builds a TokenKind without calling a make_ function, so it fits the fixed-text kinds; a payload
// kind shows only what its unset payload gives.
std::string display(TokenKind::Value value) { return TokenKind(value).display(); }

std::ostream& operator<<(std::ostream& out, const TokenKind& kind) { return out << kind.display(); }

std::ostream& operator<<(std::ostream& out, TokenKind::Value value) {
  return out << display(value);
}

}  // namespace lorvo::parser
