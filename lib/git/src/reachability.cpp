#include "lorvo/git/reachability.h"

#include <git2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>

#include "lorvo/format_message.h"
#include "lorvo/git/commit_graph.h"
#include "lorvo/git/object_cursor.h"

namespace lorvo::git {

namespace {

git_oid to_oid(const ObjectId& id) {
  git_oid oid;
  git_oid_fromraw(&oid, id.bytes.data());
  return oid;
}

struct ObjectRelease {
  void operator()(git_object* object) const { git_object_free(object); }
};
using OwnedObject = std::unique_ptr<git_object, ObjectRelease>;

// Parents and commit time of commits, from the commit-graph where it holds them
// and from the objects otherwise; a commit at the edge of a shallow clone has no
// parents, as git's walks see it.
class ParentReader {
 public:
  explicit ParentReader(const Repository& repo)
      : graph_(repo.commit_graph()), cursor_(make_cursor(repo)), shallow_(read_shallow_commits(repo)) {}

  const CommitGraphs* graph() const { return graph_.get(); }

  bool read(const ObjectId& id, std::vector<ObjectId>& parents, std::int64_t& time, std::string& error) {
    parents.clear();
    if (graph_) {
      const std::uint32_t pos = graph_->find(id);
      if (pos != CommitGraphs::kNone) {
        positions_.clear();
        if (graph_->parents(pos, positions_)) {
          time = graph_->commit_time(pos);
          for (const std::uint32_t parent : positions_) parents.push_back(graph_->id_at(parent));
          return true;
        }
      }
    }
    auto parsed = read_commit(*cursor_, id, buffer_, false, error);
    if (!parsed) return false;
    time = parsed->committer ? signature_time(*parsed->committer) : 0;
    if (shallow_.empty() || !shallow_.contains(id)) parents = std::move(parsed->parents);
    return true;
  }

 private:
  std::shared_ptr<const CommitGraphs> graph_;
  std::unique_ptr<ObjectCursor> cursor_;
  ObjectIdSet shallow_;
  std::vector<std::uint32_t> positions_;
  std::string buffer_;
};

// How many more commits of the hidden side the walk reads once every commit still
// queued is hidden, against clocks that went backwards.
constexpr int kSlop = 5;

struct Node {
  std::int64_t time = 0;
  std::vector<ObjectId> parents;
  bool hidden = false;
  bool popped = false;
};

struct Queued {
  std::int64_t time;
  std::uint64_t order;  // equal times leave in the order they came
  ObjectId id;
  bool operator<(const Queued& other) const {
    return time != other.time ? time < other.time : order > other.order;
  }
};

class RangeWalk {
 public:
  explicit RangeWalk(const Repository& repo) : reader_(repo) {}

  Result<std::vector<ObjectId>> run(const std::vector<ObjectId>& tips, const std::vector<ObjectId>& hidden) {
    for (const ObjectId& id : hidden) {
      if (auto added = add(id, true); !added) return make_error(added.error());
    }
    for (const ObjectId& id : tips) {
      if (auto added = add(id, false); !added) return make_error(added.error());
    }
    std::vector<ObjectId> shown;  // newest first, until hidden ones are taken out
    std::int64_t date = INT64_MAX;
    int slop = kSlop;
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end());
      const ObjectId id = queue_.back().id;
      queue_.pop_back();
      Node& node = nodes_.at(id);
      node.popped = true;
      const bool hidden_now = node.hidden;
      const std::vector<ObjectId> parents = node.parents;  // `nodes_` may grow below
      for (const ObjectId& parent : parents) {
        if (auto it = nodes_.find(parent); it != nodes_.end()) {
          if (hidden_now) hide_from(parent);
          continue;
        }
        if (auto added = add(parent, hidden_now); !added) return make_error(added.error());
      }
      if (hidden_now) {
        slop = still_interesting(date, slop);
        if (slop > 0) continue;
        break;
      }
      date = node.time;
      shown.push_back(id);
    }
    std::unordered_set<ObjectId, ObjectIdHash> wanted;
    for (const ObjectId& id : shown) {
      if (!nodes_.at(id).hidden) wanted.insert(id);
    }
    // Every commit of the range is reached from a tip through commits of the range
    // only (an ancestor of a hidden commit is hidden), so a breadth-first walk inside
    // the range lists it whole.
    std::vector<ObjectId> ordered;
    ordered.reserve(wanted.size());
    std::deque<ObjectId> queue;
    std::unordered_set<ObjectId, ObjectIdHash> reached;
    for (const ObjectId& tip : tips) {
      if (wanted.contains(tip) && reached.insert(tip).second) queue.push_back(tip);
    }
    while (!queue.empty()) {
      const ObjectId id = queue.front();
      queue.pop_front();
      ordered.push_back(id);
      for (const ObjectId& parent : nodes_.at(id).parents) {
        if (wanted.contains(parent) && reached.insert(parent).second) queue.push_back(parent);
      }
    }
    return ordered;
  }

