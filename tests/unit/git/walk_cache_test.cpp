#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "diff_cache.h"
#include "git_fixture.h"
#include "lorvo/git/diff_walk.h"
#include "lorvo/git/walk_cache.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

// A small history with what a change list can hold: additions, edits, a
// rename, a deletion, a directory, CRLF lines, a binary file, a symlink and a
// merge (diffed against its first parent).
struct History {
  GitFixture fx;
  std::string dir = "w";

  History() {
    fx.init(dir);
    fx.write("w/a.txt", "one\ntwo\nthree\n");
    fx.write("w/src/b.txt", "alpha\nbeta\n");
    fx.commit(dir, "first", 1700000000);
    fx.write("w/a.txt", "one\n2\nthree\nfour\n");
    fx.write("w/crlf.txt", "x\r\ny\r\n");
    fx.write("w/bin.dat", std::string("\0\1\2", 3));
    fx.commit(dir, "second", 1700000100);
    fx.git(dir, "mv src/b.txt src/renamed.txt");
    fx.write("w/crlf.txt", "x\ny\nz\n");
    fx.git(dir, "checkout -q -b side");
    fx.write("w/side.txt", "side\n");
    fx.commit(dir, "side", 1700000150);
    fx.git(dir, "checkout -q main");
    fx.shell("cd " + fx.path(dir) + " && ln -s a.txt link");
    fx.commit(dir, "third", 1700000200);
    std::filesystem::remove(fx.path("w/a.txt"));
    fx.write("w/deep/er/c.txt", "c\n");
    fx.commit(dir, "fourth", 1700000300);
    fx.set_date(1700000400);
    fx.git(dir, "merge -q --no-ff side -m merge");
  }

  Repository open() const {
    auto repo = open_repository(fx.path(dir));
    EXPECT_TRUE(repo) << repo.error();
    return std::move(*repo);
  }
};

// A cache root of the test's own, removed afterwards.
struct CacheRoot {
  lorvo::testing::TempDir dir{"lorvo-cache"};
  const std::string path = dir.path();
  WalkCacheSettings settings() const {
    WalkCacheSettings settings;
    settings.enabled = true;
    settings.directory = path;
    return settings;
  }
  // The one store file under the root.
  std::string store() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      if (entry.path().extension() == ".sqlite") return entry.path().string();
    }
    return {};
  }
};

// Everything a consumer can see of one entry.
std::string describe(const CommitDiff& d) {
  std::string out = d.id.to_hex() + " " + d.author_name + " " + std::to_string(d.datetime) +
                    (d.has_parent ? " P" : " root") + " files " + std::to_string(d.changes.files_changed) + " +" +
                    std::to_string(d.changes.insertions) + " -" + std::to_string(d.changes.removals) +
                    (d.changes.error.empty() ? "" : " error: " + d.changes.error);
  for (const FileChange& c : d.changes.changes) {
    out += "\n  " + std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(static_cast<int>(c.entry)) + " " +
           c.path + " <- " + c.old_path + " +" + std::to_string(c.insertions) + " -" + std::to_string(c.removals) +
           " " + (c.blob ? c.blob->to_hex() : "-");
  }
  return out;
}

std::vector<std::string> walk(const Repository& repo, const CommitDiffOptions& options) {
  std::vector<std::string> seen;
  auto done = for_each_commit_diff(repo, options, [&](CommitDiff& diff) {
    seen.push_back(describe(diff));
    return true;
  });
  if (!done) seen.push_back("walk failed: " + done.error());
  return seen;
}

std::vector<std::string> walk(const History& h, CommitDiffOptions options, const WalkCacheSettings& cache = {}) {
  options.cache = cache;
  return walk(h.open(), options);
}

