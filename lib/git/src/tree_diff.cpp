#include "lorvo/git/tree_diff.h"

#include <algorithm>
#include <cstring>

#include "lorvo/format_message.h"
#include "lorvo/git/line_count.h"
#include "lorvo/unicode.h"
#include "renames.h"

namespace lorvo::git {

using namespace detail;

namespace {

// Git's order of tree entries: a tree sorts as if its name ended in "/".
int compare_entries(const TreeEntry& a, const TreeEntry& b) {
  std::size_t common = std::min(a.name.size(), b.name.size());
  int c = std::memcmp(a.name.data(), b.name.data(), common);
  if (c != 0) return c;
  unsigned char ca = a.name.size() > common ? static_cast<unsigned char>(a.name[common]) : (is_tree(a.mode) ? '/' : 0);
  unsigned char cb = b.name.size() > common ? static_cast<unsigned char>(b.name[common]) : (is_tree(b.mode) ? '/' : 0);
  return ca < cb ? -1 : ca > cb ? 1 : 0;
}

// Whether the row of the entry at raw path `path` is wanted. Rows show paths
// made valid UTF-8, so a filter is matched against that text.
bool wants_raw(const PathFilter& filter, std::string_view path) {
  if (unicode::is_valid_utf8(path)) return filter.wants(path);
  return filter.wants(unicode::to_valid_utf8(path));
}

// Whether some path below the directory at raw path `dir` (dir + "/" + rest)
// can be wanted. A name that is not valid UTF-8 shows differently in the rows,
// so such a directory is always entered.
bool may_want_below(const PathFilter& filter, std::string_view dir) {
  if (filter.empty() || !unicode::is_valid_utf8(dir)) return true;
  auto under = [&](std::string_view path) {
    return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
  };
  for (const auto& e : filter.exact) {
    if (under(e)) return true;
  }
  return false;
}

class TreeDiff {
 public:
  static constexpr int kMaxTreeDepth = 4096;
  // With a filter, only wanted entries are recorded and only directories that can
  // hold a wanted path are entered; the recorded entries keep the whole diff's order.
  TreeDiff(ObjectReader& reader, std::vector<RawChange>& out, const PathFilter* filter = nullptr)
      : reader_(reader), out_(out), filter_(filter && !filter->empty() ? filter : nullptr) {}
  bool ok = true;

  void run(const ParsedTree* old_tree, const ParsedTree* new_tree, std::string& prefix) {
    // Trees nest by recursion here; a crafted history nested deeper than any
    // real one would otherwise exhaust the stack. Past the bound the diff
    // fails, as git's does.
    if (!ok) return;
    if (depth_ >= kMaxTreeDepth) {
      ok = false;
      return;
    }
    ++depth_;
    run_level(old_tree, new_tree, prefix);
    --depth_;
  }

 private:

  void run_level(const ParsedTree* old_tree, const ParsedTree* new_tree, std::string& prefix) {
    static const std::vector<TreeEntry> none;
    const auto& a = old_tree ? old_tree->entries : none;
    const auto& b = new_tree ? new_tree->entries : none;
    std::size_t i = 0, j = 0;
    // A tree that cannot be read fails the diff: rows without its entries
    // would look like the commit's own.
    while ((i < a.size() || j < b.size()) && ok) {
      int c = i == a.size() ? 1 : j == b.size() ? -1 : compare_entries(a[i], b[j]);
      if (c < 0) {
        one_side(a[i++], RawKind::Deleted, prefix);
      } else if (c > 0) {
        one_side(b[j++], RawKind::Added, prefix);
      } else {
        const TreeEntry& x = a[i++];
        const TreeEntry& y = b[j++];
        if (x.id == y.id && x.mode == y.mode) continue;
        std::size_t mark = prefix.size();
        prefix.append(y.name);
        if (keep(prefix)) out_.push_back(RawChange{RawKind::Modified, prefix, x.mode, y.mode, x.id, y.id});
        if (is_tree(x.mode) && enter(prefix)) {
          auto old_sub = reader_.tree(x.id);
          auto new_sub = reader_.tree(y.id);
          if (!old_sub || !new_sub) {
            ok = false;
          } else {
            prefix.push_back('/');
            run(old_sub.get(), new_sub.get(), prefix);
          }
        }
        prefix.resize(mark);
      }
    }
  }

