#pragma once
// What one named revision holds, and what changed between two of them: the
// tables that read a revision's tree instead of walking the history. The
// comparison of two trees is the commits' own tree diff (tree_diff.h), with its
// rename pairing and line counts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/diff_settings.h"
#include "lorvo/git/object_reader.h"
#include "lorvo/git/tree_diff.h"
#include "lorvo/result.h"

namespace lorvo::git {

// The tree the commit `commit` holds; fails naming the commit when it cannot be
// read or does not parse.
Result<ObjectId> commit_tree(ObjectReader& reader, const ObjectId& commit);

// One entry of a tree listed whole: a file, a link or a submodule (directories
// are entered, not listed).
struct TreeFile {
  std::string_view path;  // valid UTF-8 (bytes that are not read as U+FFFD); valid while the visit runs
  std::uint32_t mode = 0;  // as git prints it: 100644, 100755, 120000 or 160000
  ObjectId id;             // the blob's, or the commit a submodule entry names
  EntryKind kind = EntryKind::File;
};

// Visits every file, link and submodule entry below `tree`, directories entered
// where they stand, in the order `git ls-tree -r` lists them. With a non-empty
// `paths`, only the entries whose path it wants are visited, and only the
// directories that can hold one are read. Answers false once `visit` does; fails
// naming the tree that cannot be read, or when trees nest deeper than any real
// history does.
Result<bool> for_each_tree_file(ObjectReader& reader, const ObjectId& tree, const PathFilter& paths,
                                const std::function<bool(const TreeFile&)>& visit);

// A blob's size in bytes, from its headers where they tell it, else from its
// bytes; fails naming the blob when neither can be read.
Result<std::uint64_t> blob_byte_size(ObjectReader& reader, const ObjectId& blob);

// The lines of a blob: its line feeds, and one more for a last line without one;
// nothing for a binary blob (a zero byte in its first 8000 bytes, as the diffs
// judge it). Fails naming the blob when it cannot be read.
Result<std::optional<std::uint64_t>> blob_line_count(ObjectReader& reader, const ObjectId& blob);

// What a listing shows of a blob: its size, and its lines (nothing for a binary blob).
struct BlobFacts {
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> lines;
};

// Sizes and lines of many blobs at once, read on several threads, each through a
// repository handle and cursor of its own; the handles are opened on the first read
// that is large enough to share out, and kept for the next.
class BlobFactReader {
 public:
  // Up to `workers` threads, the calling one included (0: one a usable CPU, at most 16).
  explicit BlobFactReader(const Repository& repo, unsigned workers = 0);
  ~BlobFactReader();
  BlobFactReader(const BlobFactReader&) = delete;
  BlobFactReader& operator=(const BlobFactReader&) = delete;

  // One entry of `facts` per blob, in order: its size when `sizes` (from its headers
  // where they tell it), its lines when `lines` (the blob read whole). Fails with the
  // text of the first blob, in order, that cannot be read; answers false, with the
  // facts incomplete, when the query was cancelled.
  Result<bool> read(const std::vector<ObjectId>& blobs, bool sizes, bool lines, std::vector<BlobFacts>& facts);

 private:
  struct Worker;
  Repository repo_;
  unsigned workers_;
  std::vector<std::unique_ptr<Worker>> tools_;
};

// What changed from the tree `from` to the tree `to`, as `git diff -M from to`
// lists it: files, links and submodules (no directory rows), renames paired as
// the commits' diffs pair them. `error` is set when an object the comparison
// needed could not be read.
ChangeSet compare_trees(ObjectReader& reader, const ObjectId& from, const ObjectId& to, const DiffSettings& settings,
                        const DiffRequest& request);

}  // namespace lorvo::git
