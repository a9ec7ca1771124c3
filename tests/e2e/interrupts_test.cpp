// Ctrl-C at a terminal stops what runs long: an expression computed over and over,
// and a long table printed to a terminal that reads slowly. Each ends as cancelled
// within a second and the session goes on.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "terminal_session.h"

namespace lorvo::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string& interrupted_history() {
  static const std::string path = generated_history("interrupted", 3000, "change number {} of the history");
  return path;
}

// After a cancelled query the session goes on with what was set before it.
void expect_session_goes_on(TerminalSession& session, std::size_t from, const std::string& answer) {
  auto at = session.wait_for("lorvo > ", from, 20);
  ASSERT_TRUE(at) << session.output.substr(from);
  session.type("SELECT @k AS k\n");
  at = session.wait_for(answer, *at, 20);
  ASSERT_TRUE(at) << session.output.substr(from);
  session.type("exit\n");
  ASSERT_TRUE(session.wait_for("Goodbye!", *at, 20)) << session.output.substr(*at);
  EXPECT_EQ(session.exit_code(20), 0);
}

// Types `query` in a session, sends Ctrl-C once it has run for a while, and expects
// the query cancelled within a second with none of its answer, the session going on.
void expect_cancelled_within_a_second(const std::string& query, const std::string& answer) {
  SCOPED_TRACE(query);
  TerminalSession session({"-r", interrupted_history(), "-o", "csv"}, session_env());
  ASSERT_TRUE(session.started());
  auto at = session.wait_for("lorvo > ", 0, 20);
  ASSERT_TRUE(at) << session.output;
  session.type("SET @k = 7\n");
  at = session.wait_for("lorvo > ", *at, 20);
  ASSERT_TRUE(at) << session.output;
  session.type(query + "\n");
  at = session.wait_for(query, *at, 20);  // the terminal's echo
  ASSERT_TRUE(at) << session.output;
  // Past the read of the 3000 commits, which hears Ctrl-C on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  session.type("\x03");
  const auto cancelled = session.wait_for("Query cancelled", *at, 1.0);
  ASSERT_TRUE(cancelled) << "not cancelled within a second:\n" << session.output.substr(*at);
  EXPECT_EQ(session.output.substr(*at, *cancelled - *at).find(answer), std::string::npos) << "the query ran to its end";
  expect_session_goes_on(session, *cancelled, "k\r\n7\r\n");
}

// Ctrl-C while a window's frames are aggregated one by one: each row's frame is the
// rest of the partition and the median keeps no running form, so the frames take
// long over a few thousand rows.
TEST(InterruptsTest, CtrlCStopsAWindowOverManyFrames) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  expect_cancelled_within_a_second(
      "SELECT median(len(replicate(title, 20))) OVER (ORDER BY datetime ROWS BETWEEN CURRENT ROW AND UNBOUNDED "
      "FOLLOWING) AS m FROM commits",
      "m\r\n");
}

// Ctrl-C while an expression is computed over and over stops it within a second,
// whether it stands in the selection of a query without a table or in a condition
// computed for each row; without the request each takes minutes. The count of
// BENCHMARK is run by the evaluator, which is to look at the request in that loop.
TEST(InterruptsTest, CtrlCStopsAnExpressionThatRunsLong) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  expect_cancelled_within_a_second("SELECT BENCHMARK(1000000000, 1 + 1) AS x", "x\r\n");
  expect_cancelled_within_a_second("SELECT commit_id FROM commits WHERE BENCHMARK(100000000, len(title)) = 0",
                                   "commit_id\r\n");
}

// A rendered table printed to a terminal that takes a moment for every few kilobytes:
// once Ctrl-C is heard, only what was handed over by then follows, so the table is
// closed and the query ends as cancelled within a second, and the last rows are never
// drawn. A piece of a mebibyte handed over whole would take seconds here.
TEST(InterruptsTest, CtrlCStopsATableDrawnToASlowTerminalWithinASecond) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const std::string history = interrupted_history();
  const std::string root = Fixtures::get().git.rev_parse("interrupted", "main~2999");
  TerminalSession session({"-r", history}, session_env());
  ASSERT_TRUE(session.started());
  auto at = session.wait_for("lorvo > ", 0, 20);
  ASSERT_TRUE(at) << session.output;
  session.type("SET @k = 7\n");
  at = session.wait_for("lorvo > ", *at, 20);
  ASSERT_TRUE(at) << session.output;
  // About 3 MB of table: every row wraps into several lines.
  const std::string query = "SELECT commit_id, replicate(title, 25) AS t FROM commits";
  session.type(query + "\n");
  at = session.wait_for(query, *at, 20);
  ASSERT_TRUE(at) << session.output;
  // The table has begun; then nobody reads for a while, so the program waits with
  // output handed over and not yet taken.
  at = session.wait_for("╭", *at, 60, 1024);
  ASSERT_TRUE(at) << session.output.substr(*at);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.type("\x03");
  const auto interrupted = Clock::now();
  const std::size_t before = session.output.size();
  // About 400 kB a second: the terminal's own buffers (some 70 kB) take a fifth of a
  // second, a mebibyte handed over whole more than two seconds.
  const auto cancelled = session.wait_for("Query cancelled", before, 1.0, 4096, std::chrono::milliseconds(10));
  const double seconds = std::chrono::duration<double>(Clock::now() - interrupted).count();
  ASSERT_TRUE(cancelled) << "not cancelled within a second; " << session.output.size() - before
                         << " bytes came after Ctrl-C";
  EXPECT_LT(seconds, 1.0);
  EXPECT_LT(*cancelled - before, std::size_t{256} << 10) << "too much came after Ctrl-C";
  const std::string after_query = session.output.substr(*at, *cancelled - *at);
  EXPECT_EQ(after_query.find(root), std::string::npos) << "the whole table was drawn";
  expect_in_order(after_query, {"╰", "Query cancelled"});
  expect_session_goes_on(session, *cancelled, "│ 7 │");
}

}  // namespace
}  // namespace lorvo::e2e
