#include <gtest/gtest.h>

#include <string>

#include "lorvo/ast/expr.h"
#include "lorvo/ast/format_checker.h"
#include "lorvo/ast/types.h"

namespace lorvo::ast {
namespace {

TEST(FormatChecker, Dates) {
  struct Case {
    const char* text;
    bool valid;
  };
  Case cases[] = {
      {"2024-05-17", true},
      {"2024-02-31", true},   // month lengths are not checked
      {"+202-01-01", true},   // a leading plus is part of a field
      {"20-01-0001", true},   // piece lengths are free within 10 bytes
      {"2024-13-01", false},
      {"2024-00-10", false},
      {"0000-01-01", false},
      {"2024-01-32", false},
      {"2024-01-00", false},
      {"2024-1-1", false},    // 8 bytes
      {"2024/01/01", false},  // one piece
      {"-024-01-01", false},  // empty year piece
      {"2024-01--1", false},  // four pieces
      {"2024-+1-01", true},
      {"2024-0a-01", false},
      {"2024 01 01", false},
      {"", false},
      {"99999999-1", false},  // two pieces
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_date_format(c.text), c.valid) << c.text;
}

TEST(FormatChecker, Times) {
  struct Case {
    const char* text;
    bool valid;
  };
  Case cases[] = {
      {"00:00:00", true},
      {"13:45:07", true},
      {"13:45:07.250", true},
      {"23:59:59.999", true},
      {"24:00:00", false},
      {"12:60:00", false},
      {"12:00:60", false},
      {"12:00:00.1000", false},  // 13 bytes
      {"12:00:0.1000", false},   // fraction too large
      {"1:2:3", false},          // 5 bytes
      {"12:00:00.", false},      // empty fraction
      {"12:00:00:99", true},     // a fourth piece is ignored
      {"12:00:00:xx", true},
      {"1:02:03.4.5", true},     // sub-pieces after the first are ignored with three
      {"1:02:03.x.5", true},
      {"+1:00:00", true},
      {"-1:00:00", false},
      {"0012:0000", false},      // two pieces
      {"1:2:3:4:5:6", false},    // six pieces
      {"12:00: 0.5", false},
      {"12:00:00.+5", true},
      {"0000023:0:0", true},     // leading zeros
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_time_format(c.text), c.valid) << c.text;
}

// Only a text literal node is a candidate for an implicit cast; the literal's content
// decides. Other expressions of type Text never qualify.
TEST(ImplicitCast, TextLiteralsByTargetKind) {
  struct Case {
    TypePtr target;
    const char* text;
    bool accepted;
  };
  Case cases[] = {
      {make_boolean_type(), "yes", true},
      {make_boolean_type(), "on", true},
      {make_boolean_type(), "t", true},
      {make_boolean_type(), "0", true},
      {make_boolean_type(), "false", true},
      {make_boolean_type(), "off", true},
      {make_boolean_type(), "YES", false},
      {make_boolean_type(), "True", false},
      {make_boolean_type(), " yes", false},
      {make_boolean_type(), "2", false},
      {make_boolean_type(), "", false},
      {make_date_type(), "2024-02-31", true},
      {make_date_type(), "2024-13-01", false},
      {make_date_type(), "2024-01-01 10:00:00", false},
      {make_time_type(), "23:59:59.999", true},
      {make_time_type(), "24:00:00", false},
      {make_date_time_type(), "2024-05-17 13:45:07", true},
      {make_date_time_type(), "2024-05-17 13:45:07.250", true},       // 23 bytes
      {make_date_time_type(), "2024-05-17 13:45:07.2500", false},     // 24 bytes
      {make_date_time_type(), "2024-05-17T13:45:07.250", false},      // one word
      {make_date_time_type(), "2024-05-17\t13:45:07", true},
      {make_date_time_type(), "2024-05-17   13:45:07", true},         // a run of white space
      {make_date_time_type(), " 2024-05-17 13:45:07", true},          // leading white space ignored
      {make_date_time_type(), "2024-05-17\xE3\x80\x80" "13:45:07", true},  // U+3000 is white space
      {make_date_time_type(), "2024-05-17 13:45:07 1", false},        // three words
      {make_date_time_type(), "2024-13-17 13:45:07", false},
      {make_date_time_type(), "2024-05-17 25:45:07", false},
      {make_date_time_type(), "2024-05-17", true},                    // a day stands for its midnight
      {make_int_type(), "1", false},
      {make_text_type(), "abc", false},
      {make_interval_type(), "1 day", false},
      {make_any_type(), "x", false},
  };
  for (const auto& c : cases) {
    StringExpr literal(c.text);
    EXPECT_EQ(c.target->has_implicit_cast_from(literal), c.accepted) << c.target->literal() << " <- '" << c.text << "'";
  }
}

TEST(ImplicitCast, NonLiteralTextNeverQualifies) {
  SymbolExpr column("yes", make_text_type(), SymbolFlag::None);
  ColumnExpr parenthesised(std::make_unique<StringExpr>("yes"));
  CallExpr call("lower", make_expr_list(std::make_unique<StringExpr>("2024-01-01")), make_text_type());
  for (const Expr* e : {static_cast<const Expr*>(&column), static_cast<const Expr*>(&parenthesised),
                        static_cast<const Expr*>(&call)}) {
    EXPECT_FALSE(BooleanType().has_implicit_cast_from(*e));
    EXPECT_FALSE(DateType().has_implicit_cast_from(*e));
  }
}

}  // namespace
}  // namespace lorvo::ast
