#pragma once
// Sorting the rows of one group by ORDER BY arguments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lorvo/core/environment.h"
#include "lorvo/core/result_table.h"
#include "lorvo/core/value.h"
#include "lorvo/parser/query.h"
#include "lorvo/result.h"

namespace lorvo::engine {

// Stable sort of the group at `group_index` (nothing happens past the last group or
// for an empty group). Each argument is evaluated once per row before sorting; an
// evaluation error leaves the rows in their order.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index);

// The same sort where only the first `keep` rows of the result are wanted: those rows,
// in the order the whole sort gives them, and no others.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::size_t keep);

// The same sort, also answering for every row in its new place whether it ties the row
// before it on every argument (the first row: false). Tied rows are peers in a window.
Result<void> execute_order_by(core::Environment& env, const parser::OrderByStatement& statement,
                              core::ResultTable& table, std::size_t group_index, std::vector<bool>& ties_previous);

// Whether a row with the ordering values `a` sorts strictly before one with `b` (one
// entry per argument; literal arguments hold nothing and are skipped). Two Null keys
// tie on their argument and the next argument decides; keys without an ordering
// (different kinds, NaN) tie as well.
bool compare_rows(const parser::OrderByStatement& statement, const core::Value* const* a,
                  const core::Value* const* b);

// One ordering value as the sort compares it. Every ordered scalar kind is its payload
// (a text or time of day by reference to bytes held elsewhere); only kinds without
// such a payload keep the value and go through its `compare`.
struct OrderKey {
  enum class Tag : std::uint8_t { Unset, Null, Integer, Real, Bytes, Other };
  union {
    std::int64_t integer;  // Int, Boolean (0 or 1), Date, DateTime
    double real;           // Float
    const char* bytes;     // Text, Time
    const core::Value* value;  // Other
  };
  std::size_t size = 0;  // of `bytes`
  Tag tag = Tag::Unset;  // Unset: a literal argument, which orders nothing
  core::ValueKind kind = core::ValueKind::Null;  // kinds order only among themselves

  OrderKey() : integer(0) {}
  // The payload's bytes, or the value, must outlive the key.
  static OrderKey of(const core::ScalarPayload& payload);
  static OrderKey of(const core::Value& value);
};

// Picks the first `keep` rows of an ORDER BY from rows offered one at a time, holding
// the keys of those rows alone: the rows a stable sort of every offered row puts
// first, in that order, as long as the keys order totally (see `totally_ordered`).
class FirstRows {
 public:
  FirstRows(const parser::OrderByStatement& statement, std::size_t keep);

  // Offers the next row, numbered from 0 in the order offered, by its keys (one per
  // argument). What the keys point at must stay while the row is kept. Answers the
  // number of a row no longer kept: the offered row itself when it is not among the
  // first, the row whose place it took, or nothing while fewer than `keep` are kept.
  std::optional<std::size_t> offer(const OrderKey* keys);

  // Whether every key offered is of one kind per argument that orders itself totally
  // (no NaN, nothing compared through its value). Otherwise the sort's first rows
  // depend on every row's keys, and those kept are not to be used.
  bool totally_ordered() const { return totally_ordered_; }

  // The numbers of the rows kept, in the sort's order.
  std::vector<std::size_t> kept() const;

 private:
  bool before(std::size_t slot, std::size_t other) const;
  bool first(std::size_t slot, std::size_t other) const;
  void note_kinds(const OrderKey* keys);

  struct Direction {
    parser::SortingOrder order;
    parser::NullsOrderPolicy nulls;
  };
  std::vector<Direction> directions_;
  std::size_t keep_;
  std::size_t offered_ = 0;
  bool totally_ordered_ = true;
  // The first key of each argument that was neither literal nor Null.
  std::vector<OrderKey> kinds_;
  // Each kept row's number and keys, by slot; `heap_` holds the slots with the last of
  // the kept rows on top.
  std::vector<std::size_t> numbers_;
  std::vector<OrderKey> keys_;
  std::vector<std::size_t> heap_;
};

}  // namespace lorvo::engine
