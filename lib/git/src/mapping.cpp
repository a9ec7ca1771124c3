/*
 * Maps a regular file read-only and private, closes the descriptor once mapped, and owns the
 * mapping. A move hands it on and leaves the source empty; destruction or move assignment unmaps
 * it. Failures report errno through the optional out-pointer.
 */
#include "mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lorvo::git::detail {

Mapping::~Mapping() {
  // A default, moved-from or empty-file Mapping holds null and zero, and unmaps nothing.
  if (data_ && size_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

Mapping::Mapping(Mapping&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    // The current mapping is dropped before the other's is taken, so assignment does not leak it.
    if (data_ && size_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

std::optional<Mapping> Mapping::open(const std::string& path, int* error) {
  auto fail = [&](int code) -> std::optional<Mapping> {
    if (error) *error = code;
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return fail(code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // mmap refuses a zero length, so an empty file gives an empty Mapping rather than a failure.
  if (st.st_size == 0) {
    ::close(fd);
    return Mapping();  // nothing to map; the caller finds it too short
  }
  void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may change errno.
  int code = errno;
  ::close(fd);  // the mapping keeps the file alive
  if (p == MAP_FAILED) return fail(code);
  Mapping m;
  m.data_ = static_cast<const unsigned char*>(p);
  m.size_ = static_cast<std::size_t>(st.st_size);
  return m;
}

}  // namespace lorvo::git::detail
