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
#include <utility>
#include <vector>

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
            "Could not write \"" + path("missing/out.csv") + "\": No such file or directory (os error 2)");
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
  EXPECT_EQ(error("SELECT label FROM nums INTO OUTFILE '" + directory_ + "'"),
            "Could not write \"" + directory_ + "\": Is a directory (os error 21)");
}

// A symbolic link is followed whether its file exists yet or not, so the link stays
// a link and the file it names gets the rows, as a shell's redirection does; a
// chain of links is followed to its end, and a loop is an error that names the path.
TEST_F(IntoTest, SymbolicLinksAreFollowedToTheFileTheyName) {
  auto is_link = [](const std::string& file) {
    struct stat info{};
    return ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  };
  write(path("existing.csv"), "previous\n");
  ASSERT_EQ(::symlink("existing.csv", path("to-existing").c_str()), 0);
  ASSERT_EQ(::symlink("fresh.csv", path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(path("dangling").c_str(), path("chain").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", path("loop-b").c_str()), 0);

  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 1 INTO OUTFILE '" + path("to-existing") + "'"));
  EXPECT_TRUE(is_link(path("to-existing")));
  EXPECT_EQ(read(path("existing.csv")), "label\nc\n");

  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 1 INTO OUTFILE '" + path("dangling") + "'"));
  EXPECT_TRUE(is_link(path("dangling"))) << "the link was replaced by a file";
  EXPECT_EQ(read(path("fresh.csv")), "label\nc\n");

  ASSERT_EQ(::unlink(path("fresh.csv").c_str()), 0);
  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 2 INTO DUMPFILE '" + path("chain") + "'"));
  EXPECT_TRUE(is_link(path("chain")));
  EXPECT_TRUE(is_link(path("dangling")));
  EXPECT_EQ(read(path("fresh.csv")), "labelcn");

  EXPECT_EQ(error("SELECT label FROM nums INTO OUTFILE '" + path("loop-a") + "'"),
            "Could not write \"" + path("loop-a") + "\": Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(entries(), 7u) << "no temporary file may be left behind";
}

// In a directory anybody may add to (sticky and writable by all, as /tmp), a link
// that belongs neither to the user nor to the directory's owner may have been put
// there to send the write elsewhere: it is not followed, whether its file exists or
// not, and nothing is written. The user's own link there is followed.
TEST_F(IntoTest, ALinkOthersPlantedInASharedDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
  const std::string shared = path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  write(path("victim.csv"), "precious\n");
  const std::vector<std::pair<std::string, std::string>> planted = {
      {shared + "/to-existing", path("victim.csv")}, {shared + "/dangling", path("created.csv")}};
  for (const auto& [link, destination] : planted) {
    SCOPED_TRACE(link);
    ASSERT_EQ(::symlink(destination.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const std::string message = error("SELECT label FROM nums INTO OUTFILE '" + link + "'");
    EXPECT_TRUE(message.starts_with("Could not write \"" + link + "\": ")) << message;
    EXPECT_NE(message.find("not followed"), std::string::npos) << message;
  }
  EXPECT_EQ(read(path("victim.csv")), "precious\n");
  EXPECT_NE(::access(path("created.csv").c_str(), F_OK), 0);

  const std::string own = shared + "/own";
  ASSERT_EQ(::symlink(path("mine.csv").c_str(), own.c_str()), 0);
  ASSERT_TRUE(run("SELECT label FROM nums LIMIT 1 INTO OUTFILE '" + own + "'"));
  EXPECT_EQ(read(path("mine.csv")), "label\nc\n");

  for (const std::string name : {"to-existing", "dangling", "own"}) ::unlink((shared + "/" + name).c_str());
  EXPECT_EQ(::rmdir(shared.c_str()), 0) << "something was left in the shared directory";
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

  EXPECT_EQ(message, "Could not write \"" + path("locked.csv") + "\": Permission denied (os error 13)");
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

  EXPECT_EQ(message, "Could not write \"" + path("keep.csv") + "\": File too large (os error 27)");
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
  const std::string named = "Could not write \"" + target + "\": ";
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    expected = named + std::strerror(errno);
    expected += " (os error " + std::to_string(errno) + ")";
  } else {
    if (::write(fd, "x\n", 2) < 0) expected = named + std::strerror(errno) + " (os error " + std::to_string(errno) + ")";
    ::close(fd);
  }
  ASSERT_NE(expected, "<written>") << target << " took a write";
  const std::string message = error("SELECT label FROM nums INTO OUTFILE '" + target + "'");
  EXPECT_EQ(message, expected);
  EXPECT_NE(message, named + "No such file or directory (os error 2)");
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
