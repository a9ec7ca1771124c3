#include <cstdint>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/values.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;
using Frame = std::vector<ValueList>;

namespace {

// Every row of the frame receives a copy of one value (Null when there is none).
ValueList same_for_every_row(const Frame& frame, const core::Value* value) {
  ValueList out;
  out.reserve(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) out.push_back(value ? value->clone_box() : make_null());
  return out;
}

ValueList fn_first_value(Frame& frame) {
  return same_for_every_row(frame, frame.empty() ? nullptr : argument(frame.front(), 0));
}

ValueList fn_last_value(Frame& frame) {
  return same_for_every_row(frame, frame.empty() ? nullptr : argument(frame.back(), 0));
}

// The position counts from 0 and is read from the first row only; a position outside
// the frame (or not an integer) gives Null to every row.
ValueList fn_nth_value(Frame& frame) {
  const core::Value* chosen = nullptr;
  if (!frame.empty()) {
    if (auto n = int_arg(frame.front(), 1); n && *n >= 0 && static_cast<std::uint64_t>(*n) < frame.size()) {
      chosen = argument(frame[static_cast<std::size_t>(*n)], 0);
    }
  }
  return same_for_every_row(frame, chosen);
}

ValueList fn_row_number(Frame& frame) {
  ValueList out;
  out.reserve(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) out.push_back(make_int(static_cast<std::int64_t>(i) + 1));
  return out;
}

core::Signature sig(ast::TypeList parameters, ast::TypePtr return_type) {
  return core::Signature(std::move(parameters), std::move(return_type));
}

}  // namespace

void register_window_functions(WindowRegistrar& r) {
  using namespace ast;
  r.add("first_value", fn_first_value, sig(make_type_list(make_any_type()), make_dynamic_type(first_argument_type)),
        "The value in the first row of the partition, in the window's order, given to every row of it; a frame "
        "does not change it.");
  r.add("nth_value", fn_nth_value,
        sig(make_type_list(make_any_type(), make_int_type()), make_dynamic_type(first_argument_type)),
        "The value in row n of the partition, counted from 0 in the window's order (so `nth_value(x, 1)` is the "
        "second row), given to every row of it; n is read from the partition's first row, and a frame does not "
        "change it. Null for an n outside the partition or Null.");
  r.add("last_value", fn_last_value, sig(make_type_list(make_any_type()), make_dynamic_type(first_argument_type)),
        "The value in the last row of the partition, in the window's order, given to every row of it; a frame, "
        "also the one an `ORDER BY` implies, does not change it.");
  r.add("row_number", fn_row_number, sig({}, make_int_type()),
        "The row's number within its partition, in the window's order, from 1, whatever the frame (there is no "
        "`rank`).");
}

}  // namespace lorvo::stdlib