// Runs `sql` on the store; answers whether it worked.
bool store_sql(const std::string& store, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The number of entries the store holds; -1 when it cannot be read.
long long entries(const std::string& store) {
  sqlite3* db = nullptr;
  long long count = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open(store.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM diffs", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// The number of kept walks the store holds; -1 when it cannot be read.
long long kept_walks(const std::string& store) {
  sqlite3* db = nullptr;
  long long count = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open(store.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM walks", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// Moves every loose object of the repository but HEAD's commit aside (or back):
// with them aside, a walk can only answer from what the cache kept, the walk
// of the commits included.
void set_objects_aside(const History& h, bool aside) {
  const std::string objects = h.fx.path(h.dir + "/.git/objects");
  const std::string away = h.fx.path("objects-aside");
  if (aside) {
    const std::string head = h.fx.rev_parse(h.dir, "HEAD");
    const std::string head_file = "/" + head.substr(0, 2) + "/" + head.substr(2);
    std::filesystem::rename(objects, away);
    std::filesystem::create_directories(objects + "/info");
    std::filesystem::create_directories(objects + "/pack");
    std::filesystem::create_directories(objects + "/" + head.substr(0, 2));
    std::filesystem::copy_file(away + head_file, objects + head_file);
  } else {
    std::filesystem::remove_all(objects);
    std::filesystem::rename(away, objects);
  }
}

// Deletes every blob and tree of the repository's loose objects: only commits can
// still be read, so a walk that answers line counts read them from the cache.
void remove_blobs_and_trees(const History& h) {
  const std::string objects = h.fx.path(h.dir + "/.git/objects");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(objects)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = entry.path().parent_path().filename().string();
    if (folder.size() != 2) continue;
    const std::string id = folder + entry.path().filename().string();
    const std::string type = h.fx.git(h.dir, "cat-file -t " + id, true);
    if (type != "commit\n") std::filesystem::remove(entry.path());
  }
}

const std::vector<std::pair<std::string, std::string>> kSettings = {
    {"myers, renames", ""},
    {"histogram", "-c diff.algorithm=histogram"},
    {"patience, copies", "-c diff.algorithm=patience -c diff.renames=copies"},
    {"minimal, no renames", "-c diff.algorithm=minimal -c diff.renames=false"},
    {"rename limit 1", "-c diff.renameLimit=1"},
};

// Sets the repository's diff settings as `config` names them ("-c key=value" pairs).
void configure(const History& h, const std::string& config) {
  for (const char* key : {"diff.algorithm", "diff.renames", "diff.renameLimit"}) {
    h.fx.git(h.dir, std::string("config --unset-all ") + key, true);
  }
  std::size_t at = 0;
  while ((at = config.find("-c ", at)) != std::string::npos) {
    at += 3;
    const std::size_t end = config.find(' ', at);
    const std::string pair = config.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t eq = pair.find('=');
    h.fx.git(h.dir, "config " + pair.substr(0, eq) + " " + pair.substr(eq + 1));
  }
}

TEST(WalkCache, ColdWarmAndOffHandOverTheSameEntriesUnderEverySetting) {
  History h;
  CacheRoot root;
  for (const auto& [name, config] : kSettings) {
    configure(h, config);
    for (unsigned threads : {1u, 4u}) {
      CommitDiffOptions options;
      options.walk.threads = threads;
      const auto reference = walk(h, options);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(walk(h, options, root.settings()), reference) << name << ", cold, " << threads;
      EXPECT_EQ(walk(h, options, root.settings()), reference) << name << ", warm, " << threads;
    }
  }
  // One entry a commit with a parent (five of them) and a setting: the five settings keep their own.
  EXPECT_EQ(entries(root.store()), 5 * 5);
}

TEST(WalkCache, LaterWalksReadTheKeptEntriesInsteadOfDiffing) {
  History h;
  CacheRoot root;
  const auto reference = walk(h, {});
  EXPECT_EQ(walk(h, {}, root.settings()), reference);
  remove_blobs_and_trees(h);
  // Without the cache the diff cannot read its trees any more; with it, nothing is read.
  const auto without = walk(h, {});
  ASSERT_FALSE(without.empty());
  EXPECT_NE(without.back().find("walk failed"), std::string::npos);
  EXPECT_EQ(walk(h, {}, root.settings()), reference);
}

TEST(WalkCache, NarrowedRequestsFromKeptEntriesMatchTheDiffs) {
  History h;
  CacheRoot root;
  std::vector<CommitDiffOptions> requests(4);
  requests[0].line_counts = false;
  requests[1].paths.exact = {"crlf.txt", "src/renamed.txt", "deep"};
  requests[2].wanted_change = [](const FileChange& change) {
    // Asked before the counts and the blob are known, as the diff asks.
    return change.insertions == 0 && change.removals == 0 && !change.blob && change.kind != ChangeKind::Modified;
  };
  requests[3].paths.exact = {"a.txt"};
  requests[3].line_counts = false;
  requests[3].wanted_change = [](const FileChange& change) { return change.kind == ChangeKind::Deleted; };
  std::vector<std::vector<std::string>> references;
  for (const auto& request : requests) references.push_back(walk(h, request));
  // Narrowed walks keep nothing: they fill no entry.
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(walk(h, requests[i], root.settings()), references[i]) << i;
  EXPECT_EQ(entries(root.store()), 0);
  EXPECT_EQ(walk(h, {}, root.settings()), walk(h, {}));
  EXPECT_EQ(entries(root.store()), 5);
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(walk(h, requests[i], root.settings()), references[i]) << i;
}

TEST(WalkCache, DamagedOrForeignEntriesAreDiffedAgainNeverCounted) {
  History h;
  CacheRoot root;
  const auto reference = walk(h, {});
  ASSERT_EQ(walk(h, {}, root.settings()), reference);
  const std::string store = root.store();
  ASSERT_FALSE(store.empty());
  struct Damage {
    const char* name;
    std::string sql;
  };
  const std::vector<Damage> damages = {
      // One byte changed: in the first parent's id, in the commit's total of insertions,
      // and near the end, in the last change's path or counts.
      {"flipped parent byte", "UPDATE diffs SET payload = substr(payload, 1, 60) || x'ff' || substr(payload, 62)"},
      {"flipped total", "UPDATE diffs SET payload = substr(payload, 1, 84) || x'7f' || substr(payload, 86)"},
      {"flipped last change",
       "UPDATE diffs SET payload = substr(payload, 1, length(payload) - 12) || x'ff' || "
       "substr(payload, length(payload) - 10)"},
      {"truncated", "UPDATE diffs SET payload = substr(payload, 1, length(payload) / 2)"},
      {"empty", "UPDATE diffs SET payload = x''"},
      {"not a blob", "UPDATE diffs SET payload = 'text'"},
      // Whole, checked entries, each under another commit's id.
      {"another commit's",
       "UPDATE diffs SET payload = (SELECT d.payload FROM diffs d WHERE d.commit_id <> diffs.commit_id LIMIT 1)"},
  };
  for (const auto& damage : damages) {
    ASSERT_TRUE(store_sql(store, damage.sql)) << damage.name;
    EXPECT_EQ(walk(h, {}, root.settings()), reference) << damage.name;
    // Diffed again, each entry is kept again, whole: the next walk reads it.
    EXPECT_EQ(entries(store), 5) << damage.name;
  }
  remove_blobs_and_trees(h);
  EXPECT_EQ(walk(h, {}, root.settings()), reference);
}

TEST(WalkCache, DamagedForeignOrOtherVersionStoresAreMadeAnew) {
  History h;
  const auto reference = walk(h, {});
  struct Case {
    const char* name;
    std::function<void(const std::string& store)> spoil;
  };
  const std::vector<Case> cases = {
      {"truncated file",
       [](const std::string& store) { std::filesystem::resize_file(store, std::filesystem::file_size(store) / 3); }},
      {"cut to a few bytes", [](const std::string& store) { std::filesystem::resize_file(store, 10); }},
      {"garbage", [](const std::string& store) { std::ofstream(store, std::ios::trunc) << std::string(9000, 'x'); }},
      {"another program's database",
       [](const std::string& store) {
         std::filesystem::remove(store);
         ASSERT_TRUE(store_sql(store, "CREATE TABLE diffs(x); CREATE TABLE notes(y); INSERT INTO diffs VALUES(1)"));
       }},
      {"another version",
       [](const std::string& store) { ASSERT_TRUE(store_sql(store, "UPDATE meta SET value = '0' WHERE key = 'version'")); }},
  };
  for (const auto& c : cases) {
    CacheRoot root;
    ASSERT_EQ(walk(h, {}, root.settings()), reference) << c.name;
    const std::string store = root.store();
    ASSERT_EQ(entries(store), 5) << c.name;
    c.spoil(store);
    EXPECT_EQ(walk(h, {}, root.settings()), reference) << c.name;
    EXPECT_EQ(walk(h, {}, root.settings()), reference) << c.name;
    EXPECT_EQ(entries(store), 5) << c.name << ": the store was not made anew";
  }
}

TEST(WalkCache, AStoreThatCannotBeWrittenMeansNoCache) {
  History h;
  const auto reference = walk(h, {});
  // A root that cannot be made: its parent is a file.
  CacheRoot file_parent;
  std::ofstream(file_parent.path + "/file") << "x";
  WalkCacheSettings settings = file_parent.settings();
  settings.directory += "/file/cache";
  EXPECT_EQ(walk(h, {}, settings), reference);
  EXPECT_EQ(walk(h, {}, settings), reference);

  if (::geteuid() != 0) {  // permissions bind everyone but root
    CacheRoot read_only;
    ASSERT_EQ(::chmod(read_only.path.c_str(), 0500), 0);
    EXPECT_EQ(walk(h, {}, read_only.settings()), reference);
    // A filled store whose directory turned read-only is read where it can be, never wrong.
    CacheRoot filled;
    ASSERT_EQ(walk(h, {}, filled.settings()), reference);
    const std::string store_dir = std::filesystem::path(filled.store()).parent_path().string();
    ASSERT_EQ(::chmod(store_dir.c_str(), 0500), 0);
    ASSERT_EQ(::chmod(filled.store().c_str(), 0400), 0);
    EXPECT_EQ(walk(h, {}, filled.settings()), reference);
    ::chmod(store_dir.c_str(), 0700);
  }
}

TEST(WalkCache, ABoundedStoreTakesNoMoreButServesWhatItHolds) {
  History h;
  CacheRoot root;
  WalkCacheSettings settings = root.settings();
  settings.max_store_bytes = 1;  // any store is past it
  const auto reference = walk(h, {});
  EXPECT_EQ(walk(h, {}, settings), reference);
  EXPECT_EQ(entries(root.store()), 0);
  EXPECT_EQ(walk(h, {}, root.settings()), reference);
  EXPECT_EQ(entries(root.store()), 5);
  EXPECT_EQ(walk(h, {}, settings), reference);
}

TEST(WalkCache, WalksAtOnceShareOneStore) {
  History h;
  CacheRoot root;
  const auto reference = walk(h, {});
  std::vector<std::vector<std::string>> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        auto got = walk(h, {}, root.settings());
        if (round == 0 || got != reference) seen[i] = std::move(got);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& got : seen) EXPECT_EQ(got, reference);
  EXPECT_EQ(entries(root.store()), 5);
}

TEST(WalkCache, ShallowEdgeIsDiffedAgainstAnEmptyTreeAndNotKept) {
  History h;
  GitFixture& fx = h.fx;
  fx.shell("git clone -q --depth 2 --no-local file://" + fx.path(h.dir) + " " + fx.path("shallow"));
  const std::string edge = fx.rev_parse("shallow", "HEAD~1");
  auto repo = open_repository(fx.path("shallow"));
  ASSERT_TRUE(repo) << repo.error();
  // git diffs the edge as a root there: every file it holds is added.
  const std::string numstat = fx.git("shallow", "show --numstat --format= --root " + edge);
  long long insertions = 0, files = 0;
  for (const std::string& line : GitFixture::lines(numstat)) {
    if (line.empty()) continue;
    ++files;
    insertions += std::atoll(line.c_str());
  }
  ASSERT_GT(files, 0);
  CacheRoot root;
  for (int run = 0; run < 2; ++run) {
    CommitDiffOptions options;
    options.cache = root.settings();
    bool found = false;
    auto done = for_each_commit_diff(*repo, options, [&](CommitDiff& diff) {
      if (diff.id.to_hex() != edge) return true;
      found = true;
      EXPECT_TRUE(diff.has_parent);
      EXPECT_EQ(static_cast<long long>(diff.changes.insertions), insertions);
      EXPECT_EQ(diff.changes.removals, 0u);
      long long added_files = 0;
      for (const FileChange& change : diff.changes.changes) {
        EXPECT_EQ(change.kind, ChangeKind::Added) << change.path;
        added_files += change.entry != EntryKind::Directory;
      }
      EXPECT_EQ(added_files, files);
      return true;
    });
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(found);
  }
  // Only the commit above the edge is kept: the edge's answer changes once the clone is deepened.
  EXPECT_EQ(entries(root.store()), 1);
}

TEST(WalkCache, TheWalkIsKeptAndServesLaterRunsWithoutReadingACommit) {
  History h;
  CacheRoot root;
  // Requests that read the kept walk each their own way: every column, filters on
  // commits and authors, no signatures, totals only.
  std::vector<CommitDiffOptions> requests(5);
  const std::string second = h.fx.rev_parse(h.dir, "main~2");
  requests[1].wanted_commit = [second](const ObjectId& id) { return id.to_hex() != second; };
  requests[2].wanted_signature = [](const CommitSignature& s) { return s.datetime >= 1700000200; };
  requests[3].signatures = false;
  requests[4].change_list = false;
  std::vector<std::vector<std::string>> references;
  for (const auto& request : requests) references.push_back(walk(h, request));
  ASSERT_EQ(walk(h, {}, root.settings()), references[0]);
  EXPECT_EQ(kept_walks(root.store()), 1);
  set_objects_aside(h, true);
  // Without the cache nothing can be read any more; with it, everything is answered.
  const auto without = walk(h, {});
  ASSERT_FALSE(without.empty());
  EXPECT_NE(without.back().find("walk failed"), std::string::npos);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    for (unsigned threads : {1u, 4u}) {
      CommitDiffOptions options = requests[i];
      options.walk.threads = threads;
      const auto got = walk(h, options, root.settings());
      if (i == 4) {
        // Totals only: the same commits and totals, with or without their lists of changes.
        ASSERT_EQ(got.size(), references[i].size());
        for (std::size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].substr(0, got[k].find('\n')), references[i][k].substr(0, references[i][k].find('\n')));
        }
      } else {
        EXPECT_EQ(got, references[i]) << "request " << i << ", " << threads << " threads";
      }
    }
  }
  set_objects_aside(h, false);
}

