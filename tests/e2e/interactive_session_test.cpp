// A person at a terminal: an error is reported and the session reads the next line,
// with its variables intact, in the plain loop and in the line editor. The same
// lines from a pipe end at the first error.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "terminal_session.h"

namespace lorvo::e2e {
namespace {

const std::string kUnknownColumn = "[Error]: Unknown column `nosuch`";

TEST(TerminalTest, PlainLoopAtATerminalGoesOnAfterAnError) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const auto r = testing::run_in_terminal(lorvo_binary(), {"-r", Fixtures::get().path("history"), "-o", "csv"},
                                          "SELECT nosuch FROM commits\n"
                                          "SET @x = 41\n"
                                          "SELECT @x + 1 AS answer\n"
                                          "SELECT \"\xff\" AS bad\n"
                                          "SELECT @x AS still\n"
                                          "exit\n",
                                          80, session_env());
  EXPECT_EQ(r.out, "lorvo > " + kRed + kUnknownColumn +
                       "\n"
                       "  --> Location 1:7\n"
                       "   |\n"
                       "-> | SELECT nosuch FROM commits\n"
                       "   | \n"
                       "   | -------" +
                       kYellow + "^^^^^^\n" + kRed + "   |\n" + kCyan +
                       " = Help: `DESCRIBE <table>` lists a table's columns; docs/tables.md describes every table" + kReset +
                       "\n"
                       "lorvo > lorvo > answer\n42\n\n"
                       "lorvo > " +
                       kRed + "[Error]: stream did not contain valid UTF-8" + kReset +
                       "\n"
                       "lorvo > still\n41\n\n"
                       "lorvo > Goodbye!\n");
  // Every error was seen on the screen; the session itself ended as asked.
  EXPECT_EQ(r.exit_code, 0);

