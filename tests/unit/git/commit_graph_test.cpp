// git's commit-graph files read as git writes them: ids, parents and commit
// times equal git log's, the walk over them counts what git counts, a damaged
// file is left aside without changing an answer, and the Bloom filters never
// rule out a path git shows as changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "git_fixture.h"
#include "lorvo/git/commit_graph.h"
#include "lorvo/git/commit_walk.h"
#include "lorvo/git/reachability.h"
#include "lorvo/git/repository.h"

using namespace lorvo::git;
using lorvo::testing::file_bytes;
using lorvo::testing::GitFixture;
using lorvo::testing::overwrite_file;

namespace {

// A history with what the graph stores in each of its ways: a root, nested
// directories, a path with a non-ASCII name, a two-parent merge, an octopus
// merge (its parents go to the extra edge list) and a commit that changes more
// paths than a filter is written for (the fixture lowers that limit to 4).
struct History {
  GitFixture fx;
  std::string dir = "w";
  long long when = 1700000000;

  History() { fx.init(dir); }

  std::string commit(const std::string& message) { return fx.commit(dir, message, when += 60); }

  void build() {
    fx.write("w/README", "root\n");
    commit("root");
    fx.write("w/lib/url.c", "url 1\n");
    fx.write("w/lib/deep/a/b.c", "b 1\n");
    commit("lib");
    fx.git(dir, "checkout -q -b side");
    fx.write("w/docs/guide.md", "guide\n");
    commit("docs on side");
    fx.write("w/lib/url.c", "url side\n");
    commit("url on side");
    fx.git(dir, "checkout -q main");
    fx.write("w/src/main.c", "main\n");
    fx.write("w/d\xc3\xa9j\xc3\xa0/\xc3\xa9t\xc3\xa9.txt", "accents\n");
    commit("src and accents");
    fx.set_date(when += 60);
    fx.git(dir, "merge -q --no-ff -m merge side");
    for (const char* branch : {"o1", "o2", "o3"}) {
      fx.git(dir, std::string("checkout -q -b ") + branch + " main");
      fx.write(std::string("w/oct/") + branch, branch);
      commit(branch);
    }
    fx.git(dir, "checkout -q main");
    fx.set_date(when += 60);
    fx.git(dir, "merge -q --no-ff -m octopus o1 o2 o3");
    for (int i = 0; i < 6; ++i) fx.write("w/many/f" + std::to_string(i), "x\n");
    commit("many paths at once");
    fx.write("w/lib/deep/a/b.c", "b 2\n");
    commit("deep change");
    commit("empty");
  }

  void write_graph(const std::string& extra = "") {
    fx.shell("cd " + lorvo::testing::shell_quote(fx.path(dir)) +
             " && GIT_TEST_BLOOM_SETTINGS_MAX_CHANGED_PATHS=4 git commit-graph write --reachable --changed-paths " +
             extra);
  }

