// The real terminal layer on a pseudo-terminal: raw mode on and off on every way
// out of a read, input bytes, and refusal when the input is no terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "lorvo/editor/query_hooks.h"
#include "terminal_model.h"

namespace lorvo::editor {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  bool canonical() const {
    struct termios mode {};
    ::tcgetattr(slave_, &mode);
    return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(LineEditorTerminal, RawModeOnlyWhileReading) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  ASSERT_TRUE(pty.canonical());
  LineEditor editor = make_line_editor();
  PosixTerminal terminal(pty.slave(), pty.slave());
  // Typed before raw mode is on: the terminal turns the Enter into a line feed.
  ASSERT_EQ(::write(pty.master(), "sho\t tables\r", 12), 12);
  const ReadResult result = editor.read_line(terminal);
  EXPECT_EQ(result.status, ReadStatus::Line);
  EXPECT_EQ(result.text, "show tables");
  EXPECT_TRUE(pty.canonical());

  ASSERT_TRUE(terminal.enter_raw());
  EXPECT_FALSE(pty.canonical());
  {
    PosixTerminal second(pty.slave(), pty.slave());  // a destroyed terminal leaves raw mode too
    terminal.leave_raw();
    ASSERT_TRUE(second.enter_raw());
    EXPECT_FALSE(pty.canonical());
  }
  EXPECT_TRUE(pty.canonical());
}

// A terminal whose read throws: the editor must still leave raw mode.
class ThrowingTerminal final : public TerminalIo {
 public:
  bool raw = false;
  Result<void> enter_raw() override {
    raw = true;
    return {};
  }
  void leave_raw() override { raw = false; }
  Result<Input> read(std::optional<int>) override { throw std::runtime_error("boom"); }
  void write(std::string_view) override {}
  std::size_t width() const override { return 80; }
};

TEST(LineEditorTerminal, AnExceptionLeavesRawMode) {
  LineEditor editor = make_line_editor();
  ThrowingTerminal terminal;
  EXPECT_THROW(editor.read_line(terminal), std::runtime_error);
  EXPECT_FALSE(terminal.raw);
}

TEST(LineEditorTerminal, AFatalSignalRestoresTheTerminal) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixTerminal terminal(pty.slave(), pty.slave());
    if (!terminal.enter_raw()) ::_exit(3);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(pty.canonical());
}

TEST(LineEditorTerminal, RefusesInputThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  PosixTerminal terminal(fds[0], fds[1]);
  const auto raw = terminal.enter_raw();
  EXPECT_FALSE(raw);
  LineEditor editor = make_line_editor();
  EXPECT_EQ(editor.read_line(terminal).status, ReadStatus::Unavailable);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineEditorTerminal, ReadsBytesWaitsAndSeesTheEnd) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  PosixTerminal terminal(pty.slave(), pty.slave());
  ASSERT_TRUE(terminal.enter_raw());
  auto quiet = terminal.read(10);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->kind, InputKind::Timeout);
  ASSERT_EQ(::write(pty.master(), "\x1b[A", 3), 3);
  auto bytes = terminal.read(1000);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->kind, InputKind::Bytes);
  EXPECT_EQ(bytes->bytes, "\x1b[A");
  EXPECT_GT(terminal.width(), 0u);
  terminal.leave_raw();
}

// A paste far longer than one read of the terminal, written while the editor reads
// and draws: the line arrives whole and the screen ends as one frame of it shows.
TEST(LineEditorTerminal, ALongPasteArrivesWholeAndIsShownAsItIs) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  struct winsize size {};
  size.ws_col = 60;
  size.ws_row = 24;
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &size), 0);

  std::string paste;
  for (int i = 0; paste.size() < 30000; ++i) paste += "select " + std::to_string(i) + ", \"x\" (y) 漢 ";
  paste += "from t";

  std::atomic<bool> done{false};
  std::string output;
  std::thread reader([&] {
    std::array<char, 4096> chunk{};
    for (;;) {
      struct pollfd ready {pty.master(), POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) {
        const ssize_t count = ::read(pty.master(), chunk.data(), chunk.size());
        if (count > 0) output.append(chunk.data(), static_cast<std::size_t>(count));
      } else if (done) {
        return;
      }
    }
  });
  std::thread writer([&] {
    // Only once raw mode is on: the terminal's own line editing would echo the paste
    // and cut it at its line length.
    while (pty.canonical()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string bytes = paste + "\r";
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t count = ::write(pty.master(), bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1000));
      if (count <= 0) return;
      at += static_cast<std::size_t>(count);
    }
  });

  LineEditor editor = make_line_editor();
  PosixTerminal terminal(pty.slave(), pty.slave());
  const ReadResult result = editor.read_line(terminal);
  writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(result.status, ReadStatus::Line);
  EXPECT_EQ(result.text, paste);

  TerminalModel drawn(60);
  drawn.feed(output);
  TerminalModel whole(60);
  editor.buffer().set_text(unicode::decode_utf8(paste));
  whole.feed(editor.render_frame(60, 0, true).bytes);
  whole.feed("\r\n");
  EXPECT_EQ(drawn.contents(), whole.contents());
  EXPECT_EQ(drawn.row(), whole.row());
}

}  // namespace
}  // namespace lorvo::editor
