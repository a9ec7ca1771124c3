#pragma once
// A commit's changes as "<letter> <new path>" lines, from git and from our own
// change list, for tests that compare the two; and objects written raw.
#include <git2.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/git/diff_walk.h"

namespace lorvo::testing {

inline char change_letter(lorvo::git::ChangeKind kind) {
  switch (kind) {
    case lorvo::git::ChangeKind::Added: return 'A';
    case lorvo::git::ChangeKind::Deleted: return 'D';
    case lorvo::git::ChangeKind::Modified: return 'M';
    case lorvo::git::ChangeKind::Renamed: return 'R';
    case lorvo::git::ChangeKind::Copied: return 'C';
    case lorvo::git::ChangeKind::TypeChanged: return 'T';
  }
  return '?';
}

inline std::vector<std::string> split_nul(const std::string& text) { return GitFixture::split(text, '\0'); }

// Writes an object as given, unchecked, as a damaged or an old history holds it.
inline lorvo::git::ObjectId write_raw_object(git_odb* odb, git_object_t type, const std::string& bytes) {
  git_oid oid;
  if (git_odb_write(&oid, odb, bytes.data(), bytes.size(), type) != 0) throw std::runtime_error("git_odb_write failed");
  return lorvo::git::ObjectId::from_raw(oid.id);
}

// A fresh repository at "w" of its fixture, for objects written raw.
struct RawObjectRepository {
  GitFixture fx;
  lorvo::git::Repository repo;
  git_odb* odb = nullptr;  // a writable database of its own: the repository's only reads
  RawObjectRepository() : repo(open(fx)) {
    if (git_odb_open(&odb, fx.path("w/.git/objects").c_str()) != 0) throw std::runtime_error("cannot open the objects");
  }
  ~RawObjectRepository() { git_odb_free(odb); }
  RawObjectRepository(const RawObjectRepository&) = delete;
  RawObjectRepository& operator=(const RawObjectRepository&) = delete;
  lorvo::git::ObjectId write(git_object_t type, const std::string& bytes) const {
    return write_raw_object(odb, type, bytes);
  }

 private:
  static lorvo::git::Repository open(GitFixture& fx) {
    fx.init("w");
    auto repo = lorvo::git::open_repository(fx.path("w"));
    if (!repo) throw std::runtime_error("cannot open the fixture's repository");
    return std::move(*repo);
  }
};

// One entry of a tree's bytes.
inline std::string tree_entry(const std::string& mode, const std::string& name, const lorvo::git::ObjectId& id) {
  return mode + " " + name + '\0' + std::string(reinterpret_cast<const char*>(id.bytes.data()), 20);
}

// "<letter> <new path>" per change of `rev` against its parent, in git's order,
// directories included.
inline std::vector<std::string> git_name_status(const GitFixture& fx, const std::string& dir, const std::string& rev,
                                                const std::string& extra = "") {
  auto tokens = split_nul(fx.git(dir, "diff-tree -r -t -M -z --name-status " + extra + " " + rev + "~1 " + rev));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tokens.size();) {
    std::string status = tokens[i++];
    if (status[0] == 'R' || status[0] == 'C') ++i;
    out.push_back(std::string(1, status[0]) + " " + tokens[i++]);
  }
  return out;
}

inline std::vector<std::string> ours_name_status(const lorvo::git::ChangeSet& set) {
  std::vector<std::string> out;
  for (const auto& c : set.changes) out.push_back(std::string(1, change_letter(c.kind)) + " " + c.path);
  return out;
}

// Lines of exactly 64 bytes, each its own piece of a rename fingerprint.
inline std::string block(const std::string& tag, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "%s %05d ", tag.c_str(), i);
    std::string line = head;
    line.resize(63, '.');
    out += line + "\n";
  }
  return out;
}

// A repository `w` whose second commit removes the files of the first and adds the
// given ones.
inline void commit_pair(GitFixture& fx, const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  fx.init("w");
  for (const auto& [path, bytes] : before) fx.write("w/" + path, bytes);
  fx.commit("w", "first", 1700000000);
  for (const auto& [path, bytes] : before) std::filesystem::remove(fx.path("w/" + path));
  for (const auto& [path, bytes] : after) fx.write("w/" + path, bytes);
  fx.commit("w", "second", 1700000100);
}

}  // namespace lorvo::testing