  void one_side(const TreeEntry& e, RawKind kind, std::string& prefix) {
    std::size_t mark = prefix.size();
    prefix.append(e.name);
    if (keep(prefix)) {
      RawChange change{kind, prefix, 0, 0, {}, {}};
      if (kind == RawKind::Added) {
        change.new_mode = e.mode;
        change.new_id = e.id;
      } else {
        change.old_mode = e.mode;
        change.old_id = e.id;
      }
      out_.push_back(std::move(change));
    }
    if (is_tree(e.mode) && enter(prefix)) {
      auto sub = reader_.tree(e.id);
      if (!sub) {
        ok = false;
      } else {
        prefix.push_back('/');
        if (kind == RawKind::Added) run(nullptr, sub.get(), prefix);
        else run(sub.get(), nullptr, prefix);
      }
    }
    prefix.resize(mark);
  }

  bool keep(std::string_view path) const { return !filter_ || wants_raw(*filter_, path); }
  bool enter(std::string_view dir) const { return !filter_ || may_want_below(*filter_, dir); }

  ObjectReader& reader_;
  std::vector<RawChange>& out_;
  const PathFilter* filter_;
  int depth_ = 0;
};

// The line counts of one change; `old_read` and `new_read` are what pairing
// read of the old side's entry and of the new side's, when it read them.
LineCounts blob_counts(ObjectReader& reader, std::uint32_t old_mode, const ObjectId& old_id, std::uint32_t new_mode,
                       const ObjectId& new_id, LineAlgorithm algorithm,
                       const std::shared_ptr<const std::string>& old_read = nullptr,
                       const std::shared_ptr<const std::string>& new_read = nullptr) {
  // An absent side is an empty text; a directory or submodule on either side has no lines.
  bool old_present = old_mode != 0, new_present = new_mode != 0;
  if ((old_present && !is_blob_like(old_mode)) || (new_present && !is_blob_like(new_mode))) return {};
  std::shared_ptr<const std::string> a, b;
  if (old_present && !(a = old_read ? old_read : reader.blob(old_id))) return {};
  if (new_present && !(b = new_read ? new_read : reader.blob(new_id))) return {};
  std::string_view av = a ? std::string_view(*a) : std::string_view();
  std::string_view bv = b ? std::string_view(*b) : std::string_view();
  if (looks_binary(av) || looks_binary(bv)) return {};
  return count_changed_lines(av, bv, algorithm);
}

}  // namespace

namespace {

// An added or deleted file or link of the restricted diff may be one side of a
// rename or copy whose other side lies outside the filter, and whether it pairs
// at all depends on every candidate of the commit (the rename limit counts them
// all): only the whole diff can tell what it becomes.
bool may_pair(const std::vector<RawChange>& raw, const DiffSettings& settings) {
  if (settings.renames == RenameMode::Off) return false;
  for (const RawChange& c : raw) {
    if (c.kind == RawKind::Added && is_blob_like(c.new_mode)) return true;
    if (c.kind == RawKind::Deleted && is_blob_like(c.old_mode)) return true;
  }
  return false;
}

// Whether pairing can change the rows of `raw` (the wanted entries of a filtered
// diff) as `request` shows them: their kinds, old paths or counts when it asks for
// them, and in any case which of them are left, as a deleted entry that becomes a
// rename's source is no row of its own.
bool pairing_shows(const std::vector<RawChange>& raw, const DiffRequest& request) {
  if (request.kinds || request.line_counts || request.wanted_change) return true;
  return std::any_of(raw.begin(), raw.end(),
                     [](const RawChange& c) { return c.kind == RawKind::Deleted && !is_tree(c.old_mode); });
}

EntryKind entry_kind(std::uint32_t mode) {
  if (is_tree(mode)) return EntryKind::Directory;
  if (is_gitlink(mode)) return EntryKind::Submodule;
  if ((mode & kTypeMask) == kLink) return EntryKind::Symlink;
  return EntryKind::File;
}

// Turns the raw entries into the commit's rows, with line counts, keeping only
// what `filter` wants (every row without one). `pairing` is null when the
// entries cannot pair.
void make_rows(ObjectReader& reader, const std::vector<RawChange>& raw, const Pairing* pairing,
               const DiffSettings& settings, const DiffRequest& request, const PathFilter* filter, ChangeSet& set) {
  // A filtered list is kept to its few rows rather than sized for the whole commit.
  if (!filter) set.changes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (pairing && pairing->consumed[i]) continue;  // now the source of a rename
    const RawChange& c = raw[i];
    if (filter && !wants_raw(*filter, c.path)) continue;
    FileChange change;
    change.path = unicode::to_valid_utf8(c.path);
    std::uint32_t mode = c.kind == RawKind::Deleted ? c.old_mode : c.new_mode;
    const ObjectId& current = c.kind == RawKind::Deleted ? c.old_id : c.new_id;
    change.entry = entry_kind(mode);
    const std::int64_t source = pairing ? pairing->source[i] : -1;
    if (source >= 0) {
      change.kind = pairing->is_copy[i] ? ChangeKind::Copied : ChangeKind::Renamed;
      change.old_path = unicode::to_valid_utf8(raw[static_cast<std::size_t>(source)].path);
    } else if (c.kind == RawKind::Modified) {
      // Trees never meet files here: a tree sorts as its name and "/", so the two stand apart.
      change.kind = (c.old_mode & kTypeMask) != (c.new_mode & kTypeMask) ? ChangeKind::TypeChanged
                                                                           : ChangeKind::Modified;
    } else {
      change.kind = c.kind == RawKind::Added ? ChangeKind::Added : ChangeKind::Deleted;
    }
    if (request.wanted_change && !request.wanted_change(change)) continue;
    if (!is_tree(mode)) ++set.files_changed;
    LineCounts counts;
    // What pairing read already, by raw change.
    auto read_old = [&](std::size_t at) {
      return pairing && at < pairing->old_bytes.size() ? pairing->old_bytes[at] : nullptr;
    };
    auto read_new = [&](std::size_t at) {
      return pairing && at < pairing->new_bytes.size() ? pairing->new_bytes[at] : nullptr;
    };
    if (source >= 0) {
      const RawChange& src = raw[static_cast<std::size_t>(source)];
      if (request.line_counts && src.old_id != c.new_id) {
        counts = blob_counts(reader, src.old_mode, src.old_id, c.new_mode, c.new_id, settings.algorithm,
                             read_old(static_cast<std::size_t>(source)), read_new(i));
      }
    } else {
      if (request.line_counts) {
        counts = blob_counts(reader, c.old_mode, c.old_id, c.new_mode, c.new_id, settings.algorithm, read_old(i),
                             read_new(i));
      }
    }
    change.insertions = counts.insertions;
    change.removals = counts.removals;
    if (is_blob_like(mode)) change.blob = current;
    set.insertions += change.insertions;
    set.removals += change.removals;
    set.changes.push_back(std::move(change));
  }
}

// Whether the diff could not read what it needed; then `set` holds only the error.
bool diff_failed(const ObjectReader& reader, bool trees_ok, ChangeSet& set) {
  if (trees_ok && reader.error().empty()) return false;
  set = ChangeSet{};
  set.error = !reader.error().empty()
                  ? reader.error()
                  : format_message("Trees nest deeper than {} levels", TreeDiff::kMaxTreeDepth);
  return true;
}

}  // namespace

