/*
 * Array functions of the standard library. Each reads its arrays through array_arg and its other
 * arguments through argument, and answers Null when one is missing or is not of the needed kind.
 * Each builds a new ArrayValue with make_array and leaves the argument array as it was. Functions
 * that can grow the result total its size with ResultSize before copying anything, and answer Null
 * when it does not fit. register_array_functions binds each function to a name, a signature and
 * the description users see.
 */
#include <algorithm>
#include <cstdint>
#include <random>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"

namespace lorvo::stdlib {

using core::ArrayValue;
using core::ValueList;
using core::ValuePtr;

namespace {

// Gives a null pointer both when there is no argument at index i and when as_if finds no
// ArrayValue. Callers therefore test a single pointer for both cases.
const ArrayValue* array_arg(const ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  return v ? v->as_if<ArrayValue>() : nullptr;
}

// An array with no base type yields the Any type, so every result built from it still carries an
// element type. Otherwise the type is cloned, because the new array takes its own TypePtr.
ast::TypePtr element_type_of(const ArrayValue& array) {
  return array.base_type ? array.base_type->clone_box() : ast::make_any_type();
}

ValuePtr make_array(ValueList values, ast::TypePtr base_type) {
  return std::make_unique<ArrayValue>(std::move(values), std::move(base_type));
}

ValuePtr fn_array_append(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* v = argument(args, 1);
  if (!a || !v) return make_null();
  // The existing elements plus the new one are counted first. An oversized result answers Null
  // before any element is copied.
  if (!ResultSize().add_elements(a->values).add_element(v).fits()) return make_null();
  auto values = core::clone_values(a->values);
  values.push_back(v->clone_box());
  return make_array(std::move(values), element_type_of(*a));
}

ValuePtr fn_array_prepend(ValueList& args) {
  const auto* v = argument(args, 0);
  const auto* a = array_arg(args, 1);
  if (!v || !a) return make_null();
  if (!ResultSize().add_elements(a->values).add_element(v).fits()) return make_null();
  ValueList values;
  values.reserve(a->values.size() + 1);
  values.push_back(v->clone_box());
  for (const auto& element : a->values) values.push_back(element->clone_box());
  // The result's element type comes from the prepended value's data_type, not from
  // element_type_of(*a) as in the other array builders.
  return make_array(std::move(values), v->data_type());
}

ValuePtr fn_array_remove(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* v = argument(args, 1);
  if (!a || !v) return make_null();
  // There is no size check here, because the result never holds more elements than the array.
  // Every element equal to v is dropped, so [1, 2, 1] without 1 gives [2]. An array with no match
  // comes back as an equal copy.
  ValueList values;
  for (const auto& element : a->values) {
    if (!element->equals(*v)) values.push_back(element->clone_box());
  }
  return make_array(std::move(values), element_type_of(*a));
}

ValuePtr fn_array_cat(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* b = array_arg(args, 1);
  if (!a || !b) return make_null();
  // Both arrays are counted before either is copied. The result keeps the first array's element
  // type.
  if (!ResultSize().add_elements(a->values).add_elements(b->values).fits()) return make_null();
  auto values = core::clone_values(a->values);
  for (const auto& element : b->values) values.push_back(element->clone_box());
  return make_array(std::move(values), element_type_of(*a));
}

ValuePtr fn_array_length(ValueList& args) {
  const auto* a = array_arg(args, 0);
  // Counts only the top level: [[1, 2], [3]] has length 2.
  return a ? make_int(static_cast<std::int64_t>(a->values.size())) : make_null();
}

ValuePtr fn_array_shuffle(ValueList& args) {
  const auto* a = array_arg(args, 0);
  if (!a) return make_null();
  auto values = core::clone_values(a->values);
  // This is a forward Fisher–Yates shuffle. At step i the element at i swaps with a slot chosen
  // uniformly from 0..i, so every ordering is equally likely. For [a, b, c], step 1 picks from two
  // slots and step 2 from three. Arrays of 0 or 1 elements never touch the generator.
  if (values.size() >= 2) {
    auto& generator = thread_generator();
    for (std::size_t i = 1; i < values.size(); ++i) {
      std::uniform_int_distribution<std::size_t> pick(0, i);
      std::swap(values[i], values[pick(generator)]);
    }
  }
  return make_array(std::move(values), element_type_of(*a));
}

ValuePtr fn_array_position(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* v = argument(args, 1);
  if (!a || !v) return make_null();
  for (std::size_t i = 0; i < a->values.size(); ++i) {
    // Positions count from 1, so a match at index 0 answers 1. The loop returns at the first
    // match.
    if (a->values[i]->equals(*v)) return make_int(static_cast<std::int64_t>(i) + 1);
  }
  // No match, including an empty array, answers Null rather than 0.
  return make_null();
}

ValuePtr fn_array_positions(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* v = argument(args, 1);
  if (!a || !v) return make_null();
  ValueList positions;
  for (std::size_t i = 0; i < a->values.size(); ++i) {
    if (a->values[i]->equals(*v)) positions.push_back(make_int(static_cast<std::int64_t>(i) + 1));
  }
  // Unlike array_position, no match gives an empty array, and it is still typed as an array of
  // Int.
  return make_array(std::move(positions), ast::make_int_type());
}

ValuePtr fn_array_dims(ValueList& args) {
  const auto* a = array_arg(args, 0);
  // The text is the literal of the array's data type, so it describes the nesting, not the element
  // count.
  return a ? make_text(a->data_type()->literal()) : make_null();
}

ValuePtr fn_array_replace(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto* from = argument(args, 1);
  const auto* to = argument(args, 2);
  if (!a || !from || !to) return make_null();
  // Every element may become a copy of the replacement.
  ResultSize size;
  // The first pass sums the size of what each slot will hold, counting to in place of each element
  // equal to from. It stops as soon as the total no longer fits. The second pass repeats the same
  // equals tests to build the copy.
  for (const auto& element : a->values) {
    if (!size.add_element(element->equals(*from) ? to : element.get()).fits()) return make_null();
  }
  ValueList values;
  values.reserve(a->values.size());
  for (const auto& element : a->values) values.push_back(element->equals(*from) ? to->clone_box() : element->clone_box());
  return make_array(std::move(values), element_type_of(*a));
}

ValuePtr fn_trim_array(ValueList& args) {
  const auto* a = array_arg(args, 0);
  const auto k = int_arg(args, 1);
  if (!a || !k) return make_null();
  auto values = core::clone_values(a->values);
  // The count removed is clamped to the length. Five elements with k = 2 keep three, and k = 7
  // keeps none. A k of 0 or less skips the resize and leaves a full copy.
  if (*k > 0) values.resize(values.size() - std::min<std::size_t>(static_cast<std::size_t>(*k), values.size()));
  return make_array(std::move(values), element_type_of(*a));
}

// The element count of a rectangular nested array, read from the first element of each
// level. A ragged array can claim far more elements than it holds, so the product
// wraps in 64 bits instead of overflowing.
ValuePtr fn_cardinality(ValueList& args) {
  const auto* a = array_arg(args, 0);
  if (!a) return make_null();
  std::uint64_t product = 1;
  // Walks down through each level's first element until it reaches a value that is not an array.
  // For [[1, 2], [3]]: the top level has 2 elements, so the product is 2. The next level, [1, 2],
  // also has 2, so the product is 4. Then 1 is not an array and the loop stops.
  for (const core::Value* level = a; level;) {
    const auto* array = level->as_if<ArrayValue>();
    if (!array) break;
    // An empty array at any level, the top one included, makes the whole count 0.
    if (array->values.empty()) return make_int(0);
    product *= array->values.size();
    level = array->values.front().get();
  }
  return make_int(static_cast<std::int64_t>(product));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_array_functions(ScalarRegistrar& r) {
  using namespace ast;
  // These are factories rather than values, so each signature below gets a freshly built type.
  // element() types a parameter from the first argument's element type, and same_as_first() types
  // a value as the first argument itself.
  auto any_array = [] { return make_array_type(make_any_type()); };
  auto element = [] { return make_dynamic_type(first_argument_element_type); };
  auto same_as_first = [] { return make_dynamic_type(first_argument_type); };
  r.add("array_append", fn_array_append, sig(make_type_list(any_array(), element()), same_as_first()),
        "The array with the value added at the end; the value must have the array's element type. Null for a Null "
        "array; a Null value is added as an element.");
  r.add("array_prepend", fn_array_prepend,
        sig(make_type_list(make_any_type(), make_dynamic_type(array_of_first_argument_type)),
            make_dynamic_type(array_of_first_argument_type)),
        "The array with the value added at the front. Null for a Null array; a Null value is added as an element.");
  r.add("array_remove", fn_array_remove, sig(make_type_list(any_array(), element()), same_as_first()),
        "The array without the elements equal to the value. Null for a Null array.");
  r.add("array_cat", fn_array_cat, sig(make_type_list(any_array(), same_as_first()), same_as_first()),
        "The elements of the first array followed by those of the second. Null for a Null argument.");
  r.add("array_length", fn_array_length, sig(make_type_list(any_array()), make_int_type()),
        "The number of elements; 0 for `[]`. Null for Null.");
  // This is the only registration here wrapped in core::varying. Its result comes from a random
  // generator, so equal arguments can give different arrays.
  r.add("array_shuffle", fn_array_shuffle, core::varying(sig(make_type_list(any_array()), same_as_first())),
        "The elements in a random order. Null for Null.");
  r.add("array_position", fn_array_position, sig(make_type_list(any_array(), element()), make_int_type()),
        "The position (from 1) of the first element equal to the value; Null when there is none, or for a Null "
        "argument.");
  r.add("array_positions", fn_array_positions,
        sig(make_type_list(any_array(), element()), make_array_type(make_int_type())),
        "The positions (from 1) of all elements equal to the value; `[]` when there is none. Null for a Null array.");
  r.add("array_dims", fn_array_dims, sig(make_type_list(any_array()), make_text_type()),
        "The array's type as text, as `Array(Array(Int))`. Null for Null.");
  r.add("array_replace", fn_array_replace, sig(make_type_list(any_array(), element(), element()), same_as_first()),
        "Of (array, from, to): the array with every element equal to from replaced by to. Null for a Null array.");
  r.add("trim_array", fn_trim_array, sig(make_type_list(any_array(), make_int_type()), same_as_first()),
        "Of (array, n): the array without its last n elements; `[]` when n is at least its length, and the array "
        "unchanged for n of 0 or less. Null for a Null argument.");
  r.add("cardinality", fn_cardinality, sig(make_type_list(any_array()), make_int_type()),
        "The number of elements of a nested array, counted as if every level were as long as its first element "
        "(`[[1, 2], [3]]` counts 4); 0 when a first element is `[]`. Null for Null.");
}

}  // namespace lorvo::stdlib
