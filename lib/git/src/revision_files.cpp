#include "lorvo/git/revision_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "lorvo/cancellation.h"
#include "lorvo/format_message.h"
#include "lorvo/git/commit.h"
#include "lorvo/git/cpu_count.h"
#include "lorvo/git/line_count.h"
#include "lorvo/git/worker_pool.h"
#include "lorvo/unicode.h"
#include "modes.h"

namespace lorvo::git {

using namespace detail;

namespace {

// Deeper than any real history nests; a crafted one would otherwise exhaust the
// stack, as it would the tree diff's.
constexpr int kMaxTreeDepth = 4096;

// Whether some path below the directory at raw path `dir` can be wanted. A name
// that is not valid UTF-8 shows differently in the rows, so such a directory is
// always entered.
bool may_want_below(const PathFilter& filter, std::string_view dir) {
  if (filter.empty() || !unicode::is_valid_utf8(dir)) return true;
  return std::any_of(filter.exact.begin(), filter.exact.end(), [&](const std::string& path) {
    return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
  });
}

EntryKind file_kind(std::uint32_t mode) {
  if (is_gitlink(mode)) return EntryKind::Submodule;
  if ((mode & kTypeMask) == kLink) return EntryKind::Symlink;
  return EntryKind::File;
}

class TreeListing {
 public:
  TreeListing(ObjectReader& reader, const PathFilter& paths, const std::function<bool(const TreeFile&)>& visit)
      : reader_(reader), paths_(paths), visit_(visit) {}

  // Answers false when the visit stopped or the listing failed (then `failure` says why).
  bool list(const ObjectId& id, std::string& prefix, int depth) {
    if (depth >= kMaxTreeDepth) {
      failure = format_message("Trees nest deeper than {} levels", kMaxTreeDepth);
      return false;
    }
    // Held for the loop: the entries' names point into its bytes.
    const auto tree = reader_.tree(id);
    if (!tree) {
      failure = reader_.error();
      return false;
    }
    for (const TreeEntry& entry : tree->entries) {
      const std::size_t mark = prefix.size();
      prefix.append(entry.name);
      bool more = true;
      if (is_tree(entry.mode)) {
        if (may_want_below(paths_, prefix)) {
          prefix.push_back('/');
          more = list(entry.id, prefix, depth + 1);
        }
      } else {
        more = visit_file(entry, prefix);
      }
      prefix.resize(mark);
      if (!more) return false;
    }
    return true;
  }

  std::string failure;

 private:
  bool visit_file(const TreeEntry& entry, std::string_view raw_path) {
    TreeFile file;
    if (unicode::is_valid_utf8(raw_path)) {
      file.path = raw_path;
    } else {
      shown_ = unicode::to_valid_utf8(raw_path);
      file.path = shown_;
    }
    if (!paths_.wants(file.path)) return true;
    file.mode = entry.mode;
    file.id = entry.id;
    file.kind = file_kind(entry.mode);
    return visit_(file);
  }

