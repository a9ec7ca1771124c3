#pragma once
// Reading function arguments. A signature promises each argument's kind, but an
// argument typed Any (or a CASE whose branches differ) can deliver another kind; the
// readers answer nothing then, and the functions answer Null instead of misreading.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "lorvo/core/values.h"

namespace lorvo::stdlib {

inline const core::Value* argument(const core::ValueList& args, std::size_t i) {
  return i < args.size() && args[i] ? args[i].get() : nullptr;
}

inline std::optional<std::int64_t> int_arg(const core::ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  if (const auto* x = v ? v->as_if<core::IntValue>() : nullptr) return x->value;
  return std::nullopt;
}

inline std::optional<double> float_arg(const core::ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  if (const auto* x = v ? v->as_if<core::FloatValue>() : nullptr) return x->value;
  return std::nullopt;
}

inline const std::string* text_arg(const core::ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  if (const auto* x = v ? v->as_if<core::TextValue>() : nullptr) return &x->value;
  return nullptr;
}

inline std::optional<bool> bool_arg(const core::ValueList& args, std::size_t i) {
  const auto* v = argument(args, i);
  if (const auto* x = v ? v->as_if<core::BooleanValue>() : nullptr) return x->value;
  return std::nullopt;
}

inline core::ValuePtr make_int(std::int64_t v) { return std::make_unique<core::IntValue>(v); }
inline core::ValuePtr make_float(double v) { return std::make_unique<core::FloatValue>(v); }
inline core::ValuePtr make_text(std::string v) { return std::make_unique<core::TextValue>(std::move(v)); }
inline core::ValuePtr make_bool(bool v) { return std::make_unique<core::BooleanValue>(v); }
inline core::ValuePtr make_null() { return std::make_unique<core::NullValue>(); }

// The per-thread random generator, seeded from the operating system once per thread.
std::mt19937_64& thread_generator();

// A float uniformly distributed in [0, 1) in steps of 2^-52, from one 64-bit draw.
double unit_float_from_bits(std::uint64_t bits);

}  // namespace lorvo::stdlib
