#pragma once
// A commit's changes as "<letter> <new path>" lines, from git and from our own
// change list, for tests that compare the two.
#include <string>
#include <vector>

#include "git_fixture.h"
#include "lorvo/git/changes.h"

namespace lorvo::testing {

inline char change_letter(lorvo::git::ChangeKind kind) {
  switch (kind) {
    case lorvo::git::ChangeKind::Added: return 'A';
    case lorvo::git::ChangeKind::Deleted: return 'D';
    case lorvo::git::ChangeKind::Modified: return 'M';
    case lorvo::git::ChangeKind::Renamed: return 'R';
    case lorvo::git::ChangeKind::Copied: return 'C';
  }
  return '?';
}

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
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

}  // namespace lorvo::testing
