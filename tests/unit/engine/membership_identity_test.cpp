// IN pairs its argument with a member as grouping, DISTINCT and joins pair values: by the
// one rule of which values are one value. Each case is answered three ways, which must
// agree: a set of members that are the same on every row, members compared one by one,
// and the values a subquery answered.
#include <limits>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_evaluator.h"

namespace lorvo::engine::testing {
namespace {

// The values a case names by number: numbers of both kinds that are and are not one
// value, a Text that spells a number, Null, NaN and arrays.
core::ValueList fixture_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int64_t big = std::int64_t{1} << 53;
  core::ValueList out;
  out.push_back(I(1));                                  // 0
  out.push_back(F(1.0));                                // 1
  out.push_back(F(-0.0));                               // 2
  out.push_back(I(0));                                  // 3
  out.push_back(T("1"));                                // 4
  out.push_back(N());                                   // 5
  out.push_back(F(nan));                                // 6
  out.push_back(I(big + 1));                            // 7
  out.push_back(F(static_cast<double>(big)));           // 8
  out.push_back(std::make_unique<core::ArrayValue>(values(I(1)), ast::make_int_type()));      // 9
  out.push_back(std::make_unique<core::ArrayValue>(values(F(1.0)), ast::make_float_type()));  // 10
  out.push_back(std::make_unique<core::ArrayValue>(values(F(nan)), ast::make_float_type()));  // 11
  out.push_back(T("a"));                                // 12
  out.push_back(T("A"));                                // 13
  out.push_back(I(2));                                  // 14
  return out;
}

core::ValuePtr fixture_pick(core::ValueList& args) {
  static const core::ValueList picked = fixture_values();
  const auto* n = args.empty() ? nullptr : args[0]->as_if<core::IntValue>();
  if (n == nullptr || n->value < 0 || static_cast<std::size_t>(n->value) >= picked.size()) return N();
  return picked[static_cast<std::size_t>(n->value)]->clone_box();
}

class MembershipIdentityTest : public EngineTest {
 protected:
  MembershipIdentityTest() {
    using namespace ast;
    env.std_functions["pick"] = fixture_pick;
    env.std_signatures["pick"] = core::Signature(make_type_list(make_int_type()), make_any_type());
    // The same values from a function that may answer differently on each call: its
    // members are compared one by one on every row.
    env.std_functions["pick_each"] = fixture_pick;
    env.std_signatures["pick_each"] = core::varying(core::Signature(make_type_list(make_int_type()), make_any_type()));
  }

  std::string listed(const char* function, int argument, const std::vector<int>& members, bool negated) {
    std::string query = "SELECT pick(" + std::to_string(argument) + (negated ? ") NOT IN (" : ") IN (");
    for (std::size_t i = 0; i < members.size(); ++i) {
      query += (i > 0 ? ", " : "") + std::string(function) + "(" + std::to_string(members[i]) + ")";
    }
    query += ") AS v";
    const std::string answer = table(query);
    if (answer.starts_with("v\n") && answer.ends_with('\n')) return answer.substr(2, answer.size() - 3);
    return answer;
  }

  std::string answered(int argument, const std::vector<int>& members, bool negated) {
    const core::ValueList all = fixture_values();
    core::SubqueryAnswer answer;
    for (const int m : members) answer.values.push_back(all[static_cast<std::size_t>(m)]->clone_box());
    answer.has_rows = !members.empty();
    env.subquery_answers.clear();
    env.subquery_answers.emplace(nullptr, std::move(answer));
    ast::ExprList arguments;
    arguments.push_back(std::make_unique<ast::NumberExpr>(ast::Number::make_int(argument)));
    const ast::SubqueryExpr node(nullptr, ast::SubqueryForm::In,
                                 std::make_unique<ast::CallExpr>("pick", std::move(arguments), ast::make_any_type()),
                                 negated, ast::make_boolean_type());
    auto result = evaluate_expression(env, node, {}, core::Row());
    env.subquery_answers.clear();
    if (!result) return "error: " + result.error();
    return (*result)->literal();
  }
};

TEST_F(MembershipIdentityTest, EveryWayAnswersByTheOneIdentity) {
  const struct {
    int argument;
    std::vector<int> members;
    const char* expected;  // for IN; NOT IN answers the opposite, and Null alike
  } cases[] = {
      {0, {1}, "true"},           // Int 1 among Float 1.0
      {1, {0}, "true"},           // Float 1.0 among Int 1
      {2, {3}, "true"},           // -0.0 among 0
      {3, {2}, "true"},           // 0 among -0.0
      {0, {4}, "false"},          // Int 1 is not the Text '1'
      {4, {0, 1}, "false"},       // nor the other way round
      {7, {8}, "false"},          // 2^53 + 1 is not the Float 2^53 nearest to it
      {8, {7}, "false"},
      {6, {6}, "false"},          // NaN matches nothing, itself included
      {6, {6, 5}, "Null"},        // ... so a Null member leaves it unknown
      {0, {6}, "false"},          // a NaN member matches nothing
      {9, {10}, "true"},          // [1] and [1.0]: arrays of one value each
      {11, {11}, "true"},         // arrays are one value when their elements are, NaN too
      {9, {11, 12}, "false"},
      {12, {13}, "false"},        // texts by their bytes
      {5, {0, 1}, "Null"},        // a Null argument is unknown
      {5, {5}, "Null"},
      {14, {0, 5}, "Null"},       // no match beside a Null member is unknown
      {0, {5, 1}, "true"},        // a match wins over a Null member
      {14, {0, 1, 3, 4, 12}, "false"},
  };
  for (const auto& c : cases) {
    for (const bool negated : {false, true}) {
      std::string expected = c.expected;
      if (negated && expected != "Null") expected = expected == "true" ? "false" : "true";
      std::string label = std::to_string(c.argument) + (negated ? " NOT IN" : " IN");
      for (const int m : c.members) label += " " + std::to_string(m);
      EXPECT_EQ(listed("pick", c.argument, c.members, negated), expected) << "set: " << label;
      EXPECT_EQ(listed("pick_each", c.argument, c.members, negated), expected) << "scan: " << label;
      EXPECT_EQ(answered(c.argument, c.members, negated), expected) << "subquery: " << label;
    }
  }
}

}  // namespace
}  // namespace lorvo::engine::testing