 private:
  Result<void> add(const ObjectId& id, bool hidden) {
    if (auto it = nodes_.find(id); it != nodes_.end()) {
      if (hidden) hide_from(id);
      return {};
    }
    Node node;
    std::string error;
    if (!reader_.read(id, node.parents, node.time, error)) return make_error(error);
    node.hidden = hidden;
    const std::int64_t time = node.time;
    nodes_.emplace(id, std::move(node));
    queue_.push_back({time, order_++, id});
    std::push_heap(queue_.begin(), queue_.end());
    return {};
  }

  // Hides `id` and every commit below it whose parents are known already.
  void hide_from(const ObjectId& id) {
    std::vector<ObjectId> stack{id};
    while (!stack.empty()) {
      const ObjectId top = stack.back();
      stack.pop_back();
      auto it = nodes_.find(top);
      if (it == nodes_.end() || it->second.hidden) continue;
      it->second.hidden = true;
      if (it->second.popped) stack.insert(stack.end(), it->second.parents.begin(), it->second.parents.end());
    }
  }

  // Whether the walk must go on: while a queued commit is as new as the last one
  // shown, or any queued commit is not hidden; a few more commits otherwise.
  int still_interesting(std::int64_t date, int slop) const {
    if (queue_.empty()) return 0;
    if (date <= queue_.front().time) return kSlop;
    const bool all_hidden =
        std::all_of(queue_.begin(), queue_.end(), [&](const Queued& q) { return nodes_.at(q.id).hidden; });
    if (!all_hidden) return kSlop;
    return slop - 1;
  }

  ParentReader reader_;
  std::unordered_map<ObjectId, Node, ObjectIdHash> nodes_;
  std::vector<Queued> queue_;  // a heap: the newest on top
  std::uint64_t order_ = 0;
};

// The same walk on the commit-graph's positions, for a range whose every end the
// graph holds (and so every commit below them): the same order, the same stop, and so
// the same commits, with no object read and no map of ids. Nothing when the graph
// points outside itself; the walk of objects then answers.
class GraphRangeWalk {
 public:
  explicit GraphRangeWalk(const CommitGraphs& graph) : graph_(graph), state_(graph.size(), 0) {}