  std::string objects() const { return fx.path(dir + "/.git/objects"); }
  std::string graph_file() const { return objects() + "/info/commit-graph"; }
};

// "id parents time" lines of every commit of the walk from HEAD, in walk order.
std::string walk_lines(const std::string& path, const CommitColumns& columns) {
  auto repo = open_repository(path);
  if (!repo) return "open: " + repo.error();
  auto commits = read_commits(*repo, columns);
  if (!commits) return "error: " + commits.error();
  std::string out;
  for (const CommitRecord& c : *commits) {
    out += c.id.to_hex() + " " + std::to_string(c.parents_count) + " " + std::to_string(c.datetime);
    for (const ObjectId& p : c.parents) out += " " + p.to_hex();
    out += "\n";
  }
  return out;
}

CommitColumns ids_and_parents() {
  CommitColumns columns;
  columns.title = columns.message = columns.author = columns.committer = false;
  columns.parents = true;
  return columns;
}

// Ids, parent counts and times only, as a count of the commits table asks.
CommitColumns parent_counts() {
  CommitColumns columns = ids_and_parents();
  columns.parents = false;
  return columns;
}

// The same walk read from the objects alone: every text column asked for.
std::string walk_from_objects(const std::string& path) { return walk_lines(path, CommitColumns{}); }

// Every line of `git log --all --format='%H %ct %P'` checked against the graph.
void expect_graph_matches_log(const History& h, const CommitGraphs& graph, std::size_t expected_in_graph) {
  std::size_t found = 0;
  for (std::string line : GitFixture::lines(h.fx.git(h.dir, "log --all --format='%H %ct %P'"))) {
    while (!line.empty() && line.back() == ' ') line.pop_back();  // a root commit's empty %P
    ObjectId id;
    ASSERT_TRUE(ObjectId::parse_hex(line.substr(0, 40), id));
    const std::uint32_t pos = graph.find(id);
    if (pos == CommitGraphs::kNone) continue;
    ++found;
    EXPECT_EQ(graph.id_at(pos), id);
    std::vector<std::uint32_t> parents;
    ASSERT_TRUE(graph.parents(pos, parents)) << line;
    std::string shown = id.to_hex() + " " + std::to_string(graph.commit_time(pos));
    for (std::uint32_t p : parents) shown += " " + graph.id_at(p).to_hex();
    EXPECT_EQ(shown, line);
  }
  EXPECT_EQ(found, expected_in_graph);
}

std::string git_count(const GitFixture& fx, const std::string& dir) {
  std::string out = fx.git(dir, "rev-list --count HEAD");
  out.pop_back();
  return out;
}

// Rewrites the trailing checksum after an edit, so that the edit itself is
// what the reader must catch.
void reseal(std::string& bytes) {
  unsigned char sum[20];
  detail::sha1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size() - 20, sum);
  bytes.replace(bytes.size() - 20, 20, reinterpret_cast<const char*>(sum), 20);
}

// The offset of chunk `name` in the table of a graph file's bytes.
std::size_t chunk_offset(const std::string& bytes, const std::string& name) {
  const std::size_t chunks = static_cast<unsigned char>(bytes[6]);
  for (std::size_t i = 0; i < chunks; ++i) {
    if (bytes.compare(8 + 12 * i, 4, name) != 0) continue;
    std::size_t offset = 0;
    for (int k = 0; k < 8; ++k) offset = (offset << 8) | static_cast<unsigned char>(bytes[8 + 12 * i + 4 + k]);
    return offset;
  }
  return std::string::npos;
}

}  // namespace

TEST(CommitGraph, IdsParentsAndTimesEqualGitLogAndTheWalkCountsAsGitDoes) {
  History h;
  h.build();
  const std::string from_objects = walk_from_objects(h.fx.path(h.dir));
  // Without the parents' ids the graph still tells how many there are (four for the octopus).
  const std::string counts_from_objects = walk_lines(h.fx.path(h.dir), parent_counts());
  h.write_graph();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo);
  auto graph = repo->commit_graph();
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->layers(), 1u);
  EXPECT_TRUE(graph->has_bloom());
  const std::string count = git_count(h.fx, h.dir);
  EXPECT_EQ(std::to_string(graph->size()), count);
  expect_graph_matches_log(h, *graph, graph->size());

  // The walk through the graph: the same order, parents and times as from the objects.
  const std::string through_graph = walk_lines(h.fx.path(h.dir), ids_and_parents());
  EXPECT_EQ(through_graph, from_objects);
  EXPECT_EQ(walk_lines(h.fx.path(h.dir), parent_counts()), counts_from_objects);
  EXPECT_NE(counts_from_objects.find(" 4 "), std::string::npos);
  EXPECT_EQ(std::to_string(GitFixture::lines(through_graph).size()), count);

  // A commit made after the graph was written is read from its object, and its
  // parents are still found in the graph.
  h.fx.write("w/late.txt", "late\n");
  h.commit("after the graph");
  EXPECT_EQ(walk_lines(h.fx.path(h.dir), ids_and_parents()), walk_from_objects(h.fx.path(h.dir)));
  EXPECT_EQ(std::to_string(GitFixture::lines(walk_lines(h.fx.path(h.dir), ids_and_parents())).size()),
            git_count(h.fx, h.dir));
}

