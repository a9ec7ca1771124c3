// Revisions as git names them, and the commits a range holds, against what git's own
// rev-parse, rev-list and merge-base answer on the same history, with and without a
// commit-graph file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "git_fixture.h"
#include "lorvo/git/reachability.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// main:  A - B - C ------- M - E      (v1 annotated at B, v2 light at E)
//              \         /
// topic:        T1 - T2 -             (T2's clock ran behind: older than B)
// side:            S (from C, never merged)
struct ReleaseHistory {
  GitFixture fx;
  std::map<std::string, std::string> id;
  ReleaseHistory() {
    fx.init("w");
    fx.write("w/f.txt", "a\n");
    id["A"] = fx.commit("w", "A", 1700000000);
    fx.write("w/f.txt", "b\n");
    id["B"] = fx.commit("w", "B", 1700000100);
    fx.set_date(1700000100);
    fx.git("w", "tag -a v1 -m v1");
    fx.git("w", "checkout -q -b topic");
    fx.write("w/t.txt", "1\n");
    id["T1"] = fx.commit("w", "T1", 1700000200);
    fx.write("w/t.txt", "2\n");
    id["T2"] = fx.commit("w", "T2", 1699990000);
    fx.git("w", "checkout -q main");
    fx.write("w/f.txt", "c\n");
    id["C"] = fx.commit("w", "C", 1700000300);
    fx.git("w", "checkout -q -b side");
    fx.write("w/s.txt", "s\n");
    id["S"] = fx.commit("w", "S", 1700000350);
    fx.git("w", "checkout -q main");
    fx.set_date(1700000400);
    fx.git("w", "merge -q --no-ff -m M topic");
    id["M"] = fx.rev_parse("w", "HEAD");
    fx.write("w/f.txt", "e\n");
    id["E"] = fx.commit("w", "E", 1700000500);
    fx.git("w", "tag v2");
  }

  Repository open(bool with_graph) {
    if (with_graph) {
      fx.git("w", "commit-graph write --reachable");
    } else {
      fx.shell("rm -rf " + lorvo::testing::shell_quote(fx.path("w/.git/objects/info/commit-graph")));
    }
    auto repo = open_repository(fx.path("w"));
    EXPECT_TRUE(repo) << (repo ? "" : repo.error());
    return *repo;
  }

  ObjectId object(const std::string& name) {
    ObjectId out;
    EXPECT_TRUE(ObjectId::parse_hex(id.at(name), out));
    return out;
  }

  std::set<std::string> rev_list(const std::string& args) {
    std::set<std::string> out;
    for (auto& line : GitFixture::lines(fx.git("w", "rev-list " + args))) {
      if (!line.empty()) out.insert(line);
    }
    return out;
  }
};

ReleaseHistory& history() {
  static ReleaseHistory h;
  return h;
}

std::set<std::string> hex_set(const std::vector<ObjectId>& ids) {
  std::set<std::string> out;
  for (const auto& id : ids) out.insert(id.to_hex());
  return out;
}

class WithAndWithoutGraph : public ::testing::TestWithParam<bool> {};

TEST_P(WithAndWithoutGraph, RevisionsResolveAsGitNamesThem) {
  auto& h = history();
  Repository repo = h.open(GetParam());
  for (const std::string& name : std::vector<std::string>{"v1", "v2", "main", "topic", "side", "HEAD", "HEAD~1",
                                                          "HEAD~1^2", "v2~1^2~1", "refs/tags/v1", h.id["C"],
                                                          h.id["C"].substr(0, 8)}) {
    auto resolved = resolve_revision(repo, name);
    ASSERT_TRUE(resolved) << name << ": " << resolved.error();
    EXPECT_EQ(resolved->to_hex(), h.fx.rev_parse("w", name + "^{commit}")) << name;
  }
  // No commit behind it, or no such name: the text says which revision.
  for (const std::string& name :
       std::vector<std::string>{"", "nothing", "v1^{tree}", "HEAD~9", "HEAD^2", "main..topic", std::string("v1\0x", 4)}) {
    auto resolved = resolve_revision(repo, name);
    ASSERT_FALSE(resolved) << name;
    EXPECT_NE(resolved.error().find("names no commit"), std::string::npos) << resolved.error();
  }
}

