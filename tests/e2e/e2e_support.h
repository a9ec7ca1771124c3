#pragma once
// Shared pieces of the end-to-end tests: where the program is, how it is run, and
// the fixture repositories (built once per test program with the git command).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "process_run.h"

namespace lorvo::e2e {

using testing::GitFixture;
using testing::ProcessOptions;
using testing::ProcessResult;

inline std::string lorvo_binary() {
  if (const char* path = std::getenv("LORVO_BINARY"); path && *path) return path;
  return LORVO_BINARY_DEFAULT;
}

inline ProcessResult run_lorvo(const std::vector<std::string>& args, ProcessOptions options = {}) {
  const std::string& home = testing::isolated_home();
  options.env.emplace_back("HOME", home);
  options.env.emplace_back("XDG_CONFIG_HOME", home + "/.config");
  // The cache of diffs stays in the private home, whatever the caller's environment says.
  options.env.emplace_back("XDG_CACHE_HOME", home + "/.cache");
  options.env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  // A sanitizer report must never pass for the program's own exit code 1.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    options.env.emplace_back(name, (current && *current ? std::string(current) + ":" : std::string()) + "exitcode=86");
  }
  return testing::run_process(lorvo_binary(), args, options);
}

// The colour sequences the diagnostic reporter writes.
inline const std::string kReset = "\x1b[0m";
inline const std::string kRed = kReset + "\x1b[31m";
inline const std::string kYellow = kReset + "\x1b[33m";
inline const std::string kCyan = kReset + "\x1b[36m";
inline const std::string kBlue = kReset + "\x1b[34m";

// Whole seconds since the epoch as a DateTime value prints them.
inline std::string datetime_text(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf) + ".000";
}