TEST(CommitGraph, ASplitChainIsReadLayerByLayer) {
  History h;
  h.build();
  h.write_graph("--split=no-merge");
  for (int i = 0; i < 3; ++i) {
    h.fx.write("w/next/" + std::to_string(i), "n\n");
    h.commit("next " + std::to_string(i));
  }
  h.write_graph("--split=no-merge");
  h.fx.write("w/last.txt", "last\n");
  h.commit("not in any layer");
  ASSERT_FALSE(std::filesystem::exists(h.graph_file()));

  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo);
  auto graph = repo->commit_graph();
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->layers(), 2u);
  expect_graph_matches_log(h, *graph, std::stoul(git_count(h.fx, h.dir)) - 1);
  EXPECT_EQ(walk_lines(h.fx.path(h.dir), ids_and_parents()), walk_from_objects(h.fx.path(h.dir)));
}

TEST(CommitGraph, ADamagedFileIsLeftAsideAndAnswersDoNotChange) {
  History h;
  h.build();
  h.write_graph();
  const std::string path = h.fx.path(h.dir);
  const std::string expected = walk_from_objects(path);
  const std::string good = file_bytes(h.graph_file());
  const std::size_t data = chunk_offset(good, "CDAT");
  const std::size_t oidl = chunk_offset(good, "OIDL");
  ASSERT_NE(data, std::string::npos);
  ASSERT_NE(oidl, std::string::npos);
  const std::size_t end = data + 36 * std::stoul(git_count(h.fx, h.dir));

  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    bool opens;  // the file still passes the checks at open
  };
  const std::vector<Damage> damages = {
      {"a flipped bit in a parent",
       [&](std::string& b) {
         // Another commit of the graph, not one out of it: only the checksum tells.
         for (std::size_t at = data + 20; at + 16 <= end; at += 36) {
           if (b[at] == 0 && static_cast<unsigned char>(b[at + 3]) < 10) {
             b[at + 3] ^= 0x01;
             break;
           }
         }
       },
       false},
      {"a flipped byte in the checksum", [&](std::string& b) { b[b.size() - 1] ^= 0x40; }, false},
      {"a truncated file", [&](std::string& b) { b.resize(b.size() / 2); }, false},
      {"a file shorter than its header", [&](std::string& b) { b.resize(6); }, false},
      {"a wrong signature", [&](std::string& b) { b[0] = 'X'; reseal(b); }, false},
      {"an unknown version", [&](std::string& b) { b[4] = 2; reseal(b); }, false},
      {"another hash", [&](std::string& b) { b[5] = 2; reseal(b); }, false},
      {"a chunk offset past the end",
       [&](std::string& b) {
         // The second entry's offset (the first's end) points far away.
         b[8 + 12 + 4] = 0x7f;
         reseal(b);
       },
       false},
      {"a chunk offset moved by one",
       [&](std::string& b) {
         for (std::size_t i = 0; i < static_cast<unsigned char>(b[6]); ++i) {
           if (b.compare(8 + 12 * i, 4, "OIDL") == 0) b[8 + 12 * i + 11] += 1;
         }
         reseal(b);
       },
       false},
      {"ids out of order",
       [&](std::string& b) {
         std::string first = b.substr(oidl, 20);
         b.replace(oidl, 20, b.substr(oidl + 20, 20));
         b.replace(oidl + 20, 20, first);
         reseal(b);
       },
       false},
      {"a parent past the last commit",
       [&](std::string& b) {
         // Every first parent points outside the graph: each such commit is read from its object.
         for (std::size_t at = data + 20; at + 16 <= end; at += 36) {
           if (static_cast<unsigned char>(b[at]) != 0x70) b.replace(at, 4, std::string("\x00\x10\x00\x00", 4));
         }
         reseal(b);
       },
       true},
      {"an edge list index past its end",
       [&](std::string& b) {
         for (std::size_t at = data + 24; at + 12 <= end; at += 36) {
           if (static_cast<unsigned char>(b[at]) & 0x80) b.replace(at, 4, std::string("\x80\x00\x10\x00", 4));
         }
         reseal(b);
       },
       true},
      {"a commit time of zero",
       [&](std::string& b) {
         for (std::size_t at = data + 28; at + 8 <= end; at += 36) {
           b.replace(at + 4, 4, std::string(4, '\0'));
           b[at + 3] = static_cast<char>(b[at + 3] & ~3);
         }
         reseal(b);
       },
       true},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    damage.apply(bytes);
    overwrite_file(h.graph_file(), bytes);
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->commit_graph() != nullptr, damage.opens);
    EXPECT_EQ(walk_lines(path, ids_and_parents()), expected);
  }

  // A damaged top layer of a chain: the layer below is still used.
  std::filesystem::remove(h.graph_file());
  h.fx.write("w/top.txt", "top\n");
  h.commit("top");
  h.write_graph("--split=no-merge");
  h.fx.write("w/top2.txt", "top\n");
  h.commit("top 2");
  h.write_graph("--split=no-merge");
  const std::string chain_expected = walk_from_objects(path);
  const std::vector<std::string> chain =
      GitFixture::lines(file_bytes(h.objects() + "/info/commit-graphs/commit-graph-chain"));
  ASSERT_EQ(chain.size(), 2u);
  const std::string top = h.objects() + "/info/commit-graphs/graph-" + chain[1] + ".graph";
  std::string bytes = file_bytes(top);
  bytes[bytes.size() / 2] ^= 0x10;
  overwrite_file(top, bytes);
  auto repo = open_repository(path);
  ASSERT_TRUE(repo);
  auto graph = repo->commit_graph();
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->layers(), 1u);
  EXPECT_EQ(walk_lines(path, ids_and_parents()), chain_expected);
}