ChangeSet compute_commit_changes(ObjectReader& reader, const ObjectId& old_tree, const ObjectId& new_tree,
                                 const DiffSettings& settings, const DiffRequest& request) {
  ChangeSet set;
  reader.clear_error();
  auto a = reader.tree(old_tree);
  auto b = reader.tree(new_tree);
  if (!a || !b) {
    diff_failed(reader, false, set);
    return set;
  }
  const PathFilter* filter = request.paths && !request.paths->empty() ? request.paths : nullptr;
  std::vector<RawChange> raw;
  std::string prefix;
  if (filter) {
    // First only the directories that can hold a wanted path. When that is
    // enough, the rows are final: entries that cannot pair keep their kind and
    // counts whatever else the commit changed. A tree that cannot be read here
    // would fail the whole diff too.
    TreeDiff restricted(reader, raw, filter);
    restricted.run(a.get(), b.get(), prefix);
    if (diff_failed(reader, restricted.ok, set)) return set;
    if (!may_pair(raw, settings) || !pairing_shows(raw, request)) {
      make_rows(reader, raw, nullptr, settings, request, filter, set);
      diff_failed(reader, true, set);
      return set;
    }
    raw.clear();
    prefix.clear();
  }
  TreeDiff diff(reader, raw);
  diff.run(a.get(), b.get(), prefix);
  if (diff_failed(reader, diff.ok, set)) return set;
  // Only the wanted rows' pairing has to be the whole commit's.
  std::vector<bool> wanted;
  if (filter) {
    wanted.reserve(raw.size());
    for (const RawChange& c : raw) wanted.push_back(wants_raw(*filter, c.path));
  }
  Pairing pairing = pair_rewrites(reader, raw, settings, filter ? &wanted : nullptr);
  if (diff_failed(reader, true, set)) return set;
  make_rows(reader, raw, &pairing, settings, request, filter, set);
  diff_failed(reader, true, set);
  return set;
}
bool PathFilter::wants(std::string_view path) const {
  if (empty()) return true;
  for (const auto& e : exact) {
    if (path == e) return true;
  }
  return false;
}

}  // namespace lorvo::git