TEST(WalkCache, AKeptWalkServesItsOwnHeadAndShallowEdgeOnly) {
  History h;
  CacheRoot root;
  ASSERT_EQ(walk(h, {}, root.settings()), walk(h, {}));
  // A new commit: the walk from the new HEAD is walked, answered right and kept in place of the old.
  h.fx.write("w/later.txt", "later\n");
  h.fx.commit(h.dir, "later", 1700000500);
  const auto later = walk(h, {});
  EXPECT_EQ(walk(h, {}, root.settings()), later);
  EXPECT_EQ(kept_walks(root.store()), 1);
  // Back to the old HEAD: a walk of its own again.
  h.fx.git(h.dir, "reset -q --hard HEAD~1");
  EXPECT_EQ(walk(h, {}, root.settings()), walk(h, {}));
  EXPECT_NE(walk(h, {}, root.settings()), later);

  // A shallow clone's walk ends at its edge; once deepened, it goes on past it.
  GitFixture& fx = h.fx;
  fx.shell("git clone -q --depth 2 --no-local file://" + fx.path(h.dir) + " " + fx.path("shallow"));
  const auto in_shallow = [&](const WalkCacheSettings& cache) {
    auto repo = open_repository(fx.path("shallow"));
    EXPECT_TRUE(repo) << repo.error();
    CommitDiffOptions options;
    options.cache = cache;
    return walk(*repo, options);
  };
  const auto shallow = in_shallow({});
  EXPECT_EQ(in_shallow(root.settings()), shallow);
  EXPECT_EQ(in_shallow(root.settings()), shallow);
  fx.git("shallow", "fetch -q --unshallow");
  const auto deep = in_shallow({});
  ASSERT_GT(deep.size(), shallow.size());
  EXPECT_EQ(in_shallow(root.settings()), deep);
}