TEST(CommitGraph, GitsOwnReasonsToLeaveTheGraphAside) {
  History h;
  h.build();
  h.write_graph();
  const std::string path = h.fx.path(h.dir);
  {
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    EXPECT_TRUE(repo->commit_graph());
  }
  h.fx.git(h.dir, "config core.commitGraph false");
  {
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    EXPECT_FALSE(repo->commit_graph());
  }
  h.fx.git(h.dir, "config core.commitGraph true");
  // A replace reference changes a commit's parents: the graph's would be wrong.
  const std::string merge = h.fx.rev_parse(h.dir, "main~3");
  h.fx.git(h.dir, "replace --graft " + merge + " " + h.fx.rev_parse(h.dir, "main~3^1"));
  {
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    EXPECT_FALSE(repo->commit_graph());
    EXPECT_EQ(std::to_string(GitFixture::lines(walk_lines(path, ids_and_parents())).size()),
              git_count(h.fx, h.dir));
  }
}

TEST(CommitGraph, BloomFiltersNeverRuleOutAPathGitShowsAsChanged) {
  History h;
  h.build();
  h.write_graph();
  auto repo = open_repository(h.fx.path(h.dir));
  ASSERT_TRUE(repo);
  auto graph = repo->commit_graph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->has_bloom());

  const std::vector<std::string> paths = {"README",       "lib",         "lib/url.c",   "lib/deep",
                                          "lib/deep/a",   "lib/deep/a/b.c", "docs/guide.md", "src/main.c",
                                          "d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0/\xc3\xa9t\xc3\xa9.txt",
                                          "oct/o2",       "many/f3",     "nowhere",     "lib/nowhere.c",
                                          "lib/url.c/",   "/src/main.c"};
  // What each commit changed against its first parent, directories included.
  std::map<std::string, std::set<std::string>> changed;
  const std::vector<std::string> all = GitFixture::lines(h.fx.git(h.dir, "rev-list --all"));
  for (const std::string& c : all) {
    const std::string names = h.fx.git(h.dir, "-c core.quotepath=false diff-tree -r --root --no-commit-id --name-only " +
                                                  (h.fx.git(h.dir, "rev-list --parents -n 1 " + c).size() > 42
                                                       ? c + "^1 " + c
                                                       : c));
    for (std::string name : GitFixture::lines(names)) {
      for (;;) {
        changed[c].insert(name);
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos) break;
        name.resize(slash);
      }
    }
  }

  std::size_t ruled_out = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string plain = path;
    while (!plain.empty() && plain.back() == '/') plain.pop_back();
    while (!plain.empty() && plain.front() == '/') plain.erase(0, 1);
    const std::set<std::string> listed_by_log = [&] {
      const auto lines = GitFixture::lines(h.fx.git(h.dir, "log --all --format=%H -- " + lorvo::testing::shell_quote(plain)));
      return std::set<std::string>(lines.begin(), lines.end());
    }();
    for (const std::string& c : all) {
      ObjectId id;
      ASSERT_TRUE(ObjectId::parse_hex(c, id));
      const bool maybe = graph->maybe_changed(id, path);
      if (listed_by_log.contains(c) || changed[c].contains(plain)) {
        EXPECT_TRUE(maybe) << c;
      }
      if (!maybe) ++ruled_out;
    }
  }
  // The filters are read at all: most pairs are ruled out.
  EXPECT_GT(ruled_out, paths.size() * all.size() / 2);

  // The commit that changed more paths than a filter is written for may have
  // changed any path; so may a commit the graph does not hold.
  ObjectId many;
  ASSERT_TRUE(ObjectId::parse_hex(h.fx.rev_parse(h.dir, "main~2"), many));
  EXPECT_TRUE(graph->maybe_changed(many, "nowhere"));
  EXPECT_TRUE(graph->maybe_changed(ObjectId{}, "nowhere"));
  // The empty commit changed nothing; the empty path is never ruled out.
  ObjectId empty;
  ASSERT_TRUE(ObjectId::parse_hex(h.fx.rev_parse(h.dir, "main"), empty));
  EXPECT_FALSE(graph->maybe_changed(empty, "lib/url.c"));
  EXPECT_TRUE(graph->maybe_changed(empty, ""));
  EXPECT_TRUE(graph->maybe_changed(empty, "/"));
}

