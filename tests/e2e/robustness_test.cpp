// Queries and repositories built to exhaust the program: a query whose
// structures (a materialised WITH table, groups, a sort buffer, a subquery's
// rows) grow past the memory budget ends with the documented report and exit
// code 1, never by the system's hand, and a session at a terminal goes on; a
// delta that would make a blob of gigabytes is refused naming it; a chain of
// WITH tables that would recurse past the stack is refused before it runs.
#include "e2e_support.h"
#include "pack_writer.h"

namespace lorvo::e2e {
namespace {

// Commits enough that each query below holds some 100 MiB at once.
class ManyCommits {
 public:
  static ManyCommits& get() {
    static ManyCommits repo;
    return repo;
  }
  GitFixture fx;
  std::string path;
  static constexpr int kCommits = 48;

 private:
  ManyCommits() {
    fx.init("many");
    std::string stream;
    for (int k = 1; k <= kCommits; ++k) {
      stream += "commit refs/heads/main\nmark :" + std::to_string(k) + "\n";
      const std::string when = std::to_string(1700000000 + k) + " +0000\n";
      stream += "author Ada <ada@example.com> " + when + "committer Cy <cy@example.com> " + when;
      const std::string message = "change " + std::to_string(k) + "\n";
      stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
      if (k > 1) stream += "from :" + std::to_string(k - 1) + "\n";
      const std::string text = "line " + std::to_string(k) + "\n";
      stream += "M 100644 inline a.txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    }
    fx.write("stream", stream);
    fx.git("many", "fast-import --quiet < " + fx.path("stream"));
    path = fx.path("many");
  }
};

// Each row carries a 2 MB text: 48 of them are some 100 MB held at once.
const std::string kBig = "replicate(commit_id, 50000)";
const std::vector<std::string> kQueries = {
    "WITH t AS (SELECT " + kBig + " AS big FROM commits) SELECT count() AS n FROM t",
    "SELECT count() AS n FROM (SELECT " + kBig + " AS big FROM commits GROUP BY big) AS g",
    "SELECT count() AS n FROM (SELECT " + kBig + " AS big FROM commits ORDER BY big) AS s",
    "SELECT count() AS n FROM (SELECT DISTINCT " + kBig + " AS big FROM commits) AS d",
};
const std::string kSmall = "40M";
const std::string kOutOfMemory = kRed + "[Exception]: Out of memory while running the query" + kReset + "\n";

ProcessResult csv(const std::vector<std::string>& options, const std::string& query, ProcessOptions process = {}) {
  std::vector<std::string> args = options;
  for (const std::string& arg : {std::string("-r"), ManyCommits::get().path, std::string("-o"), std::string("csv"),
                                 std::string("-q"), query}) {
    args.push_back(arg);
  }
  return run_lorvo(args, std::move(process));
}

TEST(MemoryBudgetTest, AQueryPastTheBudgetEndsWithTheDocumentedError) {
  for (const std::string& query : kQueries) {
    SCOPED_TRACE(query);
    const auto limited = csv({"--memory-limit", kSmall}, query);
    EXPECT_EQ(limited.exit_code, 1) << limited.err;
    EXPECT_EQ(limited.out, kOutOfMemory) << limited.err;
    // The budget is what stopped it: under the default one it answers.
    const auto whole = csv({}, query);
    EXPECT_EQ(whole.exit_code, 0) << whole.out << whole.err;
    EXPECT_EQ(whole.out, "n\n" + std::to_string(ManyCommits::kCommits) + "\n\n");
  }
  // What fits answers under the same budget.
  const auto small = csv({"--memory-limit", kSmall}, "SELECT count() AS n FROM commits");
  EXPECT_EQ(small.exit_code, 0) << small.out << small.err;
  EXPECT_EQ(small.out, "n\n48\n\n");
}

TEST(MemoryBudgetTest, TheVariableSetsTheBudgetAndTheOptionWins) {
  ProcessOptions small;
  small.env.emplace_back("LORVO_MEMORY_LIMIT", kSmall);
  const auto by_variable = csv({}, kQueries.front(), small);
  EXPECT_EQ(by_variable.exit_code, 1);
  EXPECT_EQ(by_variable.out, kOutOfMemory);
  const auto option_wins = csv({"--memory-limit", "4G"}, kQueries.front(), small);
  EXPECT_EQ(option_wins.exit_code, 0) << option_wins.out << option_wins.err;

  ProcessOptions invalid;
  invalid.env.emplace_back("LORVO_MEMORY_LIMIT", "plenty");
  const auto refused = csv({}, "SELECT 1", invalid);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Invalid memory limit in LORVO_MEMORY_LIMIT\n");
  const auto bad_option = csv({"--memory-limit", "12X"}, "SELECT 1");
  EXPECT_EQ(bad_option.exit_code, 1);
  EXPECT_EQ(bad_option.out, "Invalid memory limit\n");
}

TEST(MemoryBudgetTest, ASessionAtATerminalGoesOnAfterRunningOutOfMemory) {
  if (!testing::pseudo_terminal_available()) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const std::string& home = testing::isolated_home();
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"TERM", "xterm"}};
  std::string input;
  for (const std::string& query : kQueries) input += query + "\nSELECT count() AS n FROM commits\n";
  const auto r = testing::run_in_terminal(
      lorvo_binary(), {"--memory-limit", kSmall, "-r", ManyCommits::get().path, "-o", "csv"}, input + "\x04", 80, env);
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < kQueries.size(); ++k) {
    expected.push_back("[Exception]: Out of memory while running the query");
    expected.push_back("n\n48\n");
  }
  expect_in_order(r.out, expected);
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// A pack whose one commit holds a blob made by a delta of a quarter of a MiB
// that copies a 64 KiB base 262,144 times: 16 GiB. The budget refuses it
// before anything is allocated, naming the blob.
TEST(MemoryBudgetTest, ADeltaPastTheBudgetIsRefusedNamingTheBlob) {
  GitFixture fx;
  fx.init("r", true);
  const auto id_of = [](unsigned char first) {
    git::ObjectId id;
    for (std::size_t i = 0; i < 20; ++i) id.bytes[i] = static_cast<unsigned char>(first + i * 7);
    return id;
  };
  const git::ObjectId base = id_of(0x11), huge = id_of(0x22);
  const auto hash = [&](const char* type, const std::string& bytes) {
    fx.write("object", bytes);
    git::ObjectId id;
    EXPECT_TRUE(git::ObjectId::parse_hex(
        trim_newline(fx.git("r", std::string("hash-object --literally -t ") + type + " " + fx.path("object"))), id));
    return id;
  };
  const std::string tree = std::string("100644 big.txt", 14) + '\0' +
                           std::string(reinterpret_cast<const char*>(huge.bytes.data()), 20);
  const git::ObjectId tree_id = hash("tree", tree);
  // A first commit with nothing in it, so that the second one's blob is diffed.
  const git::ObjectId empty_tree = hash("tree", "");
  const std::string signature = "Ada <ada@example.com> 1700000000 +0000\n";
  const std::string first = "tree " + empty_tree.to_hex() + "\nauthor " + signature + "committer " + signature +
                            "\nempty\n";
  const git::ObjectId first_id = hash("commit", first);
  const std::string commit = "tree " + tree_id.to_hex() + "\nparent " + first_id.to_hex() + "\nauthor " +
                             signature + "committer " + signature + "\nbig\n";
  const git::ObjectId commit_id = hash("commit", commit);

  const std::string base_text(65536, 'b');
  constexpr std::uint64_t kCopies = 262144;
  testing::PackWriter w;
  w.whole(base, 3, base_text);
  const std::uint64_t huge_at = w.reference_delta(
      huge, base, testing::varint(base_text.size()) + testing::varint(base_text.size() * kCopies) +
                      std::string(kCopies, '\x80'));
  w.whole(empty_tree, 2, "");
  w.whole(tree_id, 2, tree);
  w.whole(first_id, 1, first);
  w.whole(commit_id, 1, commit);
  w.write(fx.path("r/objects/pack"));
  fx.write("r/refs/heads/main", commit_id.to_hex() + "\n");
  fx.write("r/HEAD", "ref: refs/heads/main\n");

  const auto r = run_lorvo({"--memory-limit", "1G", "-r", fx.path("r"), "-o", "csv", "-q",
                            "SELECT path, insertions FROM diffs_changes"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string start = kRed + "[Exception]: Could not read blob " + huge.to_hex() + ": the delta at offset " +
                            std::to_string(huge_at) + " of ";
  EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("pack-crafted.pack\" makes 17179869184 bytes, more than the memory limit of 1073741824 bytes" +
                       kReset + "\n"),
            std::string::npos)
      << r.out;
  // What does not read the blob still answers.
  const auto commits = run_lorvo({"--memory-limit", "1G", "-r", fx.path("r"), "-o", "csv", "-q",
                                  "SELECT commit_id, title FROM commits"});
  EXPECT_EQ(commits.exit_code, 0) << commits.out << commits.err;
  EXPECT_EQ(commits.out, "commit_id,title\n" + commit_id.to_hex() + ",big\n" + first_id.to_hex() + ",empty\n\n");
}

// Each WITH table reads the one before: running the last runs every one
// before it inside it.
std::string with_chain(int entries) {
  std::string text = "WITH t1 AS (SELECT commit_id FROM commits)";
  for (int k = 2; k <= entries; ++k) {
    text += ", t" + std::to_string(k) + " AS (SELECT commit_id FROM t" + std::to_string(k - 1) + ")";
  }
  return text + " SELECT count() AS n FROM t" + std::to_string(entries);
}

TEST(RobustnessTest, AChainOfThousandsOfWithTablesIsRefusedAndAShortOneAnswers) {
  // Longer than one argument may be: the text comes from a script file.
  GitFixture files;
  files.write("chain.sql", with_chain(4500));
  const auto refused =
      run_lorvo({"-r", ManyCommits::get().path, "-o", "csv", "-s", files.path("chain.sql")});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_EQ(refused.out.rfind(kRed + "[Error]: WITH tables read each other too deeply\n", 0), 0u) << refused.out;
  EXPECT_EQ(refused.err, "");
  const auto answered = csv({}, with_chain(20));
  EXPECT_EQ(answered.exit_code, 0) << answered.out << answered.err;
  EXPECT_EQ(answered.out, "n\n48\n\n");
}

}  // namespace
}  // namespace lorvo::e2e
