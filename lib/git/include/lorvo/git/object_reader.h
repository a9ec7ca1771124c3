#pragma once
// Trees and blobs for the tree diff, read through one thread's cursor, with
// small caches so consecutive commits do not read the same tree or blob twice.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lorvo/git/object_cursor.h"
#include "lorvo/git/repository.h"

namespace lorvo::git {

struct TreeEntry {
  std::string_view name;  // points into the tree's bytes
  std::uint32_t mode = 0;
  ObjectId id;
};

struct ParsedTree {
  std::shared_ptr<const std::string> bytes;  // shared with the object cache
  std::vector<TreeEntry> entries;
};

// Object access for one thread, with small caches so consecutive commits do
// not read the same tree or blob twice.
class ObjectReader {
 public:
  // Reads through a cursor of its own on the repository's store.
  explicit ObjectReader(const Repository& repo);
  // Reads through `cursor`, which must outlive the reader.
  explicit ObjectReader(ObjectCursor& cursor) : cursor_(&cursor) {}
  // Null when the object cannot be read, is not a tree or does not parse;
  // error() then says which and why.
  std::shared_ptr<const ParsedTree> tree(const ObjectId& id);
  // Null when the object cannot be read or is not a blob; error() then says why.
  std::shared_ptr<const std::string> blob(const ObjectId& id);
  // A blob's size without reading its bytes where its headers tell it; nothing
  // when they cannot, or the object is not a blob (blob() then says why).
  // Records no error.
  std::optional<std::uint64_t> blob_size(const ObjectId& id);
  // The first failed read since clear_error(), naming the object and the cause;
  // empty when every read succeeded.
  const std::string& error() const { return error_; }
  void clear_error() { error_.clear(); }
  git_odb* odb() const { return cursor_->fallback(); }
  ObjectCursor& cursor() { return *cursor_; }
  // Called between commits: trees not used by this commit or the previous one are dropped.
  void next_commit();

 private:
  std::unique_ptr<ObjectCursor> own_cursor_;
  ObjectCursor* cursor_;
  // Two generations: the trees of the current commit and of the one before.
  std::unordered_map<ObjectId, std::shared_ptr<const ParsedTree>, ObjectIdHash> trees_, older_trees_;
  std::unordered_map<ObjectId, std::shared_ptr<const std::string>, ObjectIdHash> blobs_;
  std::deque<ObjectId> blob_order_;
  std::size_t blob_bytes_ = 0;
  std::string error_;
  void failed(const char* kind, const ObjectId& id, std::string_view cause);
};

}  // namespace lorvo::git
