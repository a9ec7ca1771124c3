#pragma once
// Function signatures and the function shapes kept in the registries.
#include <cstddef>
#include <memory>
#include <vector>

#include "lorvo/ast/data_type.h"
#include "lorvo/core/value.h"

namespace lorvo::core {

struct Signature {
  ast::TypeList parameters;  // required, then Optional ones, then at most one Varargs last
  ast::TypePtr return_type;
  // Whether a call answers the same value for the same arguments and changes nothing
  // else, so that its value may be computed once and used again. False for whatever
  // reads the clock or a random source.
  bool deterministic = true;

  Signature() = default;
  Signature(ast::TypeList params, ast::TypePtr ret) : parameters(std::move(params)), return_type(std::move(ret)) {}
};

// `signature` marked as a function whose answer may differ from call to call.
inline Signature varying(Signature signature) {
  signature.deterministic = false;
  return signature;
}

// One value from the argument values of one call. The list is the function's own:
// it may move values out of it.
using StandardFunction = ValuePtr (*)(ValueList& arguments);
// One value from the argument lists of the rows of a group, in row order.
using AggregationFunction = ValuePtr (*)(std::vector<ValueList>& rows);
// Rows [begin, end) of a window partition, in the window's order.
struct RowSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
// One partition as a window function reads it, in the window's order: each row's
// argument values (the function's own: it may move values out), each row's peers (the
// rows that tie it in the window's ORDER BY; every row without one) and each row's frame.
struct WindowPartition {
  std::vector<ValueList> rows;
  std::vector<RowSpan> peers;
  std::vector<RowSpan> frames;
};
// One value per row of the partition.
using WindowFunction = ValueList (*)(WindowPartition& partition);

// The running form of an aggregation, for window frames that move through a partition:
// rows enter in partition order and leave in the order they entered, and `value` is
// what the aggregation answers over the rows in. An accumulator keeps nothing of the
// rows it is handed: grouping hands it a row's values that are gone after the call.
// An aggregation without one is computed afresh over each row's frame.
class FrameAccumulator {
 public:
  virtual ~FrameAccumulator() = default;
  virtual void enter(const ValueList& row) = 0;
  // Whether `leave` is supported; without it a frame whose start moves is computed
  // afresh for each row.
  virtual bool can_leave() const { return false; }
  // Takes out the earliest row still in.
  virtual void leave(const ValueList& row) { (void)row; }
  // Never called while no row is in: the aggregation itself answers for no rows.
  virtual ValuePtr value() const = 0;
};
using FrameAccumulatorFactory = std::unique_ptr<FrameAccumulator> (*)();

}  // namespace lorvo::core