  std::optional<std::vector<ObjectId>> run(const std::vector<std::uint32_t>& tips,
                                           const std::vector<std::uint32_t>& hidden) {
    for (const std::uint32_t pos : hidden) {
      if (!add(pos, true)) return std::nullopt;
    }
    for (const std::uint32_t pos : tips) {
      if (!add(pos, false)) return std::nullopt;
    }
    std::vector<std::uint32_t> shown;
    std::int64_t date = INT64_MAX;
    int slop = kSlop;
    std::vector<std::uint32_t> parents;
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end());
      const std::uint32_t pos = queue_.back().pos;
      queue_.pop_back();
      state_[pos] |= kPopped;
      const bool hidden_now = (state_[pos] & kHidden) != 0;
      if (!hidden_now) --interesting_queued_;
      parents.clear();
      if (!graph_.parents(pos, parents)) return std::nullopt;
      for (const std::uint32_t parent : parents) {
        if (state_[parent] & kAdded) {
          if (hidden_now && !hide_from(parent)) return std::nullopt;
          continue;
        }
        if (!add(parent, hidden_now)) return std::nullopt;
      }
      if (hidden_now) {
        slop = still_interesting(date, slop);
        if (slop > 0) continue;
        break;
      }
      date = graph_.commit_time(pos);
      shown.push_back(pos);
    }
    // Breadth first from the tips, inside the range, as the walk of objects lists it.
    for (const std::uint32_t pos : shown) {
      if (!(state_[pos] & kHidden)) state_[pos] |= kWanted;
    }
    std::vector<ObjectId> ordered;
    std::vector<std::uint32_t> queue;
    queue.reserve(shown.size());
    for (const std::uint32_t tip : tips) {
      if ((state_[tip] & kWanted) && !(state_[tip] & kReached)) {
        state_[tip] |= kReached;
        queue.push_back(tip);
      }
    }
    ordered.reserve(queue.size());
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t pos = queue[next];
      ordered.push_back(graph_.id_at(pos));
      parents.clear();
      if (!graph_.parents(pos, parents)) return std::nullopt;
      for (const std::uint32_t parent : parents) {
        if ((state_[parent] & kWanted) && !(state_[parent] & kReached)) {
          state_[parent] |= kReached;
          queue.push_back(parent);
        }
      }
    }
    return ordered;
  }

 private:
  static constexpr std::uint8_t kAdded = 1, kHidden = 2, kPopped = 4, kWanted = 8, kReached = 16;

  struct Entry {
    std::int64_t time;
    std::uint64_t order;
    std::uint32_t pos;
    bool operator<(const Entry& other) const {
      return time != other.time ? time < other.time : order > other.order;
    }
  };

  bool add(std::uint32_t pos, bool hidden) {
    if (state_[pos] & kAdded) return !hidden || hide_from(pos);
    state_[pos] = kAdded | (hidden ? kHidden : 0);
    if (!hidden) ++interesting_queued_;
    queue_.push_back({graph_.commit_time(pos), order_++, pos});
    std::push_heap(queue_.begin(), queue_.end());
    return true;
  }

  // Hides `pos` and every commit below it already walked past.
  bool hide_from(std::uint32_t pos) {
    std::vector<std::uint32_t> stack{pos};
    while (!stack.empty()) {
      const std::uint32_t top = stack.back();
      stack.pop_back();
      std::uint8_t& state = state_[top];
      if (!(state & kAdded) || (state & kHidden)) continue;
      state |= kHidden;
      if (!(state & kPopped)) {
        --interesting_queued_;
        continue;
      }
      if (!graph_.parents(top, stack)) return false;
    }
    return true;
  }

  int still_interesting(std::int64_t date, int slop) const {
    if (queue_.empty()) return 0;
    if (date <= queue_.front().time) return kSlop;
    if (interesting_queued_ > 0) return kSlop;
    return slop - 1;
  }

  const CommitGraphs& graph_;
  std::vector<std::uint8_t> state_;  // by position
  std::vector<Entry> queue_;         // a heap: the newest on top
  std::uint64_t order_ = 0;
  std::size_t interesting_queued_ = 0;  // queued and not hidden
};

// The positions of `ids` in the graph; nothing when it lacks any of them.
std::optional<std::vector<std::uint32_t>> graph_positions(const CommitGraphs& graph, const std::vector<ObjectId>& ids) {
  std::vector<std::uint32_t> positions;
  positions.reserve(ids.size());
  for (const ObjectId& id : ids) {
    const std::uint32_t pos = graph.find(id);
    if (pos == CommitGraphs::kNone) return std::nullopt;
    positions.push_back(pos);
  }
  return positions;
}

struct RepositoryRelease {
  void operator()(git_repository* repo) const { git_repository_free(repo); }
};
struct OdbRelease {
  void operator()(git_odb* odb) const { git_odb_free(odb); }
};

// The revision with its leading abbreviated id spelt out in full, when it starts with
// one that names exactly one object. Our own store reads objects by whole ids only, so
// the prefix is looked up in a plain handle of the library, which reads nothing else.
std::optional<std::string> with_full_id(const Repository& repo, const std::string& revision) {
  std::size_t hex = 0;
  while (hex < revision.size() && std::isxdigit(static_cast<unsigned char>(revision[hex]))) ++hex;
  if (hex < 4 || hex >= 40) return std::nullopt;
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, git_repository_path(repo.handle()), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return std::nullopt;
  }
  const std::unique_ptr<git_repository, RepositoryRelease> plain(raw);
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, plain.get()) != 0) return std::nullopt;
  const std::unique_ptr<git_odb, OdbRelease> odb(raw_odb);
  git_oid prefix;
  git_oid full;
  if (git_oid_fromstrn(&prefix, revision.data(), hex) != 0) return std::nullopt;
  if (git_odb_exists_prefix(&full, odb.get(), &prefix, hex) != 0) return std::nullopt;
  return ObjectId::from_raw(full.id).to_hex() + revision.substr(hex);
}

