/*
 * Converts 20-byte object ids to and from 40-character hex text and checks for an all-zero id.
 * Parsing looks each digit up in a 256-entry table that maps 0-9, a-f and A-F to their values and
 * every other byte to -1.
 */
#include "lorvo/git/object_id.h"

#include <array>

namespace lorvo::git {

namespace {

// Every commit's tree and parent lines are parsed, so one table lookup a digit.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> table{};
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<signed char>(c - 'A' + 10);
  return table;
}();

// Cast through unsigned char so bytes above 127 index slots 128..255, never a negative slot.
int hex_value(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

bool ObjectId::parse_hex(std::string_view text, ObjectId& out) {
  if (text.size() != 40) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    // A bad digit returns false with out already holding the bytes parsed before it.
    if (hi < 0 || lo < 0) return false;
    // For "a3", 10 * 16 + 3 = 163.
    out.bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

std::string ObjectId::to_hex() const {
  static const char* digits = "0123456789abcdef";
  std::string out(40, '0');
  for (std::size_t i = 0; i < 20; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

bool ObjectId::is_zero() const {
  for (auto b : bytes) if (b) return false;
  return true;
}

}  // namespace lorvo::git