TEST(CommitGraph, Murmur3AsGitSeedsIt) {
  // The common 32-bit test vectors, and the one place git's first version differs:
  // bytes of 0x80 and above.
  EXPECT_EQ(bloom_murmur3(0, "", 2), 0x00000000u);
  EXPECT_EQ(bloom_murmur3(1, "", 2), 0x514e28b7u);
  EXPECT_EQ(bloom_murmur3(0, "Hello world!", 2), 0x627b0c2cu);
  EXPECT_EQ(bloom_murmur3(0, "The quick brown fox jumps over the lazy dog", 2), 0x2e4ff723u);
  EXPECT_EQ(bloom_murmur3(0, "The quick brown fox jumps over the lazy dog", 1), 0x2e4ff723u);
  EXPECT_NE(bloom_murmur3(0, "\xc3\xa9", 1), bloom_murmur3(0, "\xc3\xa9", 2));
}

TEST(CommitGraph, Sha1OfTheChecksumsWithAndWithoutTheProcessorsInstructions) {
  auto hex = [](const unsigned char* sum) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 20; ++i) {
      out += digits[sum[i] >> 4];
      out += digits[sum[i] & 15];
    }
    return out;
  };
  const std::string million(1000000, 'a');
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [text, expected] : vectors) {
    unsigned char sum[20];
    detail::sha1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sum);
    EXPECT_EQ(hex(sum), expected) << text.size();
    detail::sha1_portable(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sum);
    EXPECT_EQ(hex(sum), expected) << text.size();
  }
  // Every length around the padding's edges, both ways alike.
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 37 + 11);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    unsigned char a[20], b[20];
    detail::sha1(reinterpret_cast<const unsigned char*>(bytes.data()), n, a);
    detail::sha1_portable(reinterpret_cast<const unsigned char*>(bytes.data()), n, b);
    EXPECT_EQ(hex(a), hex(b)) << n;
  }
}