// The commit-graph positions a walk has met, a bit each.
class PositionsSeen {
 public:
  explicit PositionsSeen(std::size_t positions) : words_((positions + 63) / 64) {}
  // Marks `pos`; answers whether it was not marked before.
  bool mark(std::uint32_t pos) {
    std::uint64_t& word = words_[pos / 64];
    const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }

 private:
  std::vector<std::uint64_t> words_;
};

// Whether `target` is reachable from `from`, when a walk newest first finds it before
// it passes below the target's time; nothing when that walk cannot tell (clocks that
// went backwards, or a commit that cannot be read).
// The same inside the commit-graph, by positions: nothing when either is not in it.
// With trusted levels: a depth-first search, first parents first, that never goes
// below the target's level, where no commit can reach it. Exact, and along a first-parent
// line (a release and the branch it came from) it goes straight down to the target.
std::optional<bool> reaches_by_level(const CommitGraphs& graph, std::uint32_t start, std::uint32_t goal) {
  const std::uint32_t goal_level = graph.level(goal);
  const auto may_reach = [&](std::uint32_t pos) {
    const std::uint32_t level = graph.level(pos);
    return level > goal_level || (level == goal_level && goal_level == CommitGraphs::kLevelCap);
  };
  PositionsSeen seen(graph.size());
  const auto mark = [&](std::uint32_t pos) { return seen.mark(pos); };
  std::vector<std::uint32_t> stack{start};
  mark(start);
  std::vector<std::uint32_t> parents;
  while (!stack.empty()) {
    const std::uint32_t pos = stack.back();
    stack.pop_back();
    if (pos == goal) return true;
    if (!may_reach(pos)) continue;
    parents.clear();
    if (!graph.parents(pos, parents)) return std::nullopt;
    // Pushed last to first, so the first parent is the next one looked at.
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
      if (mark(*it)) stack.push_back(*it);
    }
  }
  return false;
}

std::optional<bool> found_below_in_graph(const CommitGraphs& graph, const ObjectId& from, const ObjectId& target) {
  const std::uint32_t start = graph.find(from);
  const std::uint32_t goal = graph.find(target);
  if (start == CommitGraphs::kNone || goal == CommitGraphs::kNone) return std::nullopt;
  if (graph.levels_ordered()) return reaches_by_level(graph, start, goal);
  const std::int64_t goal_time = graph.commit_time(goal);
  struct Entry {
    std::int64_t time;
    std::uint32_t pos;
    bool operator<(const Entry& other) const { return time < other.time; }
  };
  PositionsSeen seen(graph.size());
  const auto mark = [&](std::uint32_t pos) { return seen.mark(pos); };
  std::vector<Entry> queue{{graph.commit_time(start), start}};
  mark(start);
  std::vector<std::uint32_t> parents;
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end());
    const Entry top = queue.back();
    queue.pop_back();
    if (top.pos == goal) return true;
    if (top.time < goal_time) return std::nullopt;
    parents.clear();
    if (!graph.parents(top.pos, parents)) return std::nullopt;
    for (const std::uint32_t parent : parents) {
      if (!mark(parent)) continue;
      queue.push_back({graph.commit_time(parent), parent});
      std::push_heap(queue.begin(), queue.end());
    }
  }
  return false;
}

