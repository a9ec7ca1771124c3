#include "lorvo/cli/into_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lorvo/format_message.h"

namespace lorvo::cli {

namespace {

std::string system_error_text(int error_number) {
  return format_message("{} (os error {})", std::strerror(error_number), error_number);
}

std::string into_text(const parser::IntoStatement& statement, const core::ResultTable& table) {
  std::string text;
  for (std::size_t i = 0; i < table.titles.size(); ++i) {
    if (i > 0) text += statement.fields_terminated;
    text += table.titles[i];
  }
  text += statement.lines_terminated;
  if (table.groups.empty()) return text;
  for (const auto& row : table.groups.front().rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += statement.fields_terminated;
      text += statement.enclosed;
      text += row.literal(i);
      text += statement.enclosed;
    }
    text += statement.lines_terminated;
  }
  return text;
}

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    if (written == 0) return make_error("failed to write whole buffer");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// What a failed write says: the file the query named, then why.
std::string file_error(const std::string& path, int error_number) {
  return format_message("Could not write \"{}\": {}", path, system_error_text(error_number));
}

// Where a symbolic link points, made a path from where the link stands; nothing with
// errno set when it cannot be read.
std::optional<std::string> link_destination(const std::string& link) {
  std::string destination(256, '\0');
  while (true) {
    const ssize_t size = ::readlink(link.c_str(), destination.data(), destination.size());
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) < destination.size()) {
      destination.resize(static_cast<std::size_t>(size));
      break;
    }
    destination.resize(destination.size() * 2);
  }
  if (destination.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  if (destination.front() == '/') return destination;
  const auto slash = link.rfind('/');
  return slash == std::string::npos ? destination : link.substr(0, slash + 1) + destination;
}

// A link that someone else may have planted to send the write elsewhere: one in a
// directory anybody may add to (sticky and writable by all, as /tmp) that belongs
// neither to the user nor to the directory's owner. The kernel refuses to follow such
// a link when it opens a path; the links here are read by the program itself, so it
// asks the same.
bool planted_link(const std::string& link, const struct stat& link_info) {
  const auto slash = link.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
  struct stat directory_info{};
  if (::stat(directory.c_str(), &directory_info) != 0) return false;
  const bool shared = (directory_info.st_mode & S_ISVTX) != 0 && (directory_info.st_mode & S_IWOTH) != 0;
  return shared && link_info.st_uid != ::geteuid() && link_info.st_uid != directory_info.st_uid;
}

// The path the file is written at: a symbolic link is followed to where it points,
// whether a file is there yet or not, as a shell's redirection follows it, so a link
// is never replaced by a file of its own. A link that may have been planted
// (planted_link) is refused instead.
Result<std::string> resolve_target(const std::string& path) {
  // As many links as the kernel follows in one path.
  constexpr int kMostLinks = 40;
  std::string current = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    struct stat info{};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (planted_link(current, info)) {
      return make_error(format_message(
          "Could not write \"{}\": the symbolic link \"{}\" stands in a directory others may write and is not "
          "yours, so it is not followed",
          path, current));
    }
    auto destination = link_destination(current);
    if (!destination) return make_error(file_error(path, errno));
    current = std::move(*destination);
  }
  return make_error(file_error(path, ELOOP));
}

