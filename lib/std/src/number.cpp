/*
 * Implements the numeric scalar functions and registers each with its signature and help text.
 * Every function reads its arguments through int_arg or float_arg and answers Null when a needed
 * argument is absent or of another kind. Integer results are computed in unsigned arithmetic so
 * overflow wraps, and float-to-Int conversions saturate. rand draws 64 bits from the per-thread
 * generator, or from a generator seeded for that one call, and turns them into a Float through
 * unit_float_from_bits.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "lorvo/ast/types.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/meta_types.h"
#include "lorvo/std/registry.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;

namespace {

// Multiplies in uint64_t, where overflow wraps modulo 2^64, then casts back: 2^32 times 2^32 gives
// 0.
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// 2^63 is exactly representable as a double, so the tests catch every value outside the Int range;
// values inside truncate toward zero, and NaN maps to 0.
std::int64_t saturate_to_int(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

ValuePtr fn_abs(ValueList& args) {
  // The Float branch comes first; fabs also turns -0.0 into 0.0.
  if (auto f = float_arg(args, 0)) return make_float(std::fabs(*f));
  if (auto i = int_arg(args, 0)) {
    // Negates in unsigned arithmetic: for -5, u is 2^64-5 and ~u+1 is 5; the smallest Int maps
    // back to itself.
    const auto u = static_cast<std::uint64_t>(*i);
    return make_int(static_cast<std::int64_t>(*i < 0 ? ~u + 1 : u));
  }
  return make_null();
}

ValuePtr fn_pi(ValueList&) { return make_float(3.141592653589793); }

ValuePtr fn_floor(ValueList& args) {
  if (auto f = float_arg(args, 0)) return make_int(saturate_to_int(std::floor(*f)));
  return make_null();
}

ValuePtr fn_round(ValueList& args) {
  auto x = float_arg(args, 0);
  if (!x) return make_null();
  // A missing or Null second argument means 0 places. Clamping to the int32 range keeps the
  // exponent finite to pass, while extreme values still make pow give inf or 0, which the checks
  // below handle.
  std::int64_t places = int_arg(args, 1).value_or(0);
  places = std::clamp<std::int64_t>(places, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
  const double factor = std::pow(10.0, static_cast<double>(places));
  // Past the float range of 10^d the formula breaks down: a number has no digits
  // that far right to round away, and rounding to a unit larger than any float gives 0.
  if (factor == 0.0) return make_float(std::copysign(0.0, *x));
  const double scaled = *x * factor;
  // With a huge x and many places, say 1e300 and 10, the product overflows; such an x has no
  // fraction left to round, so it comes back unchanged, as do inf and NaN.
  if (!std::isfinite(scaled)) return make_float(*x);
  // std::round rounds half away from zero: round(2.5) gives 3 and round(-2.5) gives -3, with
  // factor 1.
  return make_float(std::round(scaled) / factor);
}

ValuePtr fn_square(ValueList& args) {
  // Goes through wrap_mul, so the square of 2^32 wraps to 0.
  if (auto i = int_arg(args, 0)) return make_int(wrap_mul(*i, *i));
  return make_null();
}

// F is bound at compile time; the c_ wrappers give it a single double(double) function to bind to.
template <double (*F)(double)>
ValuePtr unary_float(ValueList& args) {
  if (auto f = float_arg(args, 0)) return make_float(F(*f));
  return make_null();
}

double c_sin(double x) { return std::sin(x); }
double c_asin(double x) { return std::asin(x); }
double c_cos(double x) { return std::cos(x); }
double c_acos(double x) { return std::acos(x); }
double c_tan(double x) { return std::tan(x); }
double c_atan(double x) { return std::atan(x); }

ValuePtr fn_atn2(ValueList& args) {
  auto y = float_arg(args, 0);
  auto x = float_arg(args, 1);
  if (!y || !x) return make_null();
  return make_float(std::atan2(*y, *x));
}

ValuePtr fn_sign(ValueList& args) {
  // Int is tried first. For a Float, NaN fails both comparisons and lands on -1, while -0.0 equals
  // 0 and gives 0.
  if (auto i = int_arg(args, 0)) return make_int(*i > 0 ? 1 : (*i < 0 ? -1 : 0));
  if (auto f = float_arg(args, 0)) return make_int(*f > 0 ? 1 : (*f == 0 ? 0 : -1));
  return make_null();
}

ValuePtr fn_mod(ValueList& args) {
  auto a = int_arg(args, 0);
  auto b = int_arg(args, 1);
  if (!a || !b || *b == 0) return make_null();
  if (*b == -1) return make_int(0);  // also keeps INT64_MIN % -1 defined
  // C++ % truncates toward zero, so the remainder takes the dividend's sign: -7 % 3 is -1 and 7 %
  // -3 is 1.
  return make_int(*a % *b);
}

ValuePtr fn_rand(ValueList& args) {
  // Without a seed, successive calls advance the thread's one shared generator, so they differ.
  if (args.empty()) return make_float(unit_float_from_bits(thread_generator()()));
  // A seed that is no integer (a Null, or another kind through an Any-typed argument)
  // answers Null like every other function, not an unseeded draw.
  const auto seed = int_arg(args, 0);
  if (!seed) return make_null();
  // A fresh generator each call makes a seed always give the same first draw; a negative seed is
  // read as its unsigned bit pattern.
  std::mt19937_64 seeded(static_cast<std::uint64_t>(*seed));
  return make_float(unit_float_from_bits(seeded()));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

// abs and sign accept either kind and branch on the actual one at run time.
ast::TypePtr int_or_float() { return ast::make_variant_type(ast::make_type_list(ast::make_int_type(), ast::make_float_type())); }

}  // namespace

void register_number_functions(ScalarRegistrar& r) {
  using namespace ast;
  auto float_to_float = [] { return sig(make_type_list(make_float_type()), make_float_type()); };
  // The result type copies the argument's, so an Int argument gives an Int.
  r.add("abs", fn_abs, sig(make_type_list(int_or_float()), make_dynamic_type(first_argument_type)),
        "The absolute value, of the argument's type; the smallest Int has no positive counterpart and stays as it "
        "is. Null for Null.");
  r.add("pi", fn_pi, sig({}, make_float_type()), "The number pi, 3.141592653589793.");
  r.add("floor", fn_floor, sig(make_type_list(make_float_type()), make_int_type()),
        "The largest integer not above the Float, as an Int; beyond the Int range the nearest end of it, and 0 for "
        "NaN. Null for Null.");
  // The optional second parameter lets round(x) type-check with one argument.
  r.add("round", fn_round, sig(make_type_list(make_float_type(), make_optional_type(make_int_type())), make_float_type()),
        "The Float rounded half away from zero to as many decimal places as the second argument says (default 0; "
        "negative rounds to tens, hundreds, ...); a Null second argument counts as 0. Null for a Null Float.");
  r.add("square", fn_square, sig(make_type_list(make_int_type()), make_int_type()),
        "The integer times itself, wrapping around past the Int range. Null for Null.");
  r.add("sin", unary_float<c_sin>, float_to_float(), "The sine of an angle in radians. Null for Null.");
  r.add("asin", unary_float<c_asin>, float_to_float(),
        "The arc sine in radians; NaN outside -1 to 1. Null for Null.");
  r.add("cos", unary_float<c_cos>, float_to_float(), "The cosine of an angle in radians. Null for Null.");
  r.add("acos", unary_float<c_acos>, float_to_float(),
        "The arc cosine in radians; NaN outside -1 to 1. Null for Null.");
  r.add("tan", unary_float<c_tan>, float_to_float(), "The tangent of an angle in radians. Null for Null.");
  r.add("atan", unary_float<c_atan>, float_to_float(), "The arc tangent in radians. Null for Null.");
  r.add("atn2", fn_atn2, sig(make_type_list(make_float_type(), make_float_type()), make_float_type()),
        "Of (y, x): the angle in radians of the point (x, y), from -pi to pi. Null for a Null argument.");
  r.add("sign", fn_sign, sig(make_type_list(int_or_float()), make_int_type()),
        "-1, 0 or 1 as the number is negative, zero or positive; -1 for NaN. Null for Null.");
  r.add("mod", fn_mod, sig(make_type_list(make_int_type(), make_int_type()), make_int_type()),
        "The remainder of the first integer divided by the second, with the sign of the first. Null for a Null "
        "argument or a divisor of 0.");
  // The optional argument is an integer seed: the answer is then the first draw of a
  // generator seeded with it, so seeded calls repeat.
  r.add("rand", fn_rand,
        core::varying(sig(make_type_list(make_optional_type(make_int_type())), make_float_type())),
        "A random Float from 0 up to, not including, 1; with a seed, the same number for the same seed. Null for a "
        "Null seed.");
}

}  // namespace lorvo::stdlib