// The levels git stores prune reachability searches only when every commit sits
// above its parents; a file whose levels are missing or out of order is still read
// for everything else, and the answers of the searches do not change.
TEST(CommitGraph, LevelsPruneOnlyWhenEveryParentIsBelow) {
  History h;
  h.build();
  h.write_graph();
  const std::string path = h.fx.path(h.dir);
  const std::string good = file_bytes(h.graph_file());
  const std::size_t data = chunk_offset(good, "CDAT");
  ASSERT_NE(data, std::string::npos);
  const std::size_t count = std::stoul(git_count(h.fx, h.dir));

  {
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    auto graph = repo->commit_graph();
    ASSERT_TRUE(graph);
    EXPECT_TRUE(graph->levels_ordered());
    // Each level is one more than the highest of its parents'.
    for (std::uint32_t pos = 0; pos < graph->size(); ++pos) {
      std::vector<std::uint32_t> parents;
      ASSERT_TRUE(graph->parents(pos, parents));
      std::uint32_t highest = 0;
      for (const std::uint32_t p : parents) highest = std::max(highest, graph->level(p));
      EXPECT_EQ(graph->level(pos), highest + 1) << graph->id_at(pos).to_hex();
    }
  }

  // The first commit in the file that has a parent, and that parent's place.
  std::size_t child = count, parent = count;
  for (std::size_t i = 0; i < count && child == count; ++i) {
    const std::size_t at = data + 36 * i + 20;
    if (static_cast<unsigned char>(good[at]) == 0x70) continue;  // no parent
    child = i;
    parent = (static_cast<unsigned char>(good[at + 2]) << 8) | static_cast<unsigned char>(good[at + 3]);
  }
  ASSERT_LT(child, count);
  const auto level_bytes = [&](std::size_t entry) { return data + 36 * entry + 28; };
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Damage> damages = {
      {"a level left out",
       [&](std::string& b) {
         const std::size_t at = level_bytes(child);
         b[at] = b[at + 1] = b[at + 2] = 0;
         b[at + 3] = static_cast<char>(b[at + 3] & 3);
       }},
      {"a level no higher than its parent's",
       [&](std::string& b) {
         const std::size_t at = level_bytes(child), theirs = level_bytes(parent);
         for (int k = 0; k < 3; ++k) b[at + k] = b[theirs + k];
         b[at + 3] = static_cast<char>((b[theirs + 3] & ~3) | (b[at + 3] & 3));
       }},
  };
  std::set<std::string> tips;
  for (const std::string& line : GitFixture::lines(h.fx.git(h.dir, "rev-list --all"))) {
    if (!line.empty()) tips.insert(line);
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    damage.apply(bytes);
    reseal(bytes);
    overwrite_file(h.graph_file(), bytes);
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    auto graph = repo->commit_graph();
    ASSERT_TRUE(graph);
    EXPECT_FALSE(graph->levels_ordered());
    // Every commit's merge bases with the branches' tips, as git finds them.
    for (const std::string& a : tips) {
      for (const std::string& b : {h.fx.rev_parse(h.dir, "main"), h.fx.rev_parse(h.dir, "side"),
                                   h.fx.rev_parse(h.dir, "o1")}) {
        ObjectId x, y;
        ASSERT_TRUE(ObjectId::parse_hex(a, x));
        ASSERT_TRUE(ObjectId::parse_hex(b, y));
        auto bases = merge_bases(*repo, x, y);
        ASSERT_TRUE(bases);
        std::set<std::string> got, expected;
        for (const ObjectId& id : *bases) got.insert(id.to_hex());
        for (const std::string& line : GitFixture::lines(h.fx.git(h.dir, "merge-base --all " + a + " " + b))) {
          if (!line.empty()) expected.insert(line);
        }
        EXPECT_EQ(got, expected) << a << " " << b;
      }
    }
  }
}

