#pragma once
// The object ids the git layer passes around.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace lorvo::git {

struct ObjectId {
  std::array<unsigned char, 20> bytes{};

  static ObjectId from_raw(const unsigned char* raw) {
    ObjectId id;
    std::memcpy(id.bytes.data(), raw, 20);
    return id;
  }
  // Answers false unless the text is exactly 40 hexadecimal digits.
  static bool parse_hex(std::string_view text, ObjectId& out);
  std::string to_hex() const;
  bool is_zero() const;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

struct ObjectIdHash {
  std::size_t operator()(const ObjectId& id) const noexcept {
    std::size_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
  }
};

}  // namespace lorvo::git
