#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

using JoinTest = EngineTest;

TEST_F(JoinTest, WithoutOnEveryPairLeftRowsOuter) {
  const std::string pairs =
      "country|pet\nfr|rex\nfr|tom\nfr|kit\nit|rex\nit|tom\nit|kit\nno|rex\nno|tom\nno|kit\n";
  EXPECT_EQ(table("SELECT country, pet FROM cities CROSS JOIN pets"), pairs);
  EXPECT_EQ(table("SELECT country, pet FROM cities JOIN pets"), pairs);
}

TEST_F(JoinTest, InnerJoinKeepsPairsWhoseOnIsTrue) {
  const std::string matched = "name|pet\nann|tom\nbob|rex\nann|tom\n";
  EXPECT_EQ(table("SELECT name, pet FROM people JOIN pets ON name = owner"), matched);
  EXPECT_EQ(table("SELECT name, pet FROM people INNER JOIN pets ON name = owner"), matched);
}

// Null and false conditions drop the pair alike.
TEST_F(JoinTest, OnThatIsNullDropsThePair) {
  EXPECT_EQ(table("SELECT label, pet FROM nums JOIN pets ON ok"),
            "label|pet\nc|rex\nc|tom\nc|kit\nb|rex\nb|tom\nb|kit\n");
}

TEST_F(JoinTest, LeftJoinKeepsUnmatchedLeftRowsPaddedWithNull) {
  EXPECT_EQ(table("SELECT name, pet FROM people LEFT JOIN pets ON name = owner"),
            "name|pet\nann|tom\nbob|rex\ncid|Null\nann|tom\ndan|Null\n");
}

TEST_F(JoinTest, RightJoinKeepsUnmatchedRightRowsAfterTheMatches) {
  EXPECT_EQ(table("SELECT name, pet FROM people RIGHT JOIN pets ON name = owner"),
            "name|pet\nann|tom\nbob|rex\nann|tom\nNull|kit\n");
}

TEST_F(JoinTest, EmptySide) {
  EXPECT_EQ(table("SELECT name, void_col FROM people JOIN nothing"), "name|void_col\n");
  EXPECT_EQ(table("SELECT void_col, pet FROM nothing CROSS JOIN pets"), "void_col|pet\n");
  // The outer side survives an empty partner.
  EXPECT_EQ(table("SELECT pet, void_col FROM pets LEFT JOIN nothing ON void_col = 1"),
            "pet|void_col\nrex|Null\ntom|Null\nkit|Null\n");
  EXPECT_EQ(table("SELECT void_col, pet FROM nothing RIGHT JOIN pets ON void_col = 1"),
            "void_col|pet\nNull|rex\nNull|tom\nNull|kit\n");
  EXPECT_EQ(table("SELECT pet, void_col FROM pets RIGHT JOIN nothing ON void_col = 1"), "pet|void_col\n");
}

// Every table has a hidden column, so the second ON only finds `city` and
// `city_name` when its titles follow the combined row's layout.
TEST_F(JoinTest, ThreeTablesWithHiddenColumns) {
  EXPECT_EQ(table("SELECT name, pet, country FROM people JOIN pets ON name = owner "
                  "JOIN cities ON city = city_name"),
            "name|pet|country\nann|tom|fr\nbob|rex|it\nann|tom|fr\n");
  EXPECT_EQ(table("SELECT name, pet, country FROM people LEFT JOIN pets ON name = owner "
                  "LEFT JOIN cities ON name = 'bob' AND city_name = 'rome'"),
            "name|pet|country\nann|tom|Null\nbob|rex|it\ncid|Null|Null\nann|tom|Null\ndan|Null|Null\n");
}

TEST_F(JoinTest, ErrorInOnEndsTheQuery) {
  EXPECT_EQ(error("SELECT name, pet FROM people JOIN pets ON score > 5"), "Unsupported operator for this type");
}

}  // namespace
}  // namespace lorvo::engine::testing
