/*
 * Puts a terminal into raw mode, reads input from it and writes output to it, keeping process-wide
 * state so that a fatal signal or process exit can put the terminal back. enter_raw saves the
 * current mode in globals, installs handlers for the fatal signals and SIGWINCH, then applies the
 * raw settings and checks them; leave_raw and the destructor undo both. A fatal signal restores
 * the mode, reinstates that signal's earlier disposition and raises it again. SIGWINCH only sets a
 * flag, which read reports as a Resized input before it next polls. width and height ask the
 * output descriptor first, then the input.
 */
#include "lorvo/editor/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace lorvo::editor {

namespace {

// What a signal handler needs to put the terminal back. Only one terminal is in raw
// mode at a time, so one set of globals serves.
struct termios g_saved_mode;
int g_raw_fd = -1;
// Guards restore_terminal, so the saved mode is applied at most once per entry, whether by
// leave_raw, a signal or the exit hook.
volatile std::sig_atomic_t g_raw_active = 0;
volatile std::sig_atomic_t g_resized = 0;

constexpr std::array<int, 5> kFatalSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT};
std::array<struct sigaction, kFatalSignals.size()> g_previous_fatal;
struct sigaction g_previous_winch;

void restore_terminal() {
  if (g_raw_active) {
    ::tcsetattr(g_raw_fd, TCSADRAIN, &g_saved_mode);
    g_raw_active = 0;
  }
}

void on_fatal_signal(int signal) {
  restore_terminal();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    // Only the signal being handled gets its earlier action back; the others keep this handler.
    if (kFatalSignals[i] == signal) ::sigaction(signal, &g_previous_fatal[i], nullptr);
  }
  // Blocked until the handler returns, then delivered under the previous disposition.
  ::raise(signal);
}

void on_resize(int) { g_resized = 1; }

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &action, &g_previous_fatal[i]);
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, &g_previous_winch);
}

void remove_handlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
}

std::string system_error_text(int error) { return std::strerror(error); }

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

PosixTerminal::PosixTerminal(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(::isatty(output_fd) ? output_fd : input_fd) {}

PosixTerminal::~PosixTerminal() { leave_raw(); }

Result<void> PosixTerminal::enter_raw() {
  if (raw_) return {};
  if (!::isatty(input_fd_)) return make_error("standard input is not a terminal");
  struct termios mode {};
  if (::tcgetattr(input_fd_, &mode) != 0) return make_error(system_error_text(errno));
  struct termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  // A read waits for at least one byte with no timer between bytes; timeouts come from poll in
  // read instead.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // Registered on the first entry into raw mode only; at exit it does nothing unless raw mode is
  // still active.
  static const bool exit_hook = [] { return std::atexit(restore_terminal) == 0; }();
  (void)exit_hook;

  g_saved_mode = mode;
  g_raw_fd = input_fd_;
  install_handlers();
  // Set before the mode changes, so a signal arriving during tcsetattr still puts the saved mode
  // back.
  g_raw_active = 1;
  if (::tcsetattr(input_fd_, TCSADRAIN, &raw) != 0) {
    const int error = errno;
    g_raw_active = 0;
    remove_handlers();
    return make_error(system_error_text(error));
  }
  // tcsetattr succeeds when any one change took; raw mode needs all of them.
  struct termios applied {};
  if (::tcgetattr(input_fd_, &applied) != 0 || (applied.c_lflag & (ECHO | ICANON)) != 0) {
    restore_terminal();
    remove_handlers();
    return make_error("the terminal refused raw mode");
  }
  raw_ = true;
  return {};
}

void PosixTerminal::leave_raw() {
  if (!raw_) return;
  restore_terminal();
  remove_handlers();
  raw_ = false;
}

Result<Input> PosixTerminal::read(std::optional<int> timeout_ms) {
  for (;;) {
    if (g_resized) {
      g_resized = 0;
      return Input{InputKind::Resized, {}};
    }
    struct pollfd waiting {input_fd_, POLLIN, 0};
    // No timeout means -1, so poll waits indefinitely; a SIGWINCH ends the wait with EINTR, and
    // the loop then reports Resized.
    const int ready = ::poll(&waiting, 1, timeout_ms.value_or(-1));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    if (ready == 0) return Input{InputKind::Timeout, {}};
    // Room for whatever a paste has put in the terminal's queue, in one read.
    std::string chunk(kReadChunk, '\0');
    const ssize_t count = ::read(input_fd_, chunk.data(), chunk.size());
    if (count > 0) {
      chunk.resize(static_cast<std::size_t>(count));
      return Input{InputKind::Bytes, std::move(chunk)};
    }
    // A read of zero bytes is reported as the end of input.
    if (count == 0) return Input{InputKind::End, {}};
    if (errno == EINTR || errno == EAGAIN) continue;
    return make_error(system_error_text(errno));
  }
}

void PosixTerminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(output_fd_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that cannot be drawn on shows up as a read failure next
    }
    // A partial write drops the bytes written and loops to send the rest.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::size_t PosixTerminal::width() const {
  struct winsize size {};
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (::ioctl(input_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  // 80 columns when neither descriptor reports a size, while height answers 0, which the screen
  // takes as unknown.
  return 80;
}

std::size_t PosixTerminal::height() const {
  struct winsize size {};
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  if (::ioctl(input_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 0;
}

}  // namespace lorvo::editor
