#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;

namespace {

// Constructors make the half-open form [start, end) and never compare the bounds:
// a start after the end is kept as written. A Null argument is kept as a Null bound,
// which leaves that side of the range open.
template <core::ValueKind kBound, ast::TypePtr (*BaseType)()>
ValuePtr make_range(ValueList& args) {
  const auto is_bound = [](const core::Value* v) {
    return v && (v->is(kBound) || v->is(core::ValueKind::Null));
  };
  const auto* start = argument(args, 0);
  const auto* end = argument(args, 1);
  if (!is_bound(start) || !is_bound(end)) return make_null();
  return std::make_unique<core::RangeValue>(start->clone_box(), end->clone_box(), BaseType(), true, false);
}

// Looks at the bounds only: the inclusive flags do not matter.
ValuePtr fn_isempty(ValueList& args) {
  const auto* v = argument(args, 0);
  const auto* range = v ? v->as_if<core::RangeValue>() : nullptr;
  if (!range || !range->start || !range->end) return make_null();
  return make_bool(range->start->equals(*range->end));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_range_functions(ScalarRegistrar& r) {
  using namespace ast;
  r.add("int4range", make_range<core::ValueKind::Int, make_int_type>,
        sig(make_type_list(make_int_type(), make_int_type()), make_range_type(make_int_type())),
        "The range from the first integer up to, not including, the second, kept as written when the start is past "
        "the end. A Null bound leaves that side of the range open.");
  r.add("daterange", make_range<core::ValueKind::Date, make_date_type>,
        sig(make_type_list(make_date_type(), make_date_type()), make_range_type(make_date_type())),
        "The range from the first date up to, not including, the second, kept as written when the start is past the "
        "end. A Null bound leaves that side of the range open.");
  r.add("tsrange", make_range<core::ValueKind::DateTime, make_date_time_type>,
        sig(make_type_list(make_date_time_type(), make_date_time_type()), make_range_type(make_date_time_type())),
        "The range from the first timestamp up to, not including, the second, kept as written when the start is past "
        "the end. A Null bound leaves that side of the range open.");
  r.add("isempty", fn_isempty, sig(make_type_list(make_range_type(make_any_type())), make_boolean_type()),
        "Whether the range's start equals its end; a reversed range is not empty. Null for Null.");
}

}  // namespace lorvo::stdlib
