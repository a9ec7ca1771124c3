// Times a long paste into the line editor through a pseudo-terminal: the program
// (`lorvo -e` on a repository) is started on a terminal 80 columns wide, a single
// line of N characters is written to it as one paste, and the time is taken until
// the echo of its last characters has arrived. Several programs (say, two builds)
// are run in turn, and each keeps its best time.
//
// usage: editor_paste_bench [--runs N] [--timeout SECONDS] [--sizes 10000,40000,...]
//                           <repository> <name>=<lorvo binary>...
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The paste: query-like text with keywords, strings and brackets for the
// highlighters, and no digits, so that the closing digits appear on screen only
// once the whole paste is drawn.
constexpr std::string_view kEnd = "0123456789";

std::string make_paste(std::size_t length) {
  static constexpr std::string_view piece = "select name, \"some text\" (a + b) from commits where ";
  std::string text;
  text.reserve(length);
  while (text.size() + kEnd.size() < length) text += piece;
  text.resize(length - kEnd.size());
  text += kEnd;
  return text;
}

// Follows the program's output with escape sequences and line breaks taken out,
// and says when given text has been written.
class Watcher {
 public:
  explicit Watcher(std::string_view wanted) : wanted_(wanted) {}

  bool feed(std::string_view bytes) {
    for (const char c : bytes) {
      ++bytes_;
      if (in_sequence_) {
        if (c >= 0x40 && c <= 0x7E && !(after_escape_ && c == '[')) in_sequence_ = false;
        after_escape_ = false;
        continue;
      }
      if (c == '\x1b') {
        in_sequence_ = true;
        after_escape_ = true;
        continue;
      }
      if (c == '\r' || c == '\n') continue;
      tail_.push_back(c);
      if (tail_.size() > 2 * wanted_.size()) tail_.erase(0, tail_.size() - wanted_.size());
      if (tail_.ends_with(wanted_)) seen_ = true;
    }
    return seen_;
  }
  bool seen() const { return seen_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::string wanted_;
  std::string tail_;
  bool in_sequence_ = false;
  bool after_escape_ = false;
  bool seen_ = false;
  std::size_t bytes_ = 0;
};

struct Run {
  std::optional<double> seconds;  // nothing: not on screen before the timeout
  double cpu_seconds = 0;
  std::size_t output_bytes = 0;
};

// Reads what is there without waiting longer than `timeout_ms`; false at the end.
bool read_some(int fd, int timeout_ms, Watcher& watcher) {
  struct pollfd ready {fd, POLLIN, 0};
  if (::poll(&ready, 1, timeout_ms) <= 0) return true;
  char chunk[65536];
  const ssize_t count = ::read(fd, chunk, sizeof chunk);
  if (count <= 0) return count < 0 && (errno == EAGAIN || errno == EINTR);
  watcher.feed(std::string_view(chunk, static_cast<std::size_t>(count)));
  return true;
}

Run run_once(const std::string& binary, const std::string& repository, std::size_t length, double timeout) {
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    std::exit(2);
  }
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(binary.c_str(), binary.c_str(), "-e", "-r", repository.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  Run run;
  Watcher prompt("lorvo > ");
  const auto start_wait = Clock::now();
  while (!prompt.seen() && Clock::now() - start_wait < std::chrono::seconds(20)) {
    if (!read_some(master, 50, prompt)) break;
  }
  if (!prompt.seen()) {
    std::fprintf(stderr, "%s: no prompt\n", binary.c_str());
    std::exit(2);
  }
  // Let the first frame settle, so that its bytes are not counted.
  while (read_some(master, 100, prompt) && Clock::now() - start_wait < std::chrono::milliseconds(300)) {
  }

  const std::string paste = make_paste(length);
  Watcher end(kEnd);
  std::size_t written = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(timeout);
  while (!end.seen() && Clock::now() < deadline) {
    struct pollfd ready {master, static_cast<short>(POLLIN | (written < paste.size() ? POLLOUT : 0)), 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    if (ready.revents & POLLIN) {
      char chunk[65536];
      const ssize_t count = ::read(master, chunk, sizeof chunk);
      if (count > 0) end.feed(std::string_view(chunk, static_cast<std::size_t>(count)));
      if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    if ((ready.revents & POLLOUT) && written < paste.size()) {
      const ssize_t count = ::write(master, paste.data() + written, paste.size() - written);
      if (count > 0) written += static_cast<std::size_t>(count);
    }
  }
  if (end.seen()) run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.output_bytes = end.bytes();

  ::kill(child, SIGKILL);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  ::close(master);
  return run;
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    sizes.push_back(std::stoul(text.substr(start, end - start)));
    start = end + 1;
  }
  return sizes;
}

int usage() {
  std::fprintf(stderr,
               "usage: editor_paste_bench [--runs N] [--timeout SECONDS] [--sizes 10000,40000,100000]\n"
               "                          <repository> <name>=<lorvo binary>...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  double timeout = 60;
  std::vector<std::size_t> sizes{10000, 40000, 100000};
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--timeout" && i + 1 < argc) {
      timeout = std::atof(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) return usage();
  const std::string repository = positional[0];
  std::vector<std::pair<std::string, std::string>> programs;
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::size_t equals = positional[i].find('=');
    if (equals == std::string::npos) return usage();
    programs.emplace_back(positional[i].substr(0, equals), positional[i].substr(equals + 1));
  }

  std::printf("%-10s %-12s %12s %12s %14s\n", "characters", "program", "best wall s", "its CPU s", "bytes drawn");
  for (const std::size_t length : sizes) {
    std::vector<std::optional<Run>> best(programs.size());
    // In turn, so that a change in the machine's load falls on every program alike.
    for (int r = 0; r < runs; ++r) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        // A program that missed the timeout once is not run at this size again.
        if (best[p] && !best[p]->seconds) continue;
        const Run run = run_once(programs[p].second, repository, length, timeout);
        if (!best[p] || (run.seconds && (!best[p]->seconds || *run.seconds < *best[p]->seconds))) best[p] = run;
      }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Run& run = *best[p];
      char wall[32];
      if (run.seconds) {
        std::snprintf(wall, sizeof wall, "%.3f", *run.seconds);
      } else {
        std::snprintf(wall, sizeof wall, "> %.0f", timeout);
      }
      std::printf("%-10zu %-12s %12s %12.3f %14zu\n", length, programs[p].first.c_str(), wall, run.cpu_seconds,
                  run.output_bytes);
      std::fflush(stdout);
    }
  }
  return 0;
}
