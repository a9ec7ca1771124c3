// A person at a terminal: an error is reported and the session reads the next line,
// with its variables intact, in the plain loop and in the line editor. The same
// lines from a pipe end at the first error.
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

std::vector<std::pair<std::string, std::string>> session_env() {
  const std::string& home = testing::isolated_home();
  return {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"TERM", "xterm"}};
}

// Fails the test unless every piece stands in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\nin:\n" << text;
    at = found + piece.size();
  }
}

const std::string kUnknownColumn = "[Error]: Column `nosuch` not exists in any of the selected tables";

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
                       " = Help: Check the documentations to see available fields for each tables" + kReset +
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
