#pragma once
// A whole file mapped read-only.
#include <cstddef>
#include <optional>
#include <string>

namespace lorvo::git::detail {

// The mapping outlives the file's name: a pack that is unlinked (a concurrent
// gc) stays readable for as long as it is held.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping();
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Nothing when the file cannot be opened or mapped; `error` then holds errno
  // (ENOENT for a file that is not there).
  static std::optional<Mapping> open(const std::string& path, int* error = nullptr);
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lorvo::git::detail
