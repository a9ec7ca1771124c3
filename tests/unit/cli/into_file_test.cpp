#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../engine/engine_test_support.h"
#include "lorvo/cli/into_file.h"

namespace lorvo::cli::testing {
namespace {

using engine::SelectedToFileResult;
using engine::testing::B;
using engine::testing::EngineTest;
using engine::testing::F;
using engine::testing::I;
using engine::testing::T;
using engine::testing::values;

// Queries run by the engine over small tables, their INTO written as the command line
// writes it.

class IntoTest : public EngineTest {
 protected:
  IntoTest() {
    provider.into = write_into_file;
    char pattern[] = "/tmp/lorvo-into-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    directory_ = made ? made : "/tmp";
  }
  ~IntoTest() override {
    if (DIR* dir = ::opendir(directory_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ::unlink((directory_ + "/" + name).c_str());
      }
      ::closedir(dir);
    }
    ::rmdir(directory_.c_str());
  }

  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::size_t entries() const {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(directory_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ++count;
      }
      ::closedir(dir);
    }
    return count;
  }

  std::string directory_;
};

TEST_F(IntoTest, OutfileWithDefaultTerminators) {
  auto results = run("SELECT name, age FROM people LIMIT 2 INTO OUTFILE '" + path("out.csv") + "'");
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE(results->at(0).is<SelectedToFileResult>());
  EXPECT_EQ(read(path("out.csv")), "name,age\nann,30\nbob,25\n");
}

TEST_F(IntoTest, OutfileOptionsEncloseValuesButNotTitles) {
  ASSERT_TRUE(run("SELECT name, city FROM people WHERE name = 'dan' INTO OUTFILE '" + path("o.txt") +
                  "' FIELDS TERMINATED BY ';' ENCLOSED '\"' LINES TERMINATED BY '|'"));
  EXPECT_EQ(read(path("o.txt")), "name;city|\"dan\";\"Null\"|");
}

TEST_F(IntoTest, DumpfileHasNoSeparators) {
  ASSERT_TRUE(run("SELECT name, age FROM people LIMIT 2 INTO DUMPFILE '" + path("dump") + "'"));
  EXPECT_EQ(read(path("dump")), "nameageann30bob25");
}

TEST_F(IntoTest, EmptyResultWritesTheTitleLineOnly) {
  ASSERT_TRUE(run("SELECT void_col FROM nothing INTO OUTFILE '" + path("empty.csv") + "'"));
  EXPECT_EQ(read(path("empty.csv")), "void_col\n");
  ASSERT_TRUE(run("SELECT name FROM people WHERE name = 'zed' GROUP BY name INTO OUTFILE '" + path("none.csv") + "'"));
  EXPECT_EQ(read(path("none.csv")), "name\n");
}

TEST_F(IntoTest, ReplacesAnExistingFileCompletely) {
  write(path("old.csv"), "a much longer previous content that must not survive\n");
  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 1 INTO OUTFILE '" + path("old.csv") + "'"));
  EXPECT_EQ(read(path("old.csv")), "label\nc\n");
  EXPECT_EQ(entries(), 1u) << "no temporary file may be left behind";
}

TEST_F(IntoTest, MissingDirectoryReportsTheSystemError) {
  EXPECT_EQ(error("SELECT label FROM nums INTO OUTFILE '" + path("missing/out.csv") + "'"),
            "No such file or directory (os error 2)");
}

TEST_F(IntoTest, LongestFileNameStillWorks) {
  const std::string name(255, 'l');
  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 1 INTO OUTFILE '" + path(name) + "'"));
  EXPECT_EQ(read(path(name)), "label\nc\n");
  EXPECT_EQ(entries(), 1u);
}

// A pipe cannot be replaced by renaming a file over it; it is written in place.
TEST_F(IntoTest, PipeTargetIsWrittenInPlace) {
  const std::string fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(run("SELECT label FROM nums INTO OUTFILE '" + fifo + "'"));
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "label\nc\nn\na\nb\n");
  struct stat info{};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(IntoTest, DirectoryTargetFails) {
  EXPECT_EQ(error("SELECT label FROM nums INTO OUTFILE '" + directory_ + "'"), "Is a directory (os error 21)");
}

// Renaming over a file needs only the directory's permission, so a file its user
// may not write must be refused before anything is replaced. Root may write any
// file, so the query runs in a child process under an unprivileged user.
TEST_F(IntoTest, FileThatMayNotBeWrittenIsLeftUnchanged) {
  write(path("locked.csv"), "locked\n");
  ASSERT_EQ(::chmod(path("locked.csv").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(directory_.c_str(), 0777), 0);
  const std::string query = "SELECT label FROM nums INTO OUTFILE '" + path("locked.csv") + "'";

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string message = error(query);
    const ssize_t sent = ::write(channel[1], message.data(), message.size());
    ::_exit(sent == static_cast<ssize_t>(message.size()) ? 0 : 3);
  }
  ::close(channel[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  EXPECT_EQ(message, "Permission denied (os error 13)");
  EXPECT_EQ(read(path("locked.csv")), "locked\n");
  EXPECT_EQ(entries(), 1u);
}

// A write that fails half way (here: past the file size limit) leaves the existing
// file as it was, and no temporary file behind.
TEST_F(IntoTest, FailedWriteLeavesTheExistingFileUnchanged) {
  write(path("keep.csv"), "previous\n");
  std::string long_label(4096, 'x');
  for (int i = 0; i < 8; ++i) provider.tables["nums"].rows.push_back(values(I(i), T(long_label), F(0), B(true)));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = error("SELECT label FROM nums INTO OUTFILE '" + path("keep.csv") + "'");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(message, "File too large (os error 27)");
  EXPECT_EQ(read(path("keep.csv")), "previous\n");
  EXPECT_EQ(entries(), 1u);
}

// A pseudo file system takes no new file beside its own, so the report names what
// failed for the file itself: opening it for writing or writing it.
TEST_F(IntoTest, ProcTargetReportsTheCallThatFailed) {
  const std::string target = "/proc/version";
  struct stat info{};
  if (::stat(target.c_str(), &info) != 0) GTEST_SKIP() << "no " << target << " here";
  std::string expected = "<written>";
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    expected = std::strerror(errno);
    expected += " (os error " + std::to_string(errno) + ")";
  } else {
    if (::write(fd, "x\n", 2) < 0) expected = std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")";
    ::close(fd);
  }
  ASSERT_NE(expected, "<written>") << target << " took a write";
  const std::string message = error("SELECT label FROM nums INTO OUTFILE '" + target + "'");
  EXPECT_EQ(message, expected);
  EXPECT_NE(message, "No such file or directory (os error 2)");
}

// Which signal the file size hook raises in the child.
volatile std::sig_atomic_t g_hook_signal = 0;

void raise_hook_signal(int) { ::raise(g_hook_signal); }

// A signal that ends the process while the result is being written removes the
// temporary file and still ends the process by that signal. The write is cut short
// by the file size limit, whose signal raises the one under test.
TEST_F(IntoTest, EndingSignalRemovesTheTemporaryFile) {
  std::string long_label(4096, 'x');
  for (int i = 0; i < 8; ++i) provider.tables["nums"].rows.push_back(values(I(i), T(long_label), F(0), B(true)));
  write(path("kept.csv"), "previous\n");

  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signal, SIG_DFL);
      rlimit no_core{};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      g_hook_signal = signal;
      struct sigaction hook{};
      hook.sa_handler = raise_hook_signal;
      sigemptyset(&hook.sa_mask);
      ::sigaction(SIGXFSZ, &hook, nullptr);
      rlimit small{};
      ::getrlimit(RLIMIT_FSIZE, &small);
      small.rlim_cur = 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
      error("SELECT label FROM nums INTO OUTFILE '" + path("kept.csv") + "'");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "child status " << status;
    EXPECT_EQ(read(path("kept.csv")), "previous\n");
    EXPECT_EQ(entries(), 1u) << "the temporary file must be removed";
  }
}

// The handlers are there only while a temporary file exists.
TEST_F(IntoTest, SignalActionsAreRestoredAfterwards) {
  constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::array<struct sigaction, kSignals.size()> before{};
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], nullptr, &before[i]);
  ASSERT_TRUE(run("SELECT label FROM nums INTO OUTFILE '" + path("a.csv") + "'"));
  EXPECT_FALSE(run("SELECT label FROM nums INTO OUTFILE '" + path("missing/b.csv") + "'"));
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction after{};
    ::sigaction(kSignals[i], nullptr, &after);
    EXPECT_EQ(after.sa_handler, before[i].sa_handler) << strsignal(kSignals[i]);
  }
}

}  // namespace
}  // namespace lorvo::cli::testing
