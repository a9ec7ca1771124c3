// IN looks its value up in a set of the list's members, built once per query where
// every member is the same on every row, and otherwise compares with each member in
// turn. Both answer alike, as SQL does: true for equality with one member, else Null
// (unknown) when the value or a member is Null, else false; and a member that fails
// fails only the rows that reach it.
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_evaluator.h"

namespace lorvo::engine::testing {
namespace {

std::size_t same_calls = 0;

// Answers its argument, as a value of any type, so that lists mix kinds.
core::ValuePtr fixture_same(core::ValueList& args) {
  ++same_calls;
  return args.empty() ? N() : args[0]->clone_box();
}

class MembershipTest : public EngineTest {
 protected:
  MembershipTest() {
    using namespace ast;
    same_calls = 0;
    env.std_functions["same"] = fixture_same;
    env.std_signatures["same"] = core::Signature(make_type_list(make_any_type()), make_any_type());
    // The same function declared as one that may answer differently on each call: a
    // list of its calls is compared member by member on every row.
    env.std_functions["shifting"] = fixture_same;
    env.std_signatures["shifting"] =
        core::varying(core::Signature(make_type_list(make_any_type()), make_any_type()));
  }

  std::string value(const std::string& expression) { return table("SELECT " + expression + " AS v"); }
};

TEST_F(MembershipTest, NullsAndNotIn) {
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"NULL IN (NULL)", "Null"},
      {"same(NULL) IN (same(1), same(NULL))", "Null"},
      {"same(NULL) IN (same(1), same(2))", "Null"},
      {"same(1) IN (same(NULL), same(1))", "true"},
      {"same(2) IN (same(NULL), same(1))", "Null"},
      {"same(NULL) NOT IN (same(1), same(NULL))", "Null"},
      {"same(NULL) NOT IN (same(1), same(2))", "Null"},
      {"same(2) NOT IN (same(NULL), same(1))", "Null"},
      {"same(1) NOT IN (same(NULL), same(1))", "false"},
      {"shifting(2) NOT IN (shifting(NULL), shifting(1))", "Null"},
      {"shifting(NULL) IN (shifting(1))", "Null"},
      {"'b' IN ('a', 'B')", "false"},
      {"'b' NOT IN ('a', 'b')", "false"},
      {"3 IN (1 + 2)", "true"},
      {"4 IN (twice(2), 5)", "true"},
      {"1 IN (1, 1 / 0)", "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value(c.expression), std::string("v\n") + c.expected + "\n") << c.expression;
  }
  // A member that fails is met by every value it does not match first.
  EXPECT_EQ(error("SELECT 2 IN (1, 1 / 0) AS v"), "Can't perform `/` operator with 0 value");
  EXPECT_EQ(error("SELECT label FROM nums WHERE n IN (3, 1 / 0)"), "Can't perform `/` operator with 0 value");
}

TEST_F(MembershipTest, OverRows) {
  EXPECT_EQ(table("SELECT label, same(n) IN (same(1), same(3), same(NULL)) AS m, n NOT IN (2, 3) AS o FROM nums"),
            "label|m|o\nc|true|false\nn|Null|Null\na|true|true\nb|Null|false\n");
  EXPECT_EQ(table("SELECT label FROM nums WHERE label IN ('a', 'b', 'zz')"), "label\na\nb\n");
  // A list that reads a column is compared member by member.
  EXPECT_EQ(table("SELECT label FROM nums WHERE 3 IN (n, twice(n))"), "label\nc\n");
}

// Values of mixed kinds against lists of mixed kinds: the set (members the same on
// every row) answers as the member-by-member comparison (members that may vary).
TEST_F(MembershipTest, SetAnswersAsComparingEachMember) {
  const std::vector<std::string> arguments = {"1", "1.0", "0", "0.0", "-0.0", "'1'", "''", "TRUE", "NULL", "2.5"};
  const std::vector<std::vector<std::string>> lists = {
      {"1.0", "'1'"}, {"1", "NULL"}, {"0.0", "TRUE"}, {"-0.0"}, {"'1'", "''", "2.5"}, {"FALSE", "0", "'0'"},
  };
  for (const auto& argument : arguments) {
    for (const auto& list : lists) {
      for (const char* in : {" IN (", " NOT IN ("}) {
        std::string constant = "same(" + argument + ")" + in;
        std::string varying = constant;
        for (std::size_t i = 0; i < list.size(); ++i) {
          constant += (i > 0 ? ", " : "") + ("same(" + list[i] + ")");
          if (i > 0) varying += ", ";
          varying += "shifting(";
          varying += list[i];
          varying += ')';
        }
        constant += ")";
        varying += ")";
        EXPECT_EQ(value(constant), value(varying)) << constant;
      }
    }
  }
}

TEST_F(MembershipTest, MembersAreEvaluatedOncePerQuery) {
  EXPECT_EQ(table("SELECT label, n IN (same(1), same(2)) AS m FROM nums"),
            "label|m\nc|false\nn|Null\na|true\nb|true\n");
  EXPECT_EQ(same_calls, 2u);
  // Members that may vary are evaluated on each row until one matches: 2 + 2 + 1 + 2.
  same_calls = 0;
  EXPECT_EQ(table("SELECT label, n IN (shifting(1), shifting(2)) AS m FROM nums"),
            "label|m\nc|false\nn|Null\na|true\nb|true\n");
  EXPECT_EQ(same_calls, 7u);
  // Sets are kept by the IN node, and a later query's tree may take an earlier one's
  // addresses: none outlives the query that built it.
  EXPECT_TRUE(env.constant_lists.empty());
  auto results = run("SELECT 'a' IN ('a') AS v; SELECT 'a' IN ('b') AS v");
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ(render((*results)[0].as<SelectedValuesResult>().table), "v\ntrue\n");
  EXPECT_EQ(render((*results)[1].as<SelectedValuesResult>().table), "v\nfalse\n");
}

// `x IN (SELECT ...)` looks `x` up in the subquery's values as in a list of constants.
TEST_F(MembershipTest, SubqueryValues) {
  const auto argument_of = [](core::ValuePtr v) -> ast::ExprPtr {
    if (const auto* i = v->as_if<core::IntValue>()) {
      return std::make_unique<ast::NumberExpr>(ast::Number::make_int(i->value));
    }
    if (const auto* f = v->as_if<core::FloatValue>()) {
      return std::make_unique<ast::NumberExpr>(ast::Number::make_float(f->value));
    }
    if (const auto* t = v->as_if<core::TextValue>()) return std::make_unique<ast::StringExpr>(t->value);
    return std::make_unique<ast::NullExpr>();
  };
  const auto answer = [](core::ValueList values) {
    core::SubqueryAnswer out;
    out.has_rows = !values.empty();
    out.values = std::move(values);
    return out;
  };
  const std::vector<std::string> no_titles;
  const core::Row no_row;
  std::vector<core::ValueList> lists;
  lists.push_back(values(I(1), N(), T("a")));
  lists.push_back(values(F(2.5), T("")));
  lists.emplace_back();
  const core::ValueList probes = values(I(1), N(), T("a"), T(""), F(2.5), I(2), F(1.0));
  for (const bool negated : {false, true}) {
    for (const auto& listed : lists) {
      env.subquery_answers.clear();
      env.subquery_answers.emplace(nullptr, answer(core::clone_values(listed)));
      for (const auto& probe : probes) {
        // A Float also matches the Int it equals.
        bool found = false;
        bool listed_null = false;
        for (const auto& v : listed) {
          const auto* f = probe->as_if<core::FloatValue>();
          const auto* i = v->as_if<core::IntValue>();
          found = found || probe->equals(*v) || (f && i && f->value == static_cast<double>(i->value));
          listed_null = listed_null || v->is(core::ValueKind::Null);
        }
        const bool unknown = !listed.empty() && (probe->is(core::ValueKind::Null) || (!found && listed_null));
        const ast::SubqueryExpr node(nullptr, ast::SubqueryForm::In, argument_of(probe->clone_box()), negated,
                                     ast::make_boolean_type());
        auto result = evaluate_expression(env, node, no_titles, no_row);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ((*result)->literal(), unknown ? "Null" : (found != negated) ? "true" : "false")
            << probe->literal() << (negated ? " NOT IN " : " IN ") << listed.size() << " values";
      }
    }
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