  // End of input ends such a session the same way.
  const auto ended = testing::run_in_terminal(lorvo_binary(), {"-r", Fixtures::get().path("history"), "-o", "csv"},
                                              "SELECT nosuch FROM commits\nSELECT 7 AS seven\n\x04", 80,
                                              session_env());
  expect_in_order(ended.out, {kUnknownColumn, "seven\n7\n"});
  EXPECT_EQ(ended.out.find("Goodbye!"), std::string::npos);
  EXPECT_EQ(ended.exit_code, 0);
}

TEST(TerminalTest, LineEditorGoesOnAfterAnError) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  // Enter is a carriage return in the editor's raw mode.
  const auto r = testing::run_in_terminal(lorvo_binary(), {"-e", "-r", Fixtures::get().path("history"), "-o", "csv"},
                                          "SELECT nosuch FROM commits\r"
                                          "SET @x = 41\r"
                                          "SELECT @x + 1\r"
                                          "SELEC\r"
                                          "SELECT @x AS still\r"
                                          "exit\r",
                                          80, session_env());
  expect_in_order(r.out, {kUnknownColumn, "column_0", "42", "[Error]: ", "still", "41", "Goodbye!"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// In the line editor a statement spans lines until it is finished, Tab completes a
// column's name, and Tab inside a name or after a name nothing starts with puts in
// nothing (no keyword is completed inside a name).
TEST(TerminalTest, LineEditorReadsAStatementOverLinesAndCompletesNames) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  TerminalSession session({"-e", "-r", Fixtures::get().path("history"), "-o", "csv"}, session_env());
  ASSERT_TRUE(session.started());
  auto at = session.wait_for("lorvo > ", 0, 20);
  ASSERT_TRUE(at) << session.output;

  // Three lines: after the comma and after the second line the statement goes on
  // under the continuation prompt; its `;` runs it, once, as one text.
  session.type("SELECT author_n\t,\r");
  at = session.wait_for("\r\n   ...> ", *at, 20);
  ASSERT_TRUE(at) << session.output;
  session.type("title\r");
  at = session.wait_for("\r\n   ...> ", *at, 20);
  ASSERT_TRUE(at) << session.output;
  const std::size_t before_run = *at;
  session.type("FROM commits WHERE title = \"Fix parser\";\r");
  at = session.wait_for("author_name,title\r\n", before_run, 20);
  ASSERT_TRUE(at) << session.output;
  at = session.wait_for(",Fix parser\r\n", *at, 20);
  ASSERT_TRUE(at) << session.output;
  EXPECT_EQ(session.output.find("[Error]"), std::string::npos) << session.output;
  at = session.wait_for("lorvo > ", *at, 20);
  ASSERT_TRUE(at) << session.output;

  // Tab with the cursor inside author_n (Left), then at the end of a name that no
  // column starts: both statements run as typed.
  session.type("SELECT author_n\x1b[D\t\x1b[F FROM commits\r");
  at = session.wait_for("Unknown column `author_n`", *at, 20);
  ASSERT_TRUE(at) << session.output;
  at = session.wait_for("lorvo > ", *at, 20);
  ASSERT_TRUE(at) << session.output;
  session.type("SELECT nosuch_n\t FROM commits\r");
  at = session.wait_for("Unknown column `nosuch_n`", *at, 20);
  ASSERT_TRUE(at) << session.output;
  at = session.wait_for("lorvo > ", *at, 20);
  ASSERT_TRUE(at) << session.output;

  session.type("exit\r");
  ASSERT_TRUE(session.wait_for("Goodbye!", *at, 20)) << session.output;
  EXPECT_EQ(session.exit_code(20), 0);
}

// A history long enough that walking its diffs takes a while.
const std::string& long_history() {
  static const std::string path = generated_history("long", 20000, "change {}");
  return path;
}

// The long history named many times over: a walk of all its diffs takes seconds even
// in a fast build.
std::vector<std::string> long_histories() {
  std::vector<std::string> args{"-r"};
  for (int i = 0; i < 40; ++i) args.push_back(long_history());
  return args;
}

// Ctrl-C while a long query runs stops the query, not the session: the prompt comes
// back with the variables set before, in the plain loop and in the line editor. At the
// plain loop's idle prompt it drops the line being typed.
TEST(TerminalTest, CtrlCCancelsTheRunningQueryAndTheSessionGoesOn) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "line editor" : "plain loop");
    std::vector<std::string> args = long_histories();
    args.insert(args.end(), {"-o", "csv"});
    if (editor) args.push_back("-e");
    TerminalSession session(args, session_env());
    ASSERT_TRUE(session.started());
    const std::string enter = editor ? "\r" : "\n";
    auto at = session.wait_for("lorvo > ", 0, 20);
    ASSERT_TRUE(at) << session.output;
    session.type("SET @k = 7" + enter);
    at = session.wait_for("lorvo > ", *at, 20);
    ASSERT_TRUE(at) << session.output;
    // Every commit is diffed before any row is printed: the query runs until stopped.
    session.type("SELECT * FROM diffs_changes ORDER BY insertions" + enter);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.type("\x03");
    at = session.wait_for("Query cancelled", *at, 20);
    ASSERT_TRUE(at) << session.output;
    at = session.wait_for("lorvo > ", *at, 20);
    ASSERT_TRUE(at) << session.output;
    EXPECT_EQ(session.output.find("commit_id,"), std::string::npos) << "the query ran to its end";
    if (!editor) {
      // At the idle prompt Ctrl-C drops the half-typed line.
      session.type("SELECT 'half");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      session.type("\x03");
      at = session.wait_for("lorvo > ", *at, 20);
      ASSERT_TRUE(at) << session.output;
    }
    session.type("SELECT @k AS k" + enter);
    at = session.wait_for("k\r\n7\r\n", *at, 20);
    ASSERT_TRUE(at) << session.output;
    session.type("exit" + enter);
    ASSERT_TRUE(session.wait_for("Goodbye!", *at, 20)) << session.output;
    EXPECT_EQ(session.exit_code(20), 0);
  }
}