inline std::string trim_newline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Fails the test unless every piece stands in `text`, in this order.
inline void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\nin:\n" << text;
    at = found + piece.size();
  }
}

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Every JSON row as a map of column to text; fails the test when the output is no
// JSON array of string-valued objects.
inline std::vector<std::map<std::string, std::string>> json_rows(const std::string& out) {
  std::vector<std::map<std::string, std::string>> rows;
  nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  EXPECT_TRUE(doc.is_array()) << out;
  if (!doc.is_array()) return rows;
  for (const auto& object : doc) {
    std::map<std::string, std::string> row;
    for (const auto& [key, value] : object.items()) {
      EXPECT_TRUE(value.is_string()) << key;
      if (value.is_string()) row[key] = value.get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Repositories shared by the tests of one program. Dates, names and e-mails are
// fixed, so every id is the same on every run.
//
//   history:  A - B - D - M - E   (main; M merges feature)
//                  \     /
//                   C ---          (feature)
//             a loose branch made after the references were packed, a lightweight
//             tag v1 on A, annotated tags v2 on M and release-2 on E, a note and a stash.
//   clone:    a clone of history (remote-tracking references, packed refs, origin/HEAD).
//   detached: a clone whose HEAD is detached on D.
//   unborn:   a clone whose HEAD names a branch without commits (refs/heads/fresh).
//   bare.git, plainbare: bare clones of history; empty: a repository without commits.
//   order:    a merge whose breadth-first walk differs from the commit-date order.
class Fixtures {
 public:
  static Fixtures& get() {
    static Fixtures fixtures;
    return fixtures;
  }

  GitFixture git;
  std::string root;
  std::map<std::string, std::string> ids;  // commit letter -> id

  std::string path(const std::string& name) const { return git.path(name); }

 private:
  Fixtures() : root(git.root()) {
    constexpr long long t = 1700000000;
    git.init("history");
    git.git("history", "config commit.gpgsign false");
    git.write("history/a.txt", "1\n2\n3\n");
    git.write("history/dir/sub/f.txt", "x\n");
    git.write("history/old.txt", "old\nfile\ncontent\nhere\n");
    git.write("history/bin.dat", std::string("a\0b\0c", 5));
    ids["A"] = git.commit("history", "Initial import\n", t);

    git.write("history/a.txt", "1\n2b\n3\n");
    git.git("history", "mv old.txt new.txt");
    git.write("history/bin.dat", std::string("a\0b\0d\n", 6));
    git.write("history/gone/g.txt", "g1\ng2\n");
    ids["B"] = git.commit("history", "Fix parser\n\nLonger explanation\n", t + 100);

    git.git("history", "checkout -q -b feature");
    git.write("history/feature.txt", "f1\nf2\nf3\nf4\nf5\n");
    ids["C"] = git.commit("history", "feat(parser): add LIMIT\n", t + 200);

    git.git("history", "checkout -q main");
    git.write("history/dir/sub/f.txt", "x\ny\n");
    std::filesystem::remove_all(git.path("history/gone"));
    ids["D"] = git.commit("history", "First line\nsecond line\n\nBody\n", t + 300);

    git.set_date(t + 400);
    git.git("history", "merge -q --no-ff -m \"Merge branch 'feature'\" feature");
    ids["M"] = git.rev_parse("history", "HEAD");

    // A committer time two hours east of UTC, and an author with non-ASCII letters.
    git.write("history/a.txt", "1\n2b\n3\n4\n");
    git.set_date(t + 500, "+0200");
    git.git("history", "add -A");
    git.write(".msg", "Say \"hi\", world\n");
    git.git("history", "commit -q --author='Zo\xc3\xab \xc3\x9cnicode <zoe@example.com>' -F " +
                           testing::shell_quote(git.path(".msg")));
    ids["E"] = git.rev_parse("history", "HEAD");

    git.git("history", "tag v1 " + ids["A"]);
    git.git("history", "tag -a v2 -m 'Release 2' " + ids["M"]);
    git.git("history", "tag -a release-2 -m 'Release 2 again' " + ids["E"]);
    git.git("history", "notes add -m 'a note' " + ids["E"]);
    git.write("history/a.txt", "stashed\n");
    git.git("history", "stash -q");
    git.git("history", "pack-refs --all");
    git.git("history", "branch loose-after-pack " + ids["B"]);

    git.git(".", "clone -q history clone");
    git.git(".", "clone -q history detached");
    git.git("detached", "checkout -q --detach " + ids["D"]);
    git.git(".", "clone -q history unborn");
    git.git("unborn", "checkout -q --orphan fresh");
    git.git(".", "clone -q --bare history bare.git");
    git.git(".", "clone -q --bare history plainbare");
    git.init("empty");

    // order: R, then Q1 - P1 and Q2 - P2 on two branches, merged as M (P1 first).
    git.init("order");
    ids["R"] = git.commit("order", "R\n", t);
    git.git("order", "checkout -q -b other");
    git.write("order/q2.txt", "q2\n");
    ids["Q2"] = git.commit("order", "Q2\n", t + 30);
    git.write("order/p2.txt", "p2\n");
    ids["P2"] = git.commit("order", "P2\n", t + 20);
    git.git("order", "checkout -q main");
    git.write("order/q1.txt", "q1\n");
    ids["Q1"] = git.commit("order", "Q1\n", t + 10);
    git.write("order/p1.txt", "p1\n");
    ids["P1"] = git.commit("order", "P1\n", t + 40);
    git.set_date(t + 50);
    git.git("order", "merge -q --no-ff -m M other");
    ids["OM"] = git.rev_parse("order", "HEAD");
  }
};

// A history of `count` commits, each changing one file, written with fast-import into
// the fixture repository `name`; each message is `message` with the commit's number in
// place of `{}`.
inline std::string generated_history(const std::string& name, int count, const std::string& message_shape) {
  GitFixture& git = Fixtures::get().git;
  git.init(name);
  std::string stream;
  const std::size_t hole = message_shape.find("{}");
  for (int i = 1; i <= count; ++i) {
    std::string message = message_shape;
    if (hole != std::string::npos) message.replace(hole, 2, std::to_string(i));
    message += "\n";
    const std::string content = std::to_string(i) + "\n";
    stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
    stream += "committer Cy <cy@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
    stream += "M 644 inline f" + std::to_string(i % 97) + ".txt\ndata " + std::to_string(content.size()) + "\n" +
              content + "\n";
  }
  git.write(name + ".fi", stream);
  git.git(name, "fast-import --quiet < " + testing::shell_quote(git.path(name + ".fi")));
  return git.path(name);
}

// Runs the program over the shared `history` fixture.
inline ProcessResult run_in_history(std::vector<std::string> args, ProcessOptions options = {}) {
  std::vector<std::string> full{"-r", Fixtures::get().path("history")};
  full.insert(full.end(), args.begin(), args.end());
  return run_lorvo(full, std::move(options));
}

}  // namespace lorvo::e2e
