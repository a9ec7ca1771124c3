#include "lorvo/engine/engine_join.h"

#include <algorithm>
#include <utility>

#include "lorvo/core/values.h"
#include "lorvo/engine/engine_evaluator.h"
#include "lorvo/format_message.h"

namespace lorvo::engine {

namespace {

// The layout of every join result: left hidden, right hidden, left visible, right
// visible.
template <typename T, typename Left, typename Right, typename Copy>
std::vector<T> interleave(Left& left, std::size_t left_hidden, Right& right, std::size_t right_hidden, Copy copy) {
  std::vector<T> out;
  out.reserve(left.size() + right.size());
  const std::size_t lh = std::min(left_hidden, left.size());
  const std::size_t rh = std::min(right_hidden, right.size());
  for (std::size_t i = 0; i < lh; ++i) out.push_back(copy(left[i]));
  for (std::size_t i = 0; i < rh; ++i) out.push_back(copy(right[i]));
  for (std::size_t i = lh; i < left.size(); ++i) out.push_back(copy(left[i]));
  for (std::size_t i = rh; i < right.size(); ++i) out.push_back(copy(right[i]));
  return out;
}

// A copy of the row's values, an empty slot reading as Null.
core::ValueList values_of(const core::Row& row) {
  core::ValueList out = row.clone_values();
  for (auto& v : out) {
    if (!v) v = std::make_unique<core::NullValue>();
  }
  return out;
}

core::ValueList nulls(std::size_t count) {
  core::ValueList out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::make_unique<core::NullValue>());
  return out;
}

core::Row combine(const core::ValueList& left, std::size_t left_hidden, const core::ValueList& right,
                  std::size_t right_hidden) {
  return core::Row(interleave<core::ValuePtr>(left, left_hidden, right, right_hidden,
                                              [](const core::ValuePtr& v) { return v->clone_box(); }));
}

}  // namespace

Result<JoinedRows> execute_joins(core::Environment& env, const std::vector<parser::Join>& joins,
                                 const std::function<FetchedTable*(const std::string&)>& find_table) {
  JoinedRows current;
  for (const auto& join : joins) {
    std::vector<std::string> left_titles;
    std::size_t left_hidden = 0;
    const std::vector<core::Row>* left_rows = nullptr;
    std::string right_name;
    if (const auto* first = join.operand.as_if<parser::OuterAndInnerJoinOperand>()) {
      FetchedTable* left = find_table(first->left);
      if (!left) return make_error(format_message("Unknown table `{}`", first->left));
      left_titles = left->titles;
      left_hidden = left->hidden_count;
      left_rows = &left->rows;
      right_name = first->right;
    } else {
      left_titles = current.titles;
      left_hidden = current.hidden_count;
      left_rows = &current.rows;
      right_name = join.operand.as<parser::InnerJoinOperand>().table;
    }
    FetchedTable* right = find_table(right_name);
    if (!right) return make_error(format_message("Unknown table `{}`", right_name));
    const std::size_t right_hidden = right->hidden_count;

    JoinedRows next;
    next.titles = interleave<std::string>(left_titles, left_hidden, right->titles, right_hidden,
                             [](const std::string& s) { return s; });
    next.hidden_count = std::min(left_hidden, left_titles.size()) + std::min(right_hidden, right->titles.size());

    const bool keep_left = join.kind == parser::JoinKind::Left;
    const bool keep_right = join.kind == parser::JoinKind::Right;
    std::vector<char> right_matched(right->rows.size(), 0);
    // Each row's values are read out once, not once per pair; a row that joins
    // nothing takes its list as it is.
    std::vector<core::ValueList> right_values;
    right_values.reserve(right->rows.size());
    for (const auto& right_row : right->rows) right_values.push_back(values_of(right_row));
    for (const auto& left_row : *left_rows) {
      bool matched = false;
      core::ValueList left_values = values_of(left_row);
      for (std::size_t r = 0; r < right->rows.size(); ++r) {
        core::Row row = combine(left_values, left_hidden, right_values[r], right_hidden);
        if (join.predicate) {
          auto value = evaluate_expression(env, *join.predicate, next.titles, row);
          if (!value) return make_error(std::move(value.error()));
          const auto* flag = (*value)->as_if<core::BooleanValue>();
          if (!flag || !flag->value) continue;
        }
        matched = true;
        right_matched[r] = 1;
        next.rows.push_back(std::move(row));
      }
      if (keep_left && !matched) {
        auto padding = nulls(right->titles.size());
        next.rows.emplace_back(interleave<core::ValuePtr>(left_values, left_hidden, padding, right_hidden,
                                                          [](core::ValuePtr& v) { return std::move(v); }));
      }
    }
    if (keep_right) {
      for (std::size_t r = 0; r < right->rows.size(); ++r) {
        if (right_matched[r]) continue;
        auto padding = nulls(left_titles.size());
        next.rows.emplace_back(interleave<core::ValuePtr>(padding, left_hidden, right_values[r], right_hidden,
                                                          [](core::ValuePtr& v) { return std::move(v); }));
      }
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace lorvo::engine