std::optional<bool> found_below(ParentReader& reader, const ObjectId& from, const ObjectId& target) {
  if (const CommitGraphs* graph = reader.graph()) {
    if (auto found = found_below_in_graph(*graph, from, target)) return found;
  }
  std::string error;
  std::vector<ObjectId> ignored;
  std::int64_t target_time = 0;
  if (!reader.read(target, ignored, target_time, error)) return std::nullopt;
  // Each commit is read once, when first reached: its parents wait with it.
  std::unordered_map<ObjectId, std::vector<ObjectId>, ObjectIdHash> parents_of;
  std::vector<Queued> queue;
  std::uint64_t order = 0;
  const auto reach = [&](const ObjectId& id) {
    std::int64_t time = 0;
    std::vector<ObjectId> parents;
    if (!reader.read(id, parents, time, error)) return false;
    parents_of.emplace(id, std::move(parents));
    queue.push_back({time, order++, id});
    std::push_heap(queue.begin(), queue.end());
    return true;
  };
  if (!reach(from)) return std::nullopt;
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end());
    const Queued top = queue.back();
    queue.pop_back();
    if (top.id == target) return true;
    if (top.time < target_time) return std::nullopt;
    const std::vector<ObjectId> parents = parents_of.at(top.id);
    for (const ObjectId& parent : parents) {
      if (!parents_of.contains(parent) && !reach(parent)) return std::nullopt;
    }
  }
  return false;
}

}  // namespace

Result<ObjectId> resolve_revision(const Repository& repo, std::string_view revision) {
  const std::string text(revision);
  const auto fail = [&] { return make_error(format_message("The revision {} names no commit", debug_string(revision))); };
  // The library reads a text up to its first NUL byte; such a name would resolve as its head.
  if (text.empty() || text.find('\0') != std::string::npos) return fail();
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo.handle(), text.c_str()) != 0) {
    const auto full = with_full_id(repo, text);
    if (!full || git_revparse_single(&raw, repo.handle(), full->c_str()) != 0) return fail();
  }
  const OwnedObject object(raw);
  git_object* raw_commit = nullptr;
  if (git_object_peel(&raw_commit, object.get(), GIT_OBJECT_COMMIT) != 0) return fail();
  const OwnedObject commit(raw_commit);
  return ObjectId::from_raw(git_object_id(commit.get())->id);
}

Result<std::vector<ObjectId>> merge_bases(const Repository& repo, const ObjectId& a, const ObjectId& b) {
  if (a == b) return std::vector<ObjectId>{a};
  // Most often one is the other's ancestor (a release and the branch it came from):
  // then it is the one merge base, and a walk down to its time, through the
  // commit-graph where there is one, tells so.
  ParentReader reader(repo);
  if (found_below(reader, a, b) == true) return std::vector<ObjectId>{b};
  if (found_below(reader, b, a) == true) return std::vector<ObjectId>{a};
  const git_oid first = to_oid(a);
  const git_oid second = to_oid(b);
  git_oidarray found{};
  const int code = git_merge_bases(&found, repo.handle(), &first, &second);
  if (code == GIT_ENOTFOUND) return std::vector<ObjectId>{};
  if (code != 0) return make_error(last_error_text("Could not find a merge base"));
  std::vector<ObjectId> bases;
  bases.reserve(found.count);
  for (std::size_t i = 0; i < found.count; ++i) bases.push_back(ObjectId::from_raw(found.ids[i].id));
  git_oidarray_dispose(&found);
  return bases;
}

Result<std::vector<ObjectId>> range_commits(const Repository& repo, const std::vector<ObjectId>& tips,
                                            const std::vector<ObjectId>& hidden) {
  if (const auto graph = repo.commit_graph()) {
    const auto tip_positions = graph_positions(*graph, tips);
    const auto hidden_positions = graph_positions(*graph, hidden);
    if (tip_positions && hidden_positions) {
      GraphRangeWalk walk(*graph);
      if (auto range = walk.run(*tip_positions, *hidden_positions)) return std::move(*range);
    }
  }
  RangeWalk walk(repo);
  return walk.run(tips, hidden);
}

Result<std::unordered_set<ObjectId, ObjectIdHash>> reachable_commits(const Repository& repo, const ObjectId& tip) {
  ParentReader reader(repo);
  std::unordered_set<ObjectId, ObjectIdHash> seen{tip};
  std::vector<ObjectId> stack{tip};
  std::vector<ObjectId> parents;
  std::string error;
  while (!stack.empty()) {
    const ObjectId id = stack.back();
    stack.pop_back();
    std::int64_t time = 0;
    if (!reader.read(id, parents, time, error)) return make_error(error);
    for (const ObjectId& parent : parents) {
      if (seen.insert(parent).second) stack.push_back(parent);
    }
  }
  return seen;
}

}  // namespace lorvo::git
