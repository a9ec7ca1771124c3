/*
 * Writes bytes to a file descriptor until all are taken, retrying calls a signal interrupted and
 * noting a broken pipe as the reader gone. It also tells whether the descriptor is a terminal and
 * how wide it is. Standard output is one shared object.
 */
#include "lorvo/cli/output_stream.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lorvo::cli {

Result<void> FileDescriptorOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) reader_gone_ = true;
      return make_error(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool FileDescriptorOutput::is_terminal() const { return ::isatty(fd_) == 1; }

std::optional<std::size_t> FileDescriptorOutput::terminal_width() const {
  if (!is_terminal()) return std::nullopt;
  winsize size{};
  // A failed query counts as an unknown width, and so does a reported width of 0.
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(size.ws_col);
}

OutputStream& standard_output() {
  static FileDescriptorOutput output(STDOUT_FILENO);
  return output;
}

}  // namespace lorvo::cli