// Ctrl-C is heard by every step that can run long, not only by the reads: a join, a
// sort and the printing of a large table each stop within a second, the query ends as
// cancelled and the session goes on. Over 3000 commits, which are read in a moment,
// each of these steps runs for seconds when it does not listen.
TEST(TerminalTest, CtrlCStopsAJoinASortAndAPrintWithinASecond) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  struct Step {
    std::string name;
    std::string format;
    // Reads what the slow query reads and does little more. How long it takes tells
    // when the slow query is past its reads, which hear Ctrl-C on their own; empty
    // when `started` tells that instead.
    std::string warm_up;
    std::string query;
    std::string started;  // output that shows the slow step under way
    std::string answer;   // the beginning of the answer that must not come
  };
  const std::string history = generated_history("medium", 3000, "change {}");
  const std::string root = Fixtures::get().git.rev_parse("medium", "main~2999");
  const std::vector<Step> steps = {
      // A condition without an equality joins in a nested loop over every pair; no
      // pair passes it.
      {"join", "csv", "SELECT count() AS n FROM commits a JOIN commits b ON a.commit_id = b.commit_id",
       "SELECT count() AS n FROM commits a JOIN commits b ON len(a.title) + len(b.title) < 0", "", "n\r\n"},
      // Each row's ordering value is long to compute.
      {"sort", "csv", "SELECT count() AS n FROM commits",
       "SELECT commit_id FROM commits ORDER BY len(replicate(title, 500000))", "", "commit_id\r\n"},
      // Rows that wrap into many lines each: the table is long to lay out and to draw,
      // and its last row, the root commit, must not be drawn.
      {"print", "render", "", "SELECT commit_id, replicate(title, 200) AS t FROM commits", "╭", root},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TerminalSession session({"-r", history, "-o", step.format}, session_env());
    ASSERT_TRUE(session.started());
    auto at = session.wait_for("lorvo > ", 0, 20);
    ASSERT_TRUE(at) << session.output;
    session.type("SET @k = 7\n");
    at = session.wait_for("lorvo > ", *at, 20);
    ASSERT_TRUE(at) << session.output;
    std::chrono::duration<double> reads{0};
    if (!step.warm_up.empty()) {
      const auto start = std::chrono::steady_clock::now();
      session.type(step.warm_up + "\n");
      at = session.wait_for("lorvo > ", *at, 60);
      ASSERT_TRUE(at) << session.output;
      reads = std::chrono::steady_clock::now() - start;
    }
    session.type(step.query + "\n");
    at = session.wait_for(step.query, *at, 20);  // the terminal's echo
    ASSERT_TRUE(at) << session.output;
    if (step.started.empty()) {
      std::this_thread::sleep_for(2 * reads + std::chrono::milliseconds(200));
    } else {
      ASSERT_TRUE(session.wait_for(step.started, *at, 60)) << session.output.substr(*at, 2000);
    }
    session.type("\x03");
    const auto cancelled = session.wait_for("Query cancelled", *at, 1.0);
    ASSERT_TRUE(cancelled) << "not cancelled within a second:\n" << session.output.substr(*at, 2000);
    const std::string after_query = session.output.substr(*at, *cancelled - *at);
    EXPECT_EQ(after_query.find(step.answer), std::string::npos) << "the query ran to its end";
    if (!step.started.empty()) {
      // The table drawn so far is closed before the line that tells why it ends.
      expect_in_order(after_query, {step.started, "╰", "Query cancelled"});
    }
    at = session.wait_for("lorvo > ", *cancelled, 20);
    ASSERT_TRUE(at) << session.output.substr(*cancelled);
    session.type("SELECT @k AS k\n");
    at = session.wait_for(step.format == "csv" ? "k\r\n7\r\n" : "│ 7 │", *at, 20);
    ASSERT_TRUE(at) << session.output.substr(*cancelled);
    session.type("exit\n");
    ASSERT_TRUE(session.wait_for("Goodbye!", *at, 20)) << session.output.substr(*at);
    EXPECT_EQ(session.exit_code(20), 0);
  }
}

// Without a terminal nobody is there to go on: SIGINT ends the run as it always did.
TEST(InteractiveSessionTest, WithoutATerminalSigintEndsTheRun) {
  std::string program = testing::shell_quote(lorvo_binary());
  for (const auto& arg : long_histories()) {
    program += ' ';
    program += testing::shell_quote(arg);
  }
  // A job of its own (set -m), so that SIGINT is not ignored as in a plain background job.
  for (const std::string& run : {program + " -o csv -q \"SELECT * FROM diffs_changes ORDER BY insertions\"",
                                 "echo 'SELECT * FROM diffs_changes ORDER BY insertions' | " + program + " -o csv"}) {
    SCOPED_TRACE(run);
    const std::string script = "set -m; " + run + " > /dev/null & sleep 0.3; kill -INT %1; wait %1; echo \"status $?\"";
    const std::string out = Fixtures::get().git.shell("bash -c " + testing::shell_quote(script), true);
    EXPECT_NE(out.find("status 130"), std::string::npos) << out;
  }
}

TEST(InteractiveSessionTest, FromAPipeTheFirstErrorEndsTheRun) {
  ProcessOptions input;
  input.stdin_text = "SET @x = 41\nSELECT @x AS one\nSELECT nosuch FROM commits\nSELECT @x + 1 AS after\nexit\n";
  auto r = run_lorvo({"-r", Fixtures::get().path("history"), "-o", "csv"}, input);
  EXPECT_EQ(r.out.rfind("one\n41\n\n" + kRed + kUnknownColumn + "\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Goodbye!"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);

  // The line editor cannot run without a terminal: the plain loop's rule holds.
  r = run_lorvo({"-e", "-r", Fixtures::get().path("history"), "-o", "csv"}, input);
  EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace lorvo::e2e
