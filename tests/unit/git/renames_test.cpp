// Entry modes as git reads them: each fixture is compared with git's own diff
// of the same commits.
#include <git2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "change_lists.h"
#include "git_fixture.h"
#include "lorvo/git/changes.h"

using namespace lorvo::git;
using lorvo::testing::git_name_status;
using lorvo::testing::GitFixture;
using lorvo::testing::ours_name_status;

TEST(EntryModes, NonCanonicalModesReadAsGitReadsThem) {
  GitFixture fx;
  fx.init("w");
  auto repo = open_repository(fx.path("w"));
  ASSERT_TRUE(repo);
  auto odb = repo->odb();
  auto write = [&](git_object_t type, const std::string& bytes) {
    git_oid oid;
    EXPECT_EQ(git_odb_write(&oid, *odb, bytes.data(), bytes.size(), type), 0);
    return ObjectId::from_raw(oid.id);
  };
  auto entry = [](const std::string& mode, const std::string& name, const ObjectId& id) {
    return mode + " " + name + '\0' + std::string(reinterpret_cast<const char*>(id.bytes.data()), 20);
  };
  ObjectId blob = write(GIT_OBJECT_BLOB, "one\ntwo\n");
  ObjectId other = write(GIT_OBJECT_BLOB, "one\nthree\n");
  ObjectId sub = write(GIT_OBJECT_TREE, entry("100644", "f", blob));

  struct Case {
    std::string old_mode, new_mode;
    bool is_tree = false;
    bool new_blob = false;  // the new side holds other contents
  };
  const std::vector<Case> cases = {
      {"100664", "100644"},  // old trees wrote group-writable files
      {"100600", "100644"},
      {"100775", "100755"},
      {"100700", "100755"},
      {"100664", "100755"},  // a real change of the execute bit
      {"100744", "100644"},  // the owner's execute bit decides...
      {"100655", "100644"},  // ...not the others'
      {"120777", "120000"},
      {"40755", "40000", true},
      {"170000", "160000"},  // not a file, link or directory: a submodule
      {"100664", "100644", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_mode + " -> " + c.new_mode + (c.new_blob ? " with new contents" : ""));
    const ObjectId& id = c.is_tree ? sub : blob;  // a submodule entry need not name anything present
    ObjectId a = write(GIT_OBJECT_TREE, entry(c.old_mode, "e", id) + entry("100644", "keep", blob));
    ObjectId b = write(GIT_OBJECT_TREE, entry(c.new_mode, "e", c.new_blob ? other : id) + entry("100644", "keep", blob));
    std::string parent = fx.git("w", "commit-tree -m a " + a.to_hex());
    parent.pop_back();
    std::string child = fx.git("w", "commit-tree -m b -p " + parent + " " + b.to_hex());
    child.pop_back();

    ObjectReader reader(*repo);
    ChangeSet set = compute_commit_changes(reader, a, b, {}, {});
    EXPECT_EQ(ours_name_status(set), git_name_status(fx, "w", child));
    if (c.new_blob) {
      ASSERT_EQ(set.changes.size(), 1u);
      EXPECT_EQ(set.changes[0].insertions, 1u);
      EXPECT_EQ(set.changes[0].removals, 1u);
    }
  }
  // e44794706 of git's own history wrote eleven files so: none of them changed.
}