// The walk of ids alone lists what the walk of records lists, in its order, with the
// graph and without it, a commit made after the graph included; it stops where asked.
TEST(CommitGraph, TheWalkOfIdsListsTheRecordsIds) {
  History h;
  h.build();
  const std::string path = h.fx.path(h.dir);
  const auto ids_of_records = [&] {
    auto repo = open_repository(path);
    EXPECT_TRUE(repo);
    auto commits = read_commits(*repo, CommitColumns{});
    EXPECT_TRUE(commits);
    std::vector<std::string> out;
    for (const CommitRecord& c : *commits) out.push_back(c.id.to_hex());
    return out;
  };
  const auto ids_alone = [&](std::size_t budget, std::size_t stop_after, bool& ran_out) {
    auto repo = open_repository(path);
    EXPECT_TRUE(repo);
    std::vector<std::string> out;
    auto walked = for_each_commit_id(*repo, budget, true, [&](const ObjectId& id) {
      out.push_back(id.to_hex());
      return out.size() < stop_after;
    });
    EXPECT_TRUE(walked) << (walked ? "" : walked.error());
    ran_out = walked && *walked;
    return out;
  };
  for (const char* state : {"no graph", "graph", "a commit after the graph"}) {
    SCOPED_TRACE(state);
    if (std::string(state) == "graph") h.write_graph();
    if (std::string(state) == "a commit after the graph") {
      h.fx.write("w/late.txt", "late\n");
      h.commit("after the graph");
    }
    const std::vector<std::string> expected = ids_of_records();
    ASSERT_EQ(std::to_string(expected.size()), git_count(h.fx, h.dir));
    bool ran_out = false;
    EXPECT_EQ(ids_alone(SIZE_MAX, SIZE_MAX, ran_out), expected);
    EXPECT_TRUE(ran_out);
    EXPECT_EQ(ids_alone(3, SIZE_MAX, ran_out), std::vector<std::string>(expected.begin(), expected.begin() + 3));
    EXPECT_TRUE(ran_out);
    EXPECT_EQ(ids_alone(SIZE_MAX, 2, ran_out), std::vector<std::string>(expected.begin(), expected.begin() + 2));
    EXPECT_FALSE(ran_out);
    // Without ids, as many commits; only those the graph lacks carry theirs.
    auto repo = open_repository(path);
    ASSERT_TRUE(repo);
    std::vector<std::string> shown;
    auto counted = for_each_commit_id(*repo, SIZE_MAX, false, [&](const ObjectId& id) {
      shown.push_back(id == ObjectId{} ? "" : id.to_hex());
      return true;
    });
    ASSERT_TRUE(counted);
    ASSERT_EQ(shown.size(), expected.size());
    auto graph = repo->commit_graph();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ObjectId id;
      ASSERT_TRUE(ObjectId::parse_hex(expected[i], id));
      const bool in_graph = graph && graph->find(id) != CommitGraphs::kNone;
      EXPECT_EQ(shown[i], in_graph ? "" : expected[i]) << i;
    }
  }
}

TEST(CommitGraph, TheWalkOfIdsFailsAtACommitItCannotRead) {
  GitFixture fx;
  fx.init("w");
  fx.write("w/f.txt", "a\n");
  const std::string first = fx.commit("w", "A", 1700000000);
  fx.write("w/f.txt", "b\n");
  fx.commit("w", "B", 1700000100);
  std::filesystem::remove(fx.loose_object_path("w", first));
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  std::size_t visited = 0;
  auto walked = for_each_commit_id(*repo, SIZE_MAX, false, [&](const ObjectId&) { return ++visited > 0; });
  ASSERT_FALSE(walked);
  EXPECT_EQ(visited, 1u);
  EXPECT_NE(walked.error().find(first), std::string::npos) << walked.error();
}
