/*
 * Supplies randomness: a per-thread generator seeded once from std::random_device, and a map from
 * 64 random bits to a double in [0, 1).
 */
#include <cstring>

#include "lorvo/std/arguments.h"

namespace lorvo::stdlib {

std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;  // reads the operating system's random source
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator;
}

double unit_float_from_bits(std::uint64_t bits) {
  const std::uint64_t one_bits = 0x3FF0000000000000ULL;  // exponent of 1.0
  // The top 52 bits fill the mantissa of a number in [1, 2); subtracting 1 yields [0, 1) in steps
  // of 2^-52.
  const std::uint64_t pattern = one_bits | (bits >> 12);
  double value;
  std::memcpy(&value, &pattern, sizeof value);
  return value - 1.0;
}

}  // namespace lorvo::stdlib
