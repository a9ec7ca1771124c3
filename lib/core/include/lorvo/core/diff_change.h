#pragma once
// One changed entry of a commit, as the diff tables and the git functions see it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvo::core {

// TypeChanged: the path holds another kind of entry after the change (a file became a
// link or a submodule, or the other way round).
enum class DiffChangeKind : std::uint8_t {
  Added = 0, Deleted = 1, Modified = 2, Renamed = 3, Copied = 4, TypeChanged = 5
};

// Names the stored bytes of a change's current side, for a DiffContentSource to read on demand.
using ContentId = std::array<unsigned char, 20>;

struct DiffChange {
  std::string path;     // new-side path for renames and copies; valid UTF-8
  // The path a rename or a copy came from; none for every other change. Valid UTF-8.
  std::optional<std::string> old_path;
  std::string content;  // bytes given with the record itself; otherwise read through content_id
  // What a content source reads for this change; none for directories and submodules.
  std::optional<ContentId> content_id;
  std::uint32_t insertions = 0;
  std::uint32_t removals = 0;
  DiffChangeKind kind = DiffChangeKind::Modified;
};

using DiffChangeList = std::vector<DiffChange>;

// Reads changes' contents when a function asks for them, so a change list does not
// hold every changed file's bytes. Shared by every copy of a value; must stay usable
// after the query that made it has finished.
class DiffContentSource {
 public:
  virtual ~DiffContentSource() = default;
  // The bytes named by `id`; none when they cannot be read (a damaged or missing
  // object), which is not the same as an empty file.
  virtual std::optional<std::string> read(const ContentId& id) const = 0;
};

}  // namespace lorvo::core