mode_t new_file_mode(const std::string& target) {
  struct stat info{};
  if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A file that cannot be replaced by renaming another over it (a device, a pipe, a
// file of a pseudo file system) is written in place.
Result<void> write_in_place(const std::string& path, const std::string& target, std::string_view text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return make_error(file_error(path, errno));
  auto written = write_all(fd, text);
  const int close_status = ::close(fd);
  if (!written) return make_error(format_message("Could not write \"{}\": {}", path, written.error()));
  if (close_status != 0) return make_error(file_error(path, errno));
  return {};
}

// The temporary file being written. A signal that ends the process meanwhile would
// leave it beside the target, so while it exists SIGINT, SIGTERM, SIGHUP (the
// terminal closed) and SIGQUIT remove it first and then take their former course. The handler may only use what is safe in a
// signal handler: the path lives in a fixed buffer and is removed with unlink(2).
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char g_temporary_path[PATH_MAX];
volatile std::sig_atomic_t g_temporary_pending = 0;
std::array<struct sigaction, kEndingSignals.size()> g_previous_actions;
std::array<bool, kEndingSignals.size()> g_handled{};

void remove_temporary_and_end(int signal) {
  if (g_temporary_pending) ::unlink(g_temporary_path);
  g_temporary_pending = 0;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &g_previous_actions[i], nullptr);
  }
  // Blocked until the handler returns, then delivered under the former action.
  ::raise(signal);
}

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { release(); }

  // Creates the file from a mkstemp(3) template and guards it; -1 with errno set
  // when it cannot be created. The signals wait while the file exists unguarded.
  int create(std::string& path) {
    sigset_t ending, previous_mask;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous_mask);
    const int fd = ::mkstemp(path.data());
    const int error_number = errno;
    if (fd >= 0) guard(path);
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    errno = error_number;
    return fd;
  }

  // The file is gone (renamed or removed): nothing is left to guard.
  void release() {
    if (!guarded_) return;
    g_temporary_pending = 0;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      if (g_handled[i]) ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
      g_handled[i] = false;
    }
    guarded_ = false;
  }

 private:
  void guard(const std::string& path) {
    // A path too long for the buffer could not have been created.
    if (path.size() >= sizeof g_temporary_path) return;
    std::memcpy(g_temporary_path, path.c_str(), path.size() + 1);
    g_temporary_pending = 1;
    struct sigaction action{};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &action, &g_previous_actions[i]);
      g_handled[i] = true;
      // A signal the process ignores (a background job's SIGINT) stays ignored.
      if (g_previous_actions[i].sa_handler == SIG_IGN) {
        ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
        g_handled[i] = false;
      }
    }
    guarded_ = true;
  }

  bool guarded_ = false;
};

}  // namespace

Result<void> write_into_file(const parser::IntoStatement& statement, const core::ResultTable& table) {
  const std::string& path = statement.file_path;
  const std::string text = into_text(statement, table);
  const auto resolved = resolve_target(path);
  if (!resolved) return make_error(resolved.error());
  std::string target = *resolved;

  struct stat info{};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return make_error(file_error(path, errno));
  if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) return make_error(file_error(path, EISDIR));
    // Opened by the name given: a link of a pseudo file system (/dev/stdout) points
    // at no path that could be named.
    return write_in_place(path, path, text);
  }
  if (exists) {
    struct stat resolved_info{};
    if (::stat(target.c_str(), &resolved_info) != 0 || resolved_info.st_dev != info.st_dev ||
        resolved_info.st_ino != info.st_ino) {
      return write_in_place(path, path, text);
    }
    // Renaming over a file needs only the directory's permission; a file that may not
    // be written must stay as it is.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return make_error(file_error(path, errno));
    ::close(probe);
  }

  const auto slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = directory + "." + base + ".XXXXXX";
  TemporaryFile guard;
  int fd = guard.create(temporary);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // The target's own name may be as long as a name can be; the temporary one then
    // takes a short name of its own.
    temporary = directory + ".lorvo-into.XXXXXX";
    fd = guard.create(temporary);
  }
  // A directory that holds the file but takes no new one (a pseudo file system such
  // as /proc answers "no such file") leaves the file itself to write.
  if (fd < 0 && errno == ENOENT && exists) return write_in_place(path, target, text);
  if (fd < 0) return make_error(file_error(path, errno));

  // Whatever fails from here on removes the temporary file.
  auto fail = [&](int error_number) -> Result<void> {
    ::unlink(temporary.c_str());
    guard.release();
    return make_error(file_error(path, error_number));
  };
  if (::fchmod(fd, new_file_mode(target)) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail(error_number);
  }
  if (auto written = write_all(fd, text); !written) {
    ::close(fd);
    ::unlink(temporary.c_str());
    guard.release();
    return make_error(format_message("Could not write \"{}\": {}", path, written.error()));
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  guard.release();
  return {};
}

}  // namespace lorvo::cli
