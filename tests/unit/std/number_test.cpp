/*
 * Tests the number functions from register_number_functions at their edges. Each answer is
 * rendered as its literal and data type joined by a colon, so a wrong kind, such as Float where
 * Int is promised, fails as surely as a wrong value. The cases cover the int64 minimum, rounding
 * toward and away from the decimal point, NaN, division by zero and arguments of the wrong kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;

// Looks a number function up through its family hook, so the tests see exactly what
// the registry will hold.
core::StandardFunction number_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_number_functions(registrar);
  return functions.at(name);
}

// Moves each value into a new argument list, in order.
template <typename... Vs>
ValueList args(Vs... vs) {
  ValueList list;
  (list.push_back(std::move(vs)), ...);
  return list;
}

// A Null answer renders as "Null:Null".
std::string call(const std::string& name, ValueList list) {
  auto result = number_function(name)(list);
  return result->literal() + ":" + result->data_type()->literal();
}

// The most negative int64; its magnitude has no positive int64 counterpart.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(NumberFunctions, EdgeCases) {
  // Arguments come from a capture-free lambda converted to a function pointer. Each case therefore
  // builds fresh values when it runs, since owning pointers cannot be copied out of a const table.
  struct Case { const char* name; ValueList (*make)(); const char* expected; };
  // Results at kMin wrap around: abs(kMin) is kMin, square(kMin) is 0 (2^126 mod 2^64), and kMin
  // mod -1 is 0. floor answers an Int clamped to the int64 range, with NaN giving 0. round goes
  // half away from zero and counts negative digits left of the point, so 1234.5678 at -2 becomes
  // 1200. mod takes the sign of the dividend.
  const Case cases[] = {
      {"abs", [] { return args(make_int(-5)); }, "5:Int"},
      {"abs", [] { return args(make_float(-2.5)); }, "2.5:Float"},
      {"abs", [] { return args(make_int(kMin)); }, "-9223372036854775808:Int"},
      {"floor", [] { return args(make_float(-1.5)); }, "-2:Int"},
      {"floor", [] { return args(make_float(2.0)); }, "2:Int"},
      {"floor", [] { return args(make_float(1e300)); }, "9223372036854775807:Int"},
      {"floor", [] { return args(make_float(-1e300)); }, "-9223372036854775808:Int"},
      {"floor", [] { return args(make_float(std::nan(""))); }, "0:Int"},
      {"round", [] { return args(make_float(2.5)); }, "3:Float"},
      {"round", [] { return args(make_float(-2.5)); }, "-3:Float"},
      {"round", [] { return args(make_float(1234.5678), make_int(-2)); }, "1200:Float"},
      {"round", [] { return args(make_float(1.25), make_int(1)); }, "1.3:Float"},
      {"round", [] { return args(make_float(1.5), make_int(kMin)); }, "0:Float"},
      {"round", [] { return args(make_float(-1.5), make_int(-400)); }, "-0:Float"},
      {"round", [] { return args(make_float(1.25), make_int(400)); }, "1.25:Float"},
      {"square", [] { return args(make_int(-3)); }, "9:Int"},
      {"square", [] { return args(make_int(kMin)); }, "0:Int"},
      {"sign", [] { return args(make_float(-0.0)); }, "0:Int"},
      {"sign", [] { return args(make_int(-3)); }, "-1:Int"},
      {"sign", [] { return args(make_float(0.5)); }, "1:Int"},
      {"sign", [] { return args(make_float(std::nan(""))); }, "-1:Int"},
      {"mod", [] { return args(make_int(7), make_int(3)); }, "1:Int"},
      {"mod", [] { return args(make_int(-7), make_int(3)); }, "-1:Int"},
      {"mod", [] { return args(make_int(7), make_int(-3)); }, "1:Int"},
      {"mod", [] { return args(make_int(7), make_int(0)); }, "Null:Null"},
      {"mod", [] { return args(make_int(kMin), make_int(-1)); }, "0:Int"},
      {"atn2", [] { return args(make_float(1.0), make_float(1.0)); }, "0.7853981633974483:Float"},
      {"atn2", [] { return args(make_float(1.0), make_float(-1.0)); }, "2.356194490192345:Float"},
      {"pi", [] { return args(); }, "3.141592653589793:Float"},
      // An argument of another kind than promised answers Null.
      {"floor", [] { return args(make_text("x")); }, "Null:Null"},
      {"abs", [] { return args(make_null()); }, "Null:Null"},
  };
  for (const auto& c : cases) {
    // The case name in the message tells apart the several rows for one function.
    EXPECT_EQ(call(c.name, c.make()), c.expected) << c.name;
  }
}

TEST(NumberFunctions, RoundKeepsNumbersTooLargeToScale) {
  // Scaling 1e300 by 10^10 would pass the largest double, about 1.8e308, yet the answer still
  // prints in full as 1 followed by 300 zeros.
  EXPECT_EQ(call("round", args(make_float(1e300), make_int(10))), "1" + std::string(300, '0') + ":Float");
}

TEST(NumberFunctions, TrigonometryFollowsTheCLibrary) {
  // An out-of-domain input gives NaN, not Null, as asin does in the C library.
  EXPECT_EQ(call("asin", args(make_float(2.0))), "NaN:Float");
  ValueList one = args(make_float(1.0));
  EXPECT_DOUBLE_EQ(number_function("atan")(one)->as<core::FloatValue>().value, std::atan(1.0));
}

TEST(NumberFunctions, RandIsInUnitIntervalAndSeedRepeats) {
  // 100 unseeded draws must all lie in [0, 1).
  for (int i = 0; i < 100; ++i) {
    ValueList none;
    const double v = number_function("rand")(none)->as<core::FloatValue>().value;
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
  ValueList a = args(make_int(42)), b = args(make_int(42));
  // Two calls with the same seed, 42, give the same value.
  EXPECT_EQ(number_function("rand")(a)->literal(), number_function("rand")(b)->literal());
  // The bits-to-float helper maps all-zero bits to 0 and all-one bits to a value still below 1, so
  // a draw never reaches 1.
  EXPECT_EQ(unit_float_from_bits(0), 0.0);
  EXPECT_LT(unit_float_from_bits(~0ULL), 1.0);
}

}  // namespace
}  // namespace lorvo::stdlib