TEST(WalkCache, ADamagedKeptWalkIsWalkedAgainAndKeptWhole) {
  History h;
  CacheRoot root;
  const auto reference = walk(h, {});
  ASSERT_EQ(walk(h, {}, root.settings()), reference);
  const std::string store = root.store();
  const std::vector<std::pair<const char*, std::string>> damages = {
      {"flipped byte in a commit", "UPDATE walks SET payload = substr(payload, 1, 80) || x'5a' || substr(payload, 82)"},
      {"truncated", "UPDATE walks SET payload = substr(payload, 1, length(payload) / 2)"},
      {"empty", "UPDATE walks SET payload = x''"},
      {"not a blob", "UPDATE walks SET payload = 'text'"},
      {"another head's", "UPDATE walks SET head = zeroblob(20)"},
      {"no table at all", "DROP TABLE walks"},
  };
  for (const auto& [name, sql] : damages) {
    ASSERT_TRUE(store_sql(store, sql)) << name;
    EXPECT_EQ(walk(h, {}, root.settings()), reference) << name;
    // Walked again, the walk was kept again, whole: a run without any object reads it.
    set_objects_aside(h, true);
    EXPECT_EQ(walk(h, {}, root.settings()), reference) << name;
    set_objects_aside(h, false);
  }
}

