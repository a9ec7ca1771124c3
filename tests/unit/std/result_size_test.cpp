/*
 * Checks the cap on built results: ResultSize sums byte counts and holds at one past the cap once
 * it is passed, value_bytes measures a value as its text bytes plus one pointer-sized box per
 * array element, and TextParts measures a join from pointers before building it. The last test
 * calls registry functions with small arguments whose results would pass the cap and expects Null,
 * beside same-shaped arguments with a small result that must not be Null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;

// The cases below expect 1024 parts of kMiB bytes to total exactly this limit and still fit.
constexpr std::uint64_t kLimit = kMaxResultBytes;
// Once a sum passes the limit, bytes() reports this value however far past it went, so the cases
// compare against it rather than the true sum.
constexpr std::uint64_t kPast = kLimit + 1;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// Adding this two or three times, or multiplying it by 2, would wrap a 64-bit sum; the cases
// expect kPast instead.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Wraps the values in an ArrayValue of element type Any, so value_bytes and the array functions
// see a real array.
ValuePtr array_of(ValueList values) {
  return std::make_unique<core::ArrayValue>(std::move(values), ast::make_any_type());
}

TEST(ResultSize, AddsUpAndStaysPastTheLimit) {
  struct Case {
    const char* name;
    // Kept as a function so each case builds its ResultSize inside the loop, when it is checked.
    std::function<ResultSize()> build;
    bool fits;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"nothing", [] { return ResultSize(); }, true, 0},
      {"exactly the limit", [] { return ResultSize().add(kLimit - 10).add(10); }, true, kLimit},
      {"one byte past", [] { return ResultSize().add(kLimit).add(1); }, false, kPast},
      {"huge parts do not wrap", [] { return ResultSize().add(kMost).add(kMost).add(kMost); }, false, kPast},
      {"counted parts at the limit", [] { return ResultSize().add(kMiB, 1024); }, true, kLimit},
      {"counted parts past it", [] { return ResultSize().add(kMiB, 1025); }, false, kPast},
      {"a product that would wrap", [] { return ResultSize().add(kMost, 2); }, false, kPast},
      {"no parts of any size", [] { return ResultSize().add(0, kMost); }, true, 0},
      {"an element is its box and its text",
       [] {
         // add_element counts one pointer box plus the text's 3 bytes, and the nullptr element
         // counts only its box, giving 2 boxes + 3.
         const core::TextValue text("abc");
         return ResultSize().add_element(&text).add_element(nullptr);
       },
       true, 2 * sizeof(ValuePtr) + 3},
  };
  for (const auto& c : cases) {
    const ResultSize size = c.build();
    EXPECT_EQ(size.fits(), c.fits) << c.name;
    EXPECT_EQ(size.bytes(), c.bytes) << c.name;
  }
}

TEST(ResultSize, ValueBytesCountsTextsAndElements) {
  // Each array element costs one ValuePtr box on top of its own bytes and ints add nothing, so the
  // outer array sums to its element box + (the inner box + 1 for x) + a box + 2 for ab + a box for
  // 7.
  const std::uint64_t box = sizeof(ValuePtr);
  ValueList inner;
  inner.push_back(make_text("x"));
  ValueList outer;
  outer.push_back(array_of(std::move(inner)));
  outer.push_back(make_text("ab"));
  outer.push_back(make_int(7));
  EXPECT_EQ(value_bytes(core::TextValue("hello")), 5u);
  EXPECT_EQ(value_bytes(core::IntValue(5)), 0u);
  EXPECT_EQ(value_bytes(*array_of({})), 0u);
  EXPECT_EQ(value_bytes(*array_of(std::move(outer))), box + (box + 1) + box + 2 + box);
}

// The parts refer to their texts, so a large result is measured without being made.
TEST(ResultSize, TextPartsJoinOrRefuse) {
  // Parts are held by pointer: nullptr joins as an empty piece, an IntValue as its digits and a
  // NullValue as Null, as the joins below show.
  TextParts small;
  const core::TextValue a("a");
  const core::IntValue twelve(12);
  const core::NullValue null;
  small.add(&a);
  small.add(&twelve);
  small.add(nullptr);
  small.add(&null);
  EXPECT_EQ(small.join("-"), "a-12--Null");
  EXPECT_EQ(small.join(), "a12Null");
  EXPECT_EQ(TextParts().join("-"), "");

  const core::TextValue mebibyte(std::string(kMiB, 'm'));
  // The 1024 pieces alone reach the limit exactly, so any separator pushes the join past it and it
  // yields no value.
  TextParts at_limit;
  for (int i = 0; i < 1024; ++i) at_limit.add(&mebibyte);
  EXPECT_FALSE(at_limit.join("+").has_value()) << "1023 separators pass the limit";
  TextParts past;
  for (int i = 0; i < 1025; ++i) past.add(&mebibyte);
  EXPECT_FALSE(past.join().has_value());
}

// Functions whose result passes the limit while their arguments stay small.
TEST(ResultSize, FunctionsAnswerNullPastTheLimit) {
  // Each case pairs arguments whose result would pass the limit with same-shaped ones giving a
  // small result, so a Null answer follows from size rather than from the argument shape.
  const auto mebibyte = [] { return make_text(std::string(kMiB, 'm')); };
  const auto ones = [](std::size_t count) {
    ValueList values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(make_int(1));
    return array_of(std::move(values));
  };
  struct Case {
    const char* function;
    std::function<ValueList()> past;   // arguments whose result passes the limit
    std::function<ValueList()> small;  // the same shape with a small result
  };
  // replicate makes (2^29 + 1) × 2 = 2^30 + 2 bytes, concat_ws with 1026 empty items places 1025
  // separators of 1 MiB, and array_replace turns 1025 ones into 1 MiB texts; each passes 1024 MiB.
  const Case cases[] = {
      {"replicate",
       [] { ValueList a; a.push_back(make_text("ab")); a.push_back(make_int((1 << 29) + 1)); return a; },
       [] { ValueList a; a.push_back(make_text("ab")); a.push_back(make_int(3)); return a; }},
      {"space", [] { ValueList a; a.push_back(make_int(kPast)); return a; },
       [] { ValueList a; a.push_back(make_int(3)); return a; }},
      {"replace",
       [&] { ValueList a; a.push_back(make_text(std::string(1024, 'a'))); a.push_back(make_text("a"));
             // 1024 matches, each replaced by 2^20 + 1 bytes, give 2^30 + 1024, just past the
             // limit.
             a.push_back(make_text(std::string(kMiB + 1, 'r'))); return a; },
       [&] { ValueList a; a.push_back(make_text("aa")); a.push_back(make_text("a")); a.push_back(mebibyte()); return a; }},
      {"concat_ws",
       [&] { ValueList a; a.push_back(mebibyte()); for (int i = 0; i < 1026; ++i) a.push_back(make_text("")); return a; },
       [&] { ValueList a; a.push_back(mebibyte()); a.push_back(make_text("")); a.push_back(make_text("")); return a; }},
      {"array_replace",
       [&] { ValueList a; a.push_back(ones(1025)); a.push_back(make_int(1)); a.push_back(mebibyte()); return a; },
       [&] { ValueList a; a.push_back(ones(2)); a.push_back(make_int(1)); a.push_back(mebibyte()); return a; }},
      {"regexp_replace",
       [&] { ValueList a; a.push_back(mebibyte()); a.push_back(make_text("(m+)"));
             // (m+) takes the whole 1 MiB text, so 1025 copies of $1 total 1025 MiB.
             std::string references;
             for (int i = 0; i < 1025; ++i) references += "$1";
             a.push_back(make_text(references)); return a; },
       [&] { ValueList a; a.push_back(mebibyte()); a.push_back(make_text("(m+)")); a.push_back(make_text("$1$1")); return a; }},
  };
  // The full registry serves here because the cases name functions from more than one group.
  const auto& functions = standard_function_registry();
  for (const auto& c : cases) {
    auto past = c.past();
    EXPECT_TRUE(functions.at(c.function)(past)->is(core::ValueKind::Null)) << c.function;
    auto small = c.small();
    EXPECT_FALSE(functions.at(c.function)(small)->is(core::ValueKind::Null)) << c.function;
  }
}

}  // namespace
}  // namespace lorvo::stdlib