TEST_P(WithAndWithoutGraph, RangesHoldWhatRevListLists) {
  auto& h = history();
  Repository repo = h.open(GetParam());
  struct Case {
    std::vector<std::string> tips, hidden;
  };
  const std::vector<Case> cases = {
      {{"E"}, {"B"}},          // v1..v2, across the merge and the skewed clock
      {{"E"}, {}},             // everything
      {{"E"}, {"E"}},          // nothing
      {{"B"}, {"E"}},          // an older release from a newer one: nothing
      {{"E"}, {"T2"}},         // what main added besides the topic
      {{"S"}, {"M"}},          // a branch that was never merged
      {{"E", "S"}, {"C"}},     // two tips
      {{"E"}, {"S", "T1"}},    // two hidden sides
      {{"T2"}, {"C"}},         // the topic alone, whose newest commit is oldest
  };
  for (const auto& c : cases) {
    std::vector<ObjectId> tips, hidden;
    std::string args;
    for (const auto& name : c.tips) {
      tips.push_back(h.object(name));
      args += " " + h.id[name];
    }
    for (const auto& name : c.hidden) {
      hidden.push_back(h.object(name));
      args += " ^" + h.id[name];
    }
    auto range = range_commits(repo, tips, hidden);
    ASSERT_TRUE(range) << args << ": " << range.error();
    EXPECT_EQ(hex_set(*range), h.rev_list(args)) << args;
    EXPECT_EQ(range->size(), hex_set(*range).size()) << "listed twice:" << args;
  }
}

TEST_P(WithAndWithoutGraph, RangeListsBreadthFirstFromTheTip) {
  auto& h = history();
  Repository repo = h.open(GetParam());
  auto range = range_commits(repo, {h.object("E")}, {h.object("B")});
  ASSERT_TRUE(range);
  std::vector<std::string> order;
  for (const auto& id : *range) order.push_back(id.to_hex());
  // E, then M, then M's parents in their order (C, T2), then T2's parent T1.
  EXPECT_EQ(order, (std::vector<std::string>{h.id["E"], h.id["M"], h.id["C"], h.id["T2"], h.id["T1"]}));
}

TEST_P(WithAndWithoutGraph, MergeBasesAndReachableSets) {
  auto& h = history();
  Repository repo = h.open(GetParam());
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"S", "E"}, {"T2", "C"}, {"E", "B"}, {"A", "A"}, {"T1", "S"}};
  for (const auto& [a, b] : pairs) {
    auto bases = merge_bases(repo, h.object(a), h.object(b));
    ASSERT_TRUE(bases) << a << " " << b;
    std::set<std::string> expected;
    for (auto& line : GitFixture::lines(h.fx.git("w", "merge-base --all " + h.id[a] + " " + h.id[b]))) {
      if (!line.empty()) expected.insert(line);
    }
    EXPECT_EQ(hex_set(*bases), expected) << a << " " << b;
  }
  for (const std::string tip : {"E", "S", "T2", "A"}) {
    auto reach = reachable_commits(repo, h.object(tip));
    ASSERT_TRUE(reach) << tip;
    std::set<std::string> got;
    for (const auto& id : *reach) got.insert(id.to_hex());
    EXPECT_EQ(got, h.rev_list(h.id[tip])) << tip;
  }
}

INSTANTIATE_TEST_SUITE_P(Reachability, WithAndWithoutGraph, ::testing::Bool());

TEST(ReachabilityTest, UnreadableCommitFailsTheRangeWithItsId) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/f.txt", "a\n");
  const std::string a = fx.commit("w", "A", 1700000000);
  fx.write("w/f.txt", "b\n");
  const std::string b = fx.commit("w", "B", 1700000100);
  std::filesystem::remove(fx.loose_object_path("w", a));
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  ObjectId tip;
  ASSERT_TRUE(ObjectId::parse_hex(b, tip));
  auto range = range_commits(*repo, {tip}, {});
  ASSERT_FALSE(range);
  EXPECT_NE(range.error().find(a), std::string::npos) << range.error();
}

}  // namespace