TEST(WalkCache, AWalkReadFromTheCommitGraphServesOnlyWalksWithoutAuthors) {
  History h;
  h.fx.git(h.dir, "commit-graph write --reachable --changed-paths");
  CacheRoot root;
  CommitDiffOptions unsigned_walk;
  unsigned_walk.signatures = false;
  CommitDiffOptions by_path = unsigned_walk;
  by_path.paths.exact = {"crlf.txt", "deep"};
  std::vector<std::vector<std::string>> references;
  for (const auto& options : {unsigned_walk, by_path, CommitDiffOptions{}}) references.push_back(walk(h, options));
  // The graph's walk is the objects' walk: the same commits, in the same order.
  const auto graphless = [&](const CommitDiffOptions& options) {
    std::filesystem::rename(h.fx.path(h.dir + "/.git/objects/info/commit-graph"), h.fx.path("graph-aside"));
    auto got = walk(h, options);
    std::filesystem::rename(h.fx.path("graph-aside"), h.fx.path(h.dir + "/.git/objects/info/commit-graph"));
    return got;
  };
  EXPECT_EQ(graphless(unsigned_walk), references[0]);
  EXPECT_EQ(graphless(by_path), references[1]);
  // Kept from the graph, the walk has no authors: a walk that shows them reads the commits.
  ASSERT_EQ(walk(h, unsigned_walk, root.settings()), references[0]);
  EXPECT_EQ(walk(h, by_path, root.settings()), references[1]);
  EXPECT_EQ(walk(h, {}, root.settings()), references[2]);
  EXPECT_EQ(walk(h, {}, root.settings()), references[2]);
  EXPECT_EQ(walk(h, unsigned_walk, root.settings()), references[0]);
}