  ObjectReader& reader_;
  const PathFilter& paths_;
  const std::function<bool(const TreeFile&)>& visit_;
  std::string shown_;
};

}  // namespace

Result<ObjectId> commit_tree(ObjectReader& reader, const ObjectId& commit) {
  std::string buffer;
  std::string error;
  auto parsed = read_commit(reader.cursor(), commit, buffer, false, error);
  if (!parsed) return make_error(error);
  return parsed->tree;
}

Result<bool> for_each_tree_file(ObjectReader& reader, const ObjectId& tree, const PathFilter& paths,
                                const std::function<bool(const TreeFile&)>& visit) {
  reader.clear_error();
  TreeListing listing(reader, paths, visit);
  std::string prefix;
  if (listing.list(tree, prefix, 0)) return true;
  if (!listing.failure.empty()) return make_error(listing.failure);
  return false;
}

Result<std::uint64_t> blob_byte_size(ObjectReader& reader, const ObjectId& blob) {
  if (auto size = reader.blob_size(blob)) return *size;
  // The headers could not tell it (an object only the library reads, a replaced
  // one, a damaged header): the bytes can, or say why they cannot be read.
  reader.clear_error();
  const auto bytes = reader.blob(blob);
  if (!bytes) return make_error(reader.error());
  return bytes->size();
}

namespace {

std::optional<std::uint64_t> line_count(std::string_view text) {
  if (looks_binary(text)) return std::nullopt;
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// Fewer blobs than this are read on the calling thread alone: threads and handles
// of their own would cost more than they save. Sizes alone are always read there:
// a header costs microseconds, and on curl's 4,400 files the workers' handles cost
// more than they saved.
constexpr std::size_t kSharedFrom = 256;
// How many blobs a worker takes at a time.
constexpr std::size_t kPiece = 32;
constexpr unsigned kMaxWorkers = 16;

}  // namespace

Result<std::optional<std::uint64_t>> blob_line_count(ObjectReader& reader, const ObjectId& blob) {
  reader.clear_error();
  const auto bytes = reader.blob(blob);
  if (!bytes) return make_error(reader.error());
  return line_count(*bytes);
}

struct BlobFactReader::Worker {
  std::optional<Repository> handle;  // none for the calling thread's, which reads through the reader's own
  std::unique_ptr<ObjectReader> reader;
};

BlobFactReader::BlobFactReader(const Repository& repo, unsigned workers)
    : repo_(repo), workers_(workers != 0 ? workers : std::min(usable_cpu_count(), kMaxWorkers)) {}

BlobFactReader::~BlobFactReader() = default;

Result<bool> BlobFactReader::read(const std::vector<ObjectId>& blobs, bool sizes, bool lines,
                                  std::vector<BlobFacts>& facts) {
  facts.assign(blobs.size(), BlobFacts{});
  if (blobs.empty() || (!sizes && !lines)) return true;
  if (tools_.empty()) {
    tools_.push_back(std::make_unique<Worker>());
    tools_.back()->reader = std::make_unique<ObjectReader>(repo_);
  }
  // Each worker's handle is opened here, before any worker allocates much: the
  // library does not survive running out of memory while it opens a repository. One
  // that cannot be opened only means fewer workers.
  const unsigned wanted = !lines || blobs.size() < kSharedFrom ? 1 : workers_;
  while (tools_.size() < wanted) {
    auto handle = repo_.reopen();
    if (!handle) break;
    auto worker = std::make_unique<Worker>();
    worker->handle = std::move(*handle);
    worker->reader = std::make_unique<ObjectReader>(*worker->handle);
    tools_.push_back(std::move(worker));
  }
  struct Failure {
    std::size_t at = std::numeric_limits<std::size_t>::max();
    std::string text;
  };
  const unsigned count = std::min<unsigned>(wanted, static_cast<unsigned>(tools_.size()));
  std::vector<Failure> failures(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  WorkerPool pool(count);
  pool.run([&](unsigned worker) {
    ObjectReader& reader = *tools_[worker]->reader;
    Failure& failure = failures[worker];
    while (!pool.stopped()) {
      const std::size_t begin = next.fetch_add(kPiece);
      if (begin >= blobs.size()) return;
      if (cancel_requested()) {
        cancelled = true;
        pool.stop();
        return;
      }
      const std::size_t end = std::min(begin + kPiece, blobs.size());
      for (std::size_t i = begin; i < end; ++i) {
        // A blob read whole for its lines tells its size too.
        if (lines) {
          reader.clear_error();
          const auto bytes = reader.blob(blobs[i]);
          if (!bytes) {
            if (i < failure.at) failure = Failure{i, reader.error()};
            continue;
          }
          facts[i].lines = line_count(*bytes);
          if (sizes) facts[i].size = bytes->size();
          continue;
        }
        auto size = blob_byte_size(reader, blobs[i]);
        if (!size) {
          if (i < failure.at) failure = Failure{i, size.error()};
          continue;
        }
        facts[i].size = *size;
      }
    }
  });
  // Trees and blobs read for one batch are not kept for the next.
  for (auto& tool : tools_) tool->reader->next_commit();
  const auto first = std::min_element(failures.begin(), failures.end(),
                                      [](const Failure& a, const Failure& b) { return a.at < b.at; });
  if (first != failures.end() && !first->text.empty()) return make_error(first->text);
  return !cancelled.load();
}

ChangeSet compare_trees(ObjectReader& reader, const ObjectId& from, const ObjectId& to, const DiffSettings& settings,
                        const DiffRequest& request) {
  DiffRequest files_only = request;
  files_only.wanted_change = [&request](const FileChange& change) {
    return change.entry != EntryKind::Directory && (!request.wanted_change || request.wanted_change(change));
  };
  return compute_commit_changes(reader, from, to, settings, files_only);
}

}  // namespace lorvo::git
