#include "lorvo/engine/engine_ordering.h"

#include <algorithm>
#include <deque>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "lorvo/core/values.h"
#include "lorvo/engine/engine_evaluator.h"

namespace lorvo::engine {

namespace {

// One cached ordering value. Integers, the most common keys, carry their payload so
// that comparing two of them reads no value behind a pointer.
struct SortKey {
  const core::Value* value = nullptr;  // may be null for an integer, which carries its payload
  std::int64_t integer = 0;
  bool is_set = false;  // false: a literal argument, which orders nothing
  bool is_integer = false;
  bool is_null = false;
};

// Less, Greater, or nothing when the argument does not decide (equal, both Null, or
// no ordering between the values).
std::optional<bool> compare_keys(const SortKey& a, const SortKey& b, parser::SortingOrder order,
                                 parser::NullsOrderPolicy nulls) {
  if (!a.is_set || !b.is_set) return std::nullopt;
  if (a.is_null && b.is_null) return std::nullopt;
  if (a.is_null) return nulls == parser::NullsOrderPolicy::NullsFirst;
  if (b.is_null) return nulls == parser::NullsOrderPolicy::NullsLast;
  core::Ordering ordering;
  if (a.is_integer && b.is_integer) {
    ordering = a.integer < b.integer   ? core::Ordering::Less
               : a.integer > b.integer ? core::Ordering::Greater
                                       : core::Ordering::Equal;
  } else {
    const core::IntValue a_integer(a.integer), b_integer(b.integer);
    const core::Value& left = a.value ? *a.value : a_integer;
    ordering = left.compare(b.value ? *b.value : b_integer);
  }
  const bool descending = order == parser::SortingOrder::Descending;
  if (ordering == core::Ordering::Less) return !descending;
  if (ordering == core::Ordering::Greater) return descending;
  return std::nullopt;
}

SortKey make_key(const core::Value* value) {
  SortKey key;
  key.value = value;
  if (!value) return key;
  key.is_set = true;
  key.is_null = value->is(core::ValueKind::Null);
  if (const auto* integer = value->as_if<core::IntValue>()) {
    key.is_integer = true;
    key.integer = integer->value;
  }
  return key;
}

parser::SortingOrder order_of(const parser::OrderByStatement& statement, std::size_t i) {
  return i < statement.sorting_orders.size() ? statement.sorting_orders[i] : parser::SortingOrder::Ascending;
}

parser::NullsOrderPolicy nulls_of(const parser::OrderByStatement& statement, std::size_t i) {
  if (i < statement.nulls_order_policies.size()) return statement.nulls_order_policies[i];
  return order_of(statement, i) == parser::SortingOrder::Descending ? parser::NullsOrderPolicy::NullsFirst
                                                                    : parser::NullsOrderPolicy::NullsLast;
}

bool keys_before(const parser::OrderByStatement& statement, const SortKey* a, const SortKey* b) {
  for (std::size_t i = 0; i < statement.arguments.size(); ++i) {
    if (auto decided = compare_keys(a[i], b[i], order_of(statement, i), nulls_of(statement, i))) return *decided;
  }
  return false;
}

}  // namespace

bool compare_rows(const parser::OrderByStatement& statement, const core::Value* const* a,
                  const core::Value* const* b) {
  for (std::size_t i = 0; i < statement.arguments.size(); ++i) {
    if (auto decided = compare_keys(make_key(a[i]), make_key(b[i]), order_of(statement, i), nulls_of(statement, i))) {
      return *decided;
    }
  }
  return false;
}

namespace {

// A bottom-up merge sort over row indices. It is stable and stays within bounds for
// any predicate, including the inconsistent one that unorderable keys produce; a
// library sort is only defined for a strict weak order.
template <typename Less>
void stable_merge_sort(std::vector<std::size_t>& order, Less less) {
  const std::size_t n = order.size();
  std::vector<std::size_t> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      // Take from the right run only when it is strictly before the left: equal keys
      // keep their order.
      while (i < mid && j < hi) buffer[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    order.swap(buffer);
  }
}

}  // namespace

Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index) {
  if (group_index >= table.groups.size()) return {};
  auto& rows = table.groups[group_index].rows;
  if (rows.empty()) return {};

  const std::size_t width = statement.arguments.size();
  std::vector<bool> literal(width);
  std::vector<bool> column(width);
  std::vector<std::size_t> column_position(width);
  for (std::size_t a = 0; a < width; ++a) {
    literal[a] = is_literal_expression(*statement.arguments[a]);
    // A plain column's value is used in place instead of a copy.
    if (const auto* symbol = statement.arguments[a]->as_if<ast::SymbolExpr>()) {
      if (auto position = find_title(table.titles, symbol->value)) {
        column[a] = true;
        column_position[a] = *position;
      }
    }
  }

  // Keeps alive what the keys point at: computed values and cells built from
  // compact rows, except integers, whose keys carry them. A deque, as the keys
  // point into its elements.
  std::deque<core::CellRef> held;
  std::vector<SortKey> keys(rows.size() * width);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t a = 0; a < width; ++a) {
      if (literal[a]) continue;
      core::CellRef cell;
      if (column[a] && rows[r].has(column_position[a])) {
        cell = rows[r].at(column_position[a]);
      } else {
        auto value = evaluate_expression(env, *statement.arguments[a], table.titles, rows[r]);
        if (!value) return make_error(std::move(value.error()));
        cell = core::CellRef(std::move(*value));
      }
      SortKey& key = keys[r * width + a];
      key = make_key(cell.get());
      if (key.is_integer) {
        key.value = nullptr;
      } else {
        held.push_back(std::move(cell));
        key.value = held.back().get();
      }
    }
  }
  if (rows.size() < 2) return {};

  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_merge_sort(order, [&](std::size_t a, std::size_t b) {
    return keys_before(statement, keys.data() + a * width, keys.data() + b * width);
  });

  std::vector<core::Row> sorted;
  sorted.reserve(rows.size());
  for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
  rows = std::move(sorted);
  return {};
}

}  // namespace lorvo::engine