TEST(WalkCache, EncodedWalksDecodeOnlyWholeAndForTheirKey) {
  using namespace lorvo::git::detail;
  KeptWalk kept;
  ObjectId a, b, c;
  ASSERT_TRUE(ObjectId::parse_hex(std::string(40, 'a'), a));
  ASSERT_TRUE(ObjectId::parse_hex(std::string(40, 'b'), b));
  ASSERT_TRUE(ObjectId::parse_hex(std::string(40, 'c'), c));
  kept.commits.push_back({a, b, WalkedCommit::Parent::First, c, "Ann", "ann@x", 1700000000});
  kept.commits.push_back({c, b, WalkedCommit::Parent::Edge, {}, "B\xc3\xa9" "a", "b@x", -86400});
  kept.commits.push_back({b, a, WalkedCommit::Parent::None, {}, "Ann", "ann@x", 0});
  const WalkKey key{a, shallow_commits_hash({c, b})};
  EXPECT_EQ(key.shallow, shallow_commits_hash({b, c}));  // the order of the shallow file is no part of it
  EXPECT_NE(key.shallow, 0u);
  EXPECT_EQ(shallow_commits_hash({}), 0u);
  const std::string bytes = encode_walk(key, kept);
  const auto back = decode_walk(bytes, key);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->commits.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const WalkedCommit& x = back->commits[i];
    const WalkedCommit& y = kept.commits[i];
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.tree, y.tree);
    EXPECT_EQ(x.parent, y.parent);
    if (y.parent == WalkedCommit::Parent::First) {
      EXPECT_EQ(x.first_parent, y.first_parent);
    }
    EXPECT_EQ(x.author_name, y.author_name);
    EXPECT_EQ(x.author_email, y.author_email);
    EXPECT_EQ(x.datetime, y.datetime);
  }
  EXPECT_FALSE(decode_walk(bytes, {b, key.shallow}));
  EXPECT_FALSE(decode_walk(bytes, {a, 0}));
  for (std::size_t size = 0; size < bytes.size(); ++size) EXPECT_FALSE(decode_walk(bytes.substr(0, size), key)) << size;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    EXPECT_FALSE(decode_walk(flipped, key)) << at;
  }
}

