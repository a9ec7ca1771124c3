#pragma once
// A read-only reader of git's commit-graph files: objects/info/commit-graph, or
// the chain of layers listed in objects/info/commit-graphs/commit-graph-chain.
// They hold each commit's parents and commit time, and may hold a Bloom filter
// of the paths each commit changed against its first parent, so walks that need
// nothing else need not inflate the commit objects.
//
// Every layer is checked whole when opened (header, chunk table, every offset
// against the file's size, the order of its ids, its trailing checksum); a layer
// that fails is not used, nor any layer above it, and the commits only they
// hold are read from the object store instead.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/git/object_id.h"

namespace lorvo::git {

namespace detail {
struct GraphLayer;
}

// The Bloom keys of one path: the seeded hashes of the path and of each of its
// leading directories, in both of git's hash versions.
class BloomPath {
 public:
  // `path` is relative to the top of the tree; leading and trailing slashes are
  // dropped. An empty path has no keys, and is never ruled out.
  explicit BloomPath(std::string_view path);
  bool empty() const { return keys_.empty(); }

 private:
  friend class CommitGraphs;
  struct Key {
    std::uint32_t first[2];   // by hash version - 1
    std::uint32_t second[2];
  };
  std::vector<Key> keys_;
};

// Murmur3 (32 bits) as git seeds it for Bloom keys; version 1 reads the bytes
// as signed chars, as git's first version did, version 2 as unsigned ones.
std::uint32_t bloom_murmur3(std::uint32_t seed, std::string_view data, int version);

class CommitGraphs {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // The graph of the object directory `objects_dir` (without a trailing slash):
  // nothing when there is no file, or when no layer of it passes the checks.
  CommitGraphs();
  ~CommitGraphs();
  CommitGraphs(const CommitGraphs&) = delete;
  CommitGraphs& operator=(const CommitGraphs&) = delete;

  static std::unique_ptr<CommitGraphs> open(const std::string& objects_dir);

  // Every commit of the usable layers.
  std::uint32_t size() const { return total_; }
  std::size_t layers() const { return layers_.size(); }
  // The position of `id`, or kNone when no layer holds it.
  std::uint32_t find(const ObjectId& id) const;
  ObjectId id_at(std::uint32_t pos) const;
  ObjectId tree_at(std::uint32_t pos) const;
  // Appends the positions of the parents of the commit at `pos`, in the order
  // the commit lists them; false when the entry points outside the graph (then
  // `out` is left as it was).
  bool parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const;
  // The commit time git stored: 34 bits, as git parsed it from the committer line.
  std::int64_t commit_time(std::uint32_t pos) const;
  // The commit's topological level as git stored it: one more than its highest
  // parent's (1 for a root commit), capped at kLevelCap; 0 where the writer left it out.
  static constexpr std::uint32_t kLevelCap = 0x3FFFFFFF;
  std::uint32_t level(std::uint32_t pos) const;
  // Whether the levels can be trusted to prune a search: every commit's level is
  // above each of its parents' (or both are at the cap), none is 0, and every
  // parent lies inside the graph. Checked once, on first asking.
  bool levels_ordered() const;
  // False only when the commit's Bloom filter rules out that `path` differs
  // between the commit and its first parent (the empty tree for a root commit);
  // true when it may differ, when the commit has no filter, or its filter was
  // too large to be written.
  bool maybe_changed(std::uint32_t pos, const BloomPath& path) const;
  bool maybe_changed(const ObjectId& commit, std::string_view path) const;
  // Whether any usable layer has Bloom filters.
  bool has_bloom() const;

 private:
  const detail::GraphLayer& layer_of(std::uint32_t pos) const;

  std::vector<std::unique_ptr<detail::GraphLayer>> layers_;  // the base first
  std::uint32_t total_ = 0;
  mutable std::once_flag levels_checked_;
  mutable bool levels_ordered_ = false;
};

namespace detail {
// SHA-1 of `size` bytes, for the files' trailing checksums.
void sha1(const unsigned char* data, std::size_t size, unsigned char out[20]);
// The same without the processor's SHA instructions, wherever it has them.
void sha1_portable(const unsigned char* data, std::size_t size, unsigned char out[20]);
}  // namespace detail

}  // namespace lorvo::git
