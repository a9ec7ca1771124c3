#pragma once
// Runs a program the way a user or a script would: arguments passed as they are
// (no shell), standard input fed from a text, standard output captured through a
// pipe, standard error captured, and the exit code or signal reported.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lorvo::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the process ended by a signal
  int signal = 0;
};

struct ProcessOptions {
  std::string stdin_text;
  std::optional<std::string> stdin_path;   // read standard input from this path instead of stdin_text
  std::string cwd;                         // empty: the test's own directory
  std::optional<std::string> stdout_path;  // write standard output to this file instead of the pipe
  bool close_stdout_reader = false;        // the reader of the pipe is gone before the program writes
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the environment
  std::optional<uid_t> run_as;             // drop to this user and group (needs root)
  bool remove_cwd = false;                 // the working directory is gone when the program starts
};

namespace detail {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string temp_file(const std::string& contents) {
  char pattern[] = "/tmp/lorvo-io-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  return pattern;
}

}  // namespace detail

inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                                 const ProcessOptions& options = {}) {
  // Standard input and error go through files so that no pipe can fill up while
  // the other is being read.
  const std::string in_path = options.stdin_path ? *options.stdin_path : detail::temp_file(options.stdin_text);
  const std::string err_path = detail::temp_file("");
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [key, value] : options.env) {
      if (entry.rfind(key + "=", 0) == 0) replaced = true;
    }
    if (!replaced) env_texts.push_back(entry);
  }
  for (const auto& [key, value] : options.env) env_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_texts;
  argv_texts.push_back(program);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (options.close_stdout_reader) ::close(out_pipe[0]);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in_fd = ::open(in_path.c_str(), O_RDONLY);
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (in_fd < 0 || err_fd < 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(err_fd, 2);
    if (options.stdout_path) {
      int out_fd = ::open(options.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0) ::_exit(126);
      ::dup2(out_fd, 1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    if (!options.close_stdout_reader) ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.remove_cwd && ::rmdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.run_as) {
      if (::setgid(*options.run_as) != 0 || ::setuid(*options.run_as) != 0) ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ProcessResult result;
  if (!options.close_stdout_reader) {
    char buf[65536];
    while (true) {
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.err = detail::read_file(err_path);
  if (!options.stdin_path) ::unlink(in_path.c_str());
  ::unlink(err_path.c_str());
  return result;
}

// False in a minimal container or chroot without /dev/pts, where tests that need a
// terminal skip themselves.
inline bool pseudo_terminal_available() {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  ::close(master);
  ::close(slave);
  return true;
}

// Starts the program in a session of its own whose controlling terminal is the
// pseudo-terminal `slave`, with standard input, output and error on it and `env` added
// to the environment. The caller keeps `master`; `slave` is closed here. Answers the
// child's pid, or -1 when it could not be started.
inline pid_t start_on_terminal(int master, int slave, const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(slave);
  return pid;
}

// Runs the program with standard input and output on a terminal of the given
// width (a pseudo-terminal without echo). The input is typed once the program has
// started; what it prints comes back with the terminal's CR LF turned into LF.
inline ProcessResult run_in_terminal(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& input, unsigned short columns,
                                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = columns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  termios modes{};
  ::tcgetattr(slave, &modes);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  ::tcsetattr(slave, TCSANOW, &modes);

  const pid_t pid = start_on_terminal(master, slave, program, args, env);
  if (pid < 0) throw std::runtime_error("fork failed");
  std::size_t typed = 0;
  ProcessResult result;
  char buf[65536];
  while (true) {
    pollfd p{master, static_cast<short>(POLLIN | (typed < input.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 20000) <= 0) break;  // a program that hangs ends the read
    if (p.revents & POLLIN) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the program has gone
      result.out.append(buf, static_cast<std::size_t>(n));
    } else if (p.revents & POLLOUT) {
      ssize_t n = ::write(master, input.data() + typed, input.size() - typed);
      if (n > 0) typed += static_cast<std::size_t>(n);
    } else if (p.revents & (POLLHUP | POLLERR)) {
      break;
    }
  }
  ::close(master);
  int status = 0;
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!reaped) {  // still running after ten seconds: it hangs
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  std::string plain;
  for (std::size_t i = 0; i < result.out.size(); ++i) {
    if (result.out[i] == '\r' && i + 1 < result.out.size() && result.out[i + 1] == '\n') continue;
    plain += result.out[i];
  }
  result.out = plain;
  return result;
}

}  // namespace lorvo::testing