TEST(WalkCacheSettings, OptionsAndEnvironmentChooseTheRoot) {
  const char* names[] = {"LORVO_CACHE", "LORVO_CACHE_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  EXPECT_FALSE(resolve_walk_cache_settings(false, std::nullopt).enabled);  // nowhere to keep it
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(resolve_walk_cache_settings(false, std::nullopt).directory, "/h/.cache/lorvo");
  ::setenv("XDG_CACHE_HOME", "/x", 1);
  EXPECT_EQ(resolve_walk_cache_settings(false, std::nullopt).directory, "/x/lorvo");
  ::setenv("LORVO_CACHE_DIR", "/l", 1);
  EXPECT_EQ(resolve_walk_cache_settings(false, std::nullopt).directory, "/l");
  EXPECT_TRUE(resolve_walk_cache_settings(false, std::nullopt).enabled);
  EXPECT_EQ(resolve_walk_cache_settings(false, std::string("/o")).directory, "/o");
  EXPECT_FALSE(resolve_walk_cache_settings(true, std::string("/o")).enabled);
  ::setenv("LORVO_CACHE", "OFF", 1);
  EXPECT_FALSE(resolve_walk_cache_settings(false, std::string("/o")).enabled);
  ::setenv("LORVO_CACHE", "on", 1);
  EXPECT_TRUE(resolve_walk_cache_settings(false, std::nullopt).enabled);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
