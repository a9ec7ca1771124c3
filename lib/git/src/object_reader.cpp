#include "lorvo/git/object_reader.h"

#include <git2.h>

#include <cstring>

#include "lorvo/format_message.h"
#include "lorvo/git/object_cursor.h"
#include "modes.h"

namespace lorvo::git {

using namespace detail;

namespace {

// Blobs kept for the line counts of the next commits, by each diff worker. Resolved
// delta bases are shared by the workers in the object store's cache, which serves
// most of the reuse; on a long-lived history 1 MiB here measured as fast as 4 MiB
// on one worker and holds far less over eight.
constexpr std::size_t kBlobCacheBytes = 1u << 20;

// A mode as git reads it from a tree: a file is 100644, or 100755 when its
// owner may execute it; a link, a directory, and anything else a submodule. Old
// trees hold modes such as 100664, and a blob under that mode and under 100644
// is the same entry.
std::uint32_t canonical_mode(std::uint32_t mode) {
  switch (mode & kTypeMask) {
    case kRegular: return (mode & 0100) ? 0100755 : 0100644;
    case kLink: return kLink;
    case kTree: return kTree;
    default: return kGitlink;
  }
}

bool parse_tree(std::shared_ptr<const std::string> bytes, ParsedTree& out) {
  out.bytes = std::move(bytes);
  out.entries.clear();
  // An entry takes about forty bytes (mode, name, id): room for all of them
  // at once, as a busy directory's tree has thousands and is read often.
  out.entries.reserve(out.bytes->size() / 32 + 1);
  std::string_view view(*out.bytes);
  std::size_t pos = 0;
  while (pos < view.size()) {
    std::uint32_t mode = 0;
    std::size_t digits = 0;
    while (pos < view.size() && view[pos] >= '0' && view[pos] <= '7' && digits < 8) {
      mode = mode * 8 + static_cast<std::uint32_t>(view[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || pos >= view.size() || view[pos] != ' ') return false;
    ++pos;
    std::size_t nul = view.find('\0', pos);
    if (nul == std::string_view::npos || nul + 21 > view.size()) return false;
    // Filled where it lies: an entry built aside and then copied in was read
    // back in wide pieces right after its narrow fields were written, and each
    // such read waited for the writes.
    TreeEntry& entry = out.entries.emplace_back();
    entry.name = view.substr(pos, nul - pos);
    entry.mode = canonical_mode(mode);
    std::memcpy(entry.id.bytes.data(), view.data() + nul + 1, 20);
    pos = nul + 21;
  }
  return true;
}

}  // namespace

ObjectReader::ObjectReader(const Repository& repo)
    : own_cursor_(make_cursor(repo)), cursor_(own_cursor_.get()) {}

void ObjectReader::failed(const char* kind, const ObjectId& id, std::string_view cause) {
  if (error_.empty()) error_ = format_message("Could not read {} {}: {}", kind, id.to_hex(), cause);
}

std::shared_ptr<const ParsedTree> ObjectReader::tree(const ObjectId& id) {
  auto it = trees_.find(id);
  if (it != trees_.end()) return it->second;
  auto old = older_trees_.find(id);
  if (old != older_trees_.end()) {
    auto tree = old->second;
    trees_.emplace(id, tree);
    return tree;
  }
  // Shared with the object cache rather than copied out of it: trees are
  // read for every commit, many of them the size of a whole directory.
  int type = 0;
  auto bytes = cursor_->read_shared(id, type);
  if (type != GIT_OBJECT_TREE) {
    failed("tree", id, type < 0 ? cursor_->failure() : "the object is a " + object_kind_name(type));
    return nullptr;
  }
  auto parsed = std::make_shared<ParsedTree>();
  if (!parse_tree(std::move(bytes), *parsed)) {
    failed("tree", id, "its entries do not parse");
    return nullptr;
  }
  trees_.emplace(id, parsed);
  return parsed;
}

void ObjectReader::next_commit() {
  older_trees_.swap(trees_);
  trees_.clear();
}

std::optional<std::uint64_t> ObjectReader::blob_size(const ObjectId& id) {
  if (auto it = blobs_.find(id); it != blobs_.end()) return it->second->size();
  std::uint64_t size = 0;
  if (cursor_->read_header(id, size) != GIT_OBJECT_BLOB) return std::nullopt;
  return size;
}

std::shared_ptr<const std::string> ObjectReader::blob(const ObjectId& id) {
  auto it = blobs_.find(id);
  if (it != blobs_.end()) return it->second;
  int type = 0;
  auto shared = cursor_->read_shared(id, type);
  if (type != GIT_OBJECT_BLOB) {
    failed("blob", id, type < 0 ? cursor_->failure() : "the object is a " + object_kind_name(type));
    return nullptr;
  }
  if (shared->size() <= kBlobCacheBytes / 4) {
    blobs_.emplace(id, shared);
    blob_order_.push_back(id);
    blob_bytes_ += shared->size();
    while (blob_bytes_ > kBlobCacheBytes && !blob_order_.empty()) {
      auto old = blobs_.find(blob_order_.front());
      blob_bytes_ -= old->second->size();
      blobs_.erase(old);
      blob_order_.pop_front();
    }
  }
  return shared;
}

}  // namespace lorvo::git
