#pragma once
// The program driven at a terminal, for the tests of sessions and of Ctrl-C.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {

// What a session's program finds in its environment: the private home, a terminal type.
inline std::vector<std::pair<std::string, std::string>> session_env() {
  const std::string& home = testing::isolated_home();
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"TERM", "xterm"}};
}

// The program in a session on a pseudo-terminal (with the terminal's echo and its
// signal keys), driven a step at a time: type, wait for text to appear, look at what
// came. The terminal is read only when a step asks, and at most as fast as it asks: a
// slow terminal is one that reads little at a time.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    pid_ = testing::start_on_terminal(master_, slave, lorvo_binary(), args, env);
  }
  ~TerminalSession() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return master_ >= 0 && pid_ > 0; }
  void type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }

  // Reads until `text` stands in the output after `from`, `chunk` bytes at a time and
  // one read every `pause`; answers where it ends, or nothing once `seconds` passed.
  std::optional<std::size_t> wait_for(const std::string& text, std::size_t from, double seconds,
                                      std::size_t chunk = 65536,
                                      std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string buffer(chunk, '\0');
    for (;;) {
      if (const auto found = output.find(text, from); found != std::string::npos) return found + text.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n <= 0) return std::nullopt;
      output.append(buffer.data(), static_cast<std::size_t>(n));
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  }

  // The exit code once the program has ended within `seconds`; -1 if it did not, or
  // ended by a signal.
  int exit_code(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      (void)wait_for("\x01never", output.size(), 0.05);  // keeps the terminal drained
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  std::string output;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace lorvo::e2e
