#include "engine_ordering.h"

#include <algorithm>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvo/cancellation.h"
#include "lorvo/core/values.h"
#include "engine_evaluator.h"

namespace lorvo::engine {

namespace {

using SortKey = OrderKey;

template <typename T>
core::Ordering three_way(const T& a, const T& b) {
  const std::partial_ordering order = a <=> b;
  if (order < 0) return core::Ordering::Less;
  if (order > 0) return core::Ordering::Greater;
  if (order == 0) return core::Ordering::Equal;
  return core::Ordering::None;  // a NaN on either side
}

// What `Value::compare` answers for the two keys' values: the payloads' own order,
// so NaN is unordered and -0.0 equals 0.0, and texts compare as unsigned bytes. Two
// values of different kinds have no order, as no kind orders itself against another.
core::Ordering compare_payloads(const SortKey& a, const SortKey& b) {
  using Tag = SortKey::Tag;
  if (a.kind != b.kind || a.tag != b.tag) return core::Ordering::None;
  switch (a.tag) {
    case Tag::Integer: return three_way(a.integer, b.integer);
    case Tag::Real: return three_way(a.real, b.real);
    case Tag::Bytes: return three_way(std::string_view(a.bytes, a.size), std::string_view(b.bytes, b.size));
    case Tag::Other: return a.value->compare(*b.value);
    default: return core::Ordering::None;
  }
}

// Less, Greater, or nothing when the argument does not decide (equal, both Null, or
// no ordering between the values).
std::optional<bool> compare_keys(const SortKey& a, const SortKey& b, parser::SortingOrder order,
                                 parser::NullsOrderPolicy nulls) {
  using Tag = SortKey::Tag;
  if (a.tag == Tag::Unset || b.tag == Tag::Unset) return std::nullopt;
  if (a.tag == Tag::Null && b.tag == Tag::Null) return std::nullopt;
  if (a.tag == Tag::Null) return nulls == parser::NullsOrderPolicy::NullsFirst;
  if (b.tag == Tag::Null) return nulls == parser::NullsOrderPolicy::NullsLast;
  const core::Ordering ordering = compare_payloads(a, b);
  const bool descending = order == parser::SortingOrder::Descending;
  if (ordering == core::Ordering::Less) return !descending;
  if (ordering == core::Ordering::Greater) return descending;
  return std::nullopt;
}

SortKey make_key(const core::ScalarPayload& payload) { return OrderKey::of(payload); }

// The key of `value`, which must outlive the key.
SortKey make_key(const core::Value& value) { return OrderKey::of(value); }

parser::SortingOrder order_of(const parser::OrderByStatement& statement, std::size_t i) {
  return i < statement.sorting_orders.size() ? statement.sorting_orders[i] : parser::SortingOrder::Ascending;
}

parser::NullsOrderPolicy nulls_of(const parser::OrderByStatement& statement, std::size_t i) {
  if (i < statement.nulls_order_policies.size()) return statement.nulls_order_policies[i];
  return order_of(statement, i) == parser::SortingOrder::Descending ? parser::NullsOrderPolicy::NullsFirst
                                                                    : parser::NullsOrderPolicy::NullsLast;
}

// The direction and Null placement of every argument, read once per sort instead of
// once per comparison.
struct Direction {
  parser::SortingOrder order;
  parser::NullsOrderPolicy nulls;
};

std::vector<Direction> directions_of(const parser::OrderByStatement& statement) {
  std::vector<Direction> directions;
  directions.reserve(statement.arguments.size());
  for (std::size_t i = 0; i < statement.arguments.size(); ++i) {
    directions.push_back({order_of(statement, i), nulls_of(statement, i)});
  }
  return directions;
}

bool keys_before(const std::vector<Direction>& directions, const SortKey* a, const SortKey* b) {
  for (std::size_t i = 0; i < directions.size(); ++i) {
    if (auto decided = compare_keys(a[i], b[i], directions[i].order, directions[i].nulls)) return *decided;
  }
  return false;
}

}  // namespace

OrderKey OrderKey::of(const core::ScalarPayload& payload) {
  using Tag = OrderKey::Tag;
  OrderKey key;
  key.kind = payload.kind;
  switch (payload.kind) {
    case core::ValueKind::Null: key.tag = Tag::Null; break;
    case core::ValueKind::Float:
      key.tag = Tag::Real;
      key.real = payload.real;
      break;
    case core::ValueKind::Text:
    case core::ValueKind::Time:
      key.tag = Tag::Bytes;
      key.bytes = payload.bytes.data();
      key.size = payload.bytes.size();
      break;
    default:
      key.tag = Tag::Integer;
      key.integer = payload.integer;
      break;
  }
  return key;
}

OrderKey OrderKey::of(const core::Value& value) {
  if (auto payload = core::scalar_payload(value)) return of(*payload);
  OrderKey key;
  key.tag = OrderKey::Tag::Other;
  key.kind = value.kind();
  key.value = &value;
  return key;
}

bool compare_rows(const parser::OrderByStatement& statement, const core::Value* const* a,
                  const core::Value* const* b) {
  for (std::size_t i = 0; i < statement.arguments.size(); ++i) {
    // A null pointer is a literal argument, which orders nothing.
    const SortKey left = a[i] ? make_key(*a[i]) : SortKey();
    const SortKey right = b[i] ? make_key(*b[i]) : SortKey();
    if (auto decided = compare_keys(left, right, order_of(statement, i), nulls_of(statement, i))) {
      return *decided;
    }
  }
  return false;
}

namespace {


// A bottom-up merge sort over row indices. It is stable and stays within bounds for
// any predicate, including the inconsistent one that unorderable keys produce; a
// library sort is only defined for a strict weak order. A sort of millions of rows
// takes seconds, so a request to cancel is looked at every few thousand comparisons;
// the sort then answers false and `order` is left a permutation, unsorted.
template <typename Less>
bool stable_merge_sort(std::vector<std::size_t>& order, Less less) {
  constexpr std::size_t kComparisonsBetweenChecks = 4096;
  std::size_t until_check = kComparisonsBetweenChecks;
  const std::size_t n = order.size();
  std::vector<std::size_t> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      // Take from the right run only when it is strictly before the left: equal keys
      // keep their order.
      while (i < mid && j < hi) {
        if (--until_check == 0) {
          if (cancel_requested()) return false;
          until_check = kComparisonsBetweenChecks;
        }
        buffer[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
      }
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    order.swap(buffer);
  }
  return true;
}

// Whether the keys of every argument are of one kind that orders itself totally (no
// NaN, nothing compared through its value): then `before` is a strict weak order, and
// any correct selection of the first rows agrees with the merge sort's.
bool keys_totally_ordered(const std::vector<SortKey>& keys, std::size_t width) {
  using Tag = SortKey::Tag;
  for (std::size_t a = 0; a < width; ++a) {
    const SortKey* first = nullptr;
    for (std::size_t r = a; r < keys.size(); r += width) {
      const SortKey& key = keys[r];
      if (key.tag == Tag::Unset || key.tag == Tag::Null) continue;
      if (key.tag == Tag::Other || (key.tag == Tag::Real && key.real != key.real)) return false;
      if (first == nullptr) {
        first = &key;
      } else if (key.tag != first->tag || key.kind != first->kind) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

FirstRows::FirstRows(const parser::OrderByStatement& statement, std::size_t keep)
    : keep_(keep), kinds_(statement.arguments.size()) {
  for (const auto& direction : directions_of(statement)) directions_.push_back({direction.order, direction.nulls});
}

bool FirstRows::before(std::size_t slot, std::size_t other) const {
  const std::size_t width = directions_.size();
  const OrderKey* a = keys_.data() + slot * width;
  const OrderKey* b = keys_.data() + other * width;
  for (std::size_t i = 0; i < width; ++i) {
    if (auto decided = compare_keys(a[i], b[i], directions_[i].order, directions_[i].nulls)) return *decided;
  }
  return false;
}

// The sort's order made total: of two rows that tie, the one offered first.
bool FirstRows::first(std::size_t slot, std::size_t other) const {
  if (before(slot, other)) return true;
  return !before(other, slot) && numbers_[slot] < numbers_[other];
}

void FirstRows::note_kinds(const OrderKey* keys) {
  using Tag = OrderKey::Tag;
  for (std::size_t a = 0; a < kinds_.size(); ++a) {
    const OrderKey& key = keys[a];
    if (key.tag == Tag::Unset || key.tag == Tag::Null) continue;
    if (key.tag == Tag::Other || (key.tag == Tag::Real && key.real != key.real)) {
      totally_ordered_ = false;
      return;
    }
    if (kinds_[a].tag == Tag::Unset) {
      kinds_[a] = key;
    } else if (key.tag != kinds_[a].tag || key.kind != kinds_[a].kind) {
      totally_ordered_ = false;
      return;
    }
  }
}

std::optional<std::size_t> FirstRows::offer(const OrderKey* keys) {
  const std::size_t number = offered_++;
  // Once the keys do not order totally the kept rows are of no use: none is compared
  // any more, as the heap needs a consistent order.
  if (totally_ordered_) note_kinds(keys);
  if (!totally_ordered_ || keep_ == 0) return number;
  const std::size_t width = directions_.size();
  const auto last_on_top = [this](std::size_t a, std::size_t b) { return first(a, b); };
  if (numbers_.size() < keep_) {
    const std::size_t slot = numbers_.size();
    numbers_.push_back(number);
    keys_.insert(keys_.end(), keys, keys + width);
    heap_.push_back(slot);
    std::push_heap(heap_.begin(), heap_.end(), last_on_top);
    return std::nullopt;
  }
  // The offered row goes in a spare slot to be compared with the last kept row.
  const std::size_t spare = numbers_.size();
  numbers_.push_back(number);
  keys_.insert(keys_.end(), keys, keys + width);
  const std::size_t top = heap_.front();
  std::optional<std::size_t> dropped = number;
  if (first(spare, top)) {
    dropped = numbers_[top];
    std::pop_heap(heap_.begin(), heap_.end(), last_on_top);
    numbers_[top] = number;
    std::copy(keys, keys + width, keys_.begin() + static_cast<std::ptrdiff_t>(top * width));
    std::push_heap(heap_.begin(), heap_.end(), last_on_top);
  }
  numbers_.pop_back();
  keys_.resize(keys_.size() - width);
  return dropped;
}

std::vector<std::size_t> FirstRows::kept() const {
  std::vector<std::size_t> slots(numbers_.size());
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  std::sort(slots.begin(), slots.end(), [this](std::size_t a, std::size_t b) { return first(a, b); });
  std::vector<std::size_t> numbers;
  numbers.reserve(slots.size());
  for (std::size_t slot : slots) numbers.push_back(numbers_[slot]);
  return numbers;
}

namespace {
constexpr std::size_t kAllRows = SIZE_MAX;

Result<void> sort_group(core::Environment& env, const parser::OrderByStatement& statement, core::ResultTable& table,
                        std::size_t group_index, std::vector<bool>* ties_previous, std::size_t keep);
}  // namespace

Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index) {
  return sort_group(env, statement, table, group_index, nullptr, kAllRows);
}

Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::size_t keep) {
  return sort_group(env, statement, table, group_index, nullptr, keep);
}

Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::vector<bool>& ties_previous) {
  return sort_group(env, statement, table, group_index, &ties_previous, kAllRows);
}

namespace {

Result<void> sort_group(core::Environment& env, const parser::OrderByStatement& statement, core::ResultTable& table,
                        std::size_t group_index, std::vector<bool>* ties_previous, std::size_t keep) {
  if (ties_previous) ties_previous->clear();
  if (group_index >= table.groups.size()) return {};
  auto& rows = table.groups[group_index].rows;
  if (rows.empty()) return {};

  const std::size_t width = statement.arguments.size();
  std::vector<bool> literal(width);
  std::vector<bool> column(width);
  std::vector<std::size_t> column_position(width);
  std::vector<BoundExpr> bound;
  bound.reserve(width);
  for (std::size_t a = 0; a < width; ++a) {
    bound.push_back(bind_expression(env, *statement.arguments[a], table.titles));
    literal[a] = is_literal_expression(*statement.arguments[a]);
    // A plain column's value is used in place instead of a copy.
    if (const auto* symbol = statement.arguments[a]->as_if<ast::SymbolExpr>()) {
      if (auto position = find_title(table.titles, symbol->value)) {
        column[a] = true;
        column_position[a] = *position;
      }
    }
  }

  // Only the first rows are shown and every argument is read from the rows in place:
  // those rows are picked as the rows are read, holding no key of the others.
  if (keep < rows.size() && rows.size() >= 2 && !ties_previous) {
    bool in_place = true;
    for (std::size_t a = 0; a < width; ++a) in_place = in_place && (literal[a] || column[a]);
    if (in_place) {
      FirstRows first(statement, keep);
      std::vector<OrderKey> row_keys(width);
      // What the keys of a kept row point at outside the row: values built from its
      // compact cells. The elements stay where they are when a list moves.
      std::unordered_map<std::size_t, std::vector<core::CellRef>> built;
      std::vector<core::CellRef> building;
      for (std::size_t r = 0; r < rows.size() && in_place; ++r) {
        if (cancel_requested()) return make_error(std::string(kQueryCancelled));
        building.clear();
        building.reserve(width);
        for (std::size_t a = 0; a < width && in_place; ++a) {
          row_keys[a] = OrderKey();
          if (literal[a]) continue;
          // A row without the column evaluates the argument, which only the full sort does.
          in_place = rows[r].has(column_position[a]);
          if (!in_place) break;
          if (auto payload = rows[r].payload(column_position[a])) {
            row_keys[a] = OrderKey::of(*payload);
          } else {
            building.push_back(rows[r].at(column_position[a]));
            row_keys[a] = OrderKey::of(*building.back());
          }
        }
        if (!in_place) break;
        const std::optional<std::size_t> dropped = first.offer(row_keys.data());
        if (!first.totally_ordered()) break;
        if (dropped != r && !building.empty()) built.emplace(r, std::move(building));
        building = std::vector<core::CellRef>();
        if (dropped && *dropped != r) built.erase(*dropped);
      }
      if (in_place && first.totally_ordered()) {
        std::vector<core::Row> kept;
        const std::vector<std::size_t> order = first.kept();
        kept.reserve(order.size());
        for (std::size_t index : order) kept.push_back(std::move(rows[index]));
        rows = std::move(kept);
        return {};
      }
    }
  }

  // Keeps alive what keys point at that is not in a row: values computed, or built
  // from a row's compact cells. A deque, as the keys point into its elements.
  std::deque<core::CellRef> held;
  std::vector<SortKey> keys(rows.size() * width);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // An argument may be a long computation on each row.
    if (cancel_requested()) return make_error(std::string(kQueryCancelled));
    for (std::size_t a = 0; a < width; ++a) {
      if (literal[a]) continue;
      SortKey& key = keys[r * width + a];
      const bool in_row = column[a] && rows[r].has(column_position[a]);
      // A column's payload is read in place, its text pointing into the row.
      if (auto payload = in_row ? rows[r].payload(column_position[a]) : std::nullopt) {
        key = make_key(*payload);
        continue;
      }
      if (in_row) {
        // Built from the row (a text kept as an object id's bytes): keyed once held,
        // as a built value lives inside the reference that holds it.
        held.push_back(rows[r].at(column_position[a]));
        key = make_key(*held.back());
        continue;
      }
      auto value = evaluate_bound(env, bound[a], rows[r]);
      if (!value) return make_error(std::move(value.error()));
      key = make_key(**value);
      // A computed value stays where it is when its box moves; only what a key
      // points into is kept.
      if (key.tag == SortKey::Tag::Bytes || key.tag == SortKey::Tag::Other) held.emplace_back(std::move(*value));
    }
  }
  if (ties_previous) ties_previous->assign(rows.size(), false);
  if (rows.size() < 2) return {};

  const std::vector<Direction> directions = directions_of(statement);
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) {
    return keys_before(directions, keys.data() + a * width, keys.data() + b * width);
  };
  if (keep < rows.size() && keys_totally_ordered(keys, width)) {
    // Only the first rows are shown: they are picked, ties kept in their order, without
    // sorting the rest.
    const auto first = [&](std::size_t a, std::size_t b) { return before(a, b) || (!before(b, a) && a < b); };
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), first);
    order.resize(keep);
  } else {
    if (!stable_merge_sort(order, before)) return make_error(std::string(kQueryCancelled));
    if (order.size() > keep) order.resize(keep);
  }
  if (ties_previous) {
    for (std::size_t p = 1; p < order.size(); ++p) {
      (*ties_previous)[p] = !before(order[p - 1], order[p]) && !before(order[p], order[p - 1]);
    }
  }

  std::vector<core::Row> sorted;
  sorted.reserve(order.size());
  for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
  rows = std::move(sorted);
  return {};
}

}  // namespace

}  // namespace lorvo::engine
