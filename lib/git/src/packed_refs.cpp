#include "packed_refs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"

namespace lorvo::git::detail {

namespace {

// Long lines are quoted this far: enough to find them in the file.
constexpr std::size_t kQuoted = 60;

std::string quoted_line(std::string_view line) {
  if (line.size() > kQuoted) return debug_string(line.substr(0, kQuoted)) + "...";
  return debug_string(line);
}

}  // namespace

Result<std::vector<PackedRef>> read_packed_refs(const std::string& path) {
  // Plain reads: a stream reports a failed read (a directory in the file's
  // place) by throwing from inside its iterator.
  const auto unreadable = [&](int error) {
    return make_error(format_message("The packed-refs file {} could not be read: {}", debug_string(path),
                                     std::strerror(error)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<PackedRef>{};
    return unreadable(errno);
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_at_end{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return unreadable(errno);
  if (S_ISDIR(info.st_mode)) return unreadable(EISDIR);
  std::string text;
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  const auto damaged = [&](std::size_t line_number, std::string what) {
    return make_error(
        format_message("The packed-refs file {} is damaged: line {} {}", debug_string(path), line_number, what));
  };
  std::vector<PackedRef> refs;
  std::size_t start = 0;
  std::size_t line_number = 0;
  bool header = false;
  bool after_ref = false;  // a peeled line may follow a reference only
  while (start < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      return damaged(line_number, format_message("is cut short (it has no line end): {}", quoted_line(line)));
    }
    start = end + 1;
    if (line_number == 1 && !line.empty() && line[0] == '#') {
      // Only git's traits header may stand there ("# pack-refs with: peeled fully-peeled sorted ").
      if (line.substr(0, 17) != "# pack-refs with:") {
        return damaged(line_number, format_message("starts with '#' but is not a pack-refs header: {}",
                                                   quoted_line(line)));
      }
      header = true;
      continue;
    }
    ObjectId id;
    if (line.size() == 41 && line[0] == '^' && ObjectId::parse_hex(line.substr(1), id)) {
      if (!after_ref) return damaged(line_number, "is a peeled id that follows no reference");
      after_ref = false;
      continue;
    }
    if (line.size() > 41 && line[40] == ' ' && ObjectId::parse_hex(line.substr(0, 40), id)) {
      const std::string_view name = line.substr(41);
      // No reference name holds one, and the library stops reading the file there.
      if (name.find('\0') != std::string_view::npos) {
        return damaged(line_number, format_message("names a reference with a NUL byte in it: {}", quoted_line(name)));
      }
      refs.push_back({std::string(name), id});
      after_ref = true;
      continue;
    }
    if (line_number == 1 && !header) {
      // Kept word for word: what users and scripts have long seen for a file
      // that is no packed-refs file at all.
      return make_error(
          std::string("The packed-refs file did not have a header or wasn't sorted and could not be iterated"));
    }
    return damaged(line_number, format_message("is not a reference: {}", quoted_line(line)));
  }
  return refs;
}

}  // namespace lorvo::git::detail
