#include "lorvo/git/object_store.h"

#include <dirent.h>
#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>

#include "lorvo/format_message.h"
#include "loose_object.h"
#include "pack_file.h"

namespace lorvo::git {

using detail::PackEntry;
using detail::PackFile;

namespace {

// Deeper chains than this are refused: real packs stay far below it (git's
// aggressive repacking uses 250), and a damaged pack could otherwise loop.
constexpr std::size_t kMaxDeltaChain = 10000;
// What keeping a resolved object saves, per byte held: the work of making it
// again, in two classes. On long histories inflating cost about eleven times
// as much per byte as applying a delta, and a chain's base counts twice over:
// losing it costs every chain built on it. An object made by a delta is one
// delta from what lies below it. A value for each entry, by its delta's own
// size, saved only 2% more reading in a replay of git's history, and would
// need the entries kept in rank order.
constexpr double kMadeByDeltaValue = 1.0;
constexpr double kBaseValue = 2 * 11.0;
// Alternates of alternates are followed this deep, as git does.
constexpr int kMaxAlternateDepth = 5;

// "." and ".." components resolved and repeated or trailing slashes dropped,
// without asking the file system: one directory named two ways is searched once.
std::string normalized(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  const bool absolute = !rest.empty() && rest.front() == '/';
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !absolute) {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? std::string(".") : out;
}

// A C-style quoted alternates line, as git writes a path with unusual bytes.
// Nothing when the quoting is malformed.
std::optional<std::string> unquote(std::string_view line) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  line = line.substr(1, line.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (char e = line[i]) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': case '"': out += e; break;
      default: {
        // Three octal digits, the first at most 3.
        if (i + 2 >= line.size() || e < '0' || e > '3') return std::nullopt;
        int value = 0;
        for (int k = 0; k < 3; ++k) {
          char d = line[i + static_cast<std::size_t>(k)];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        out += static_cast<char>(value);
        i += 2;
      }
    }
  }
  return out;
}

// The objects directory and those its alternates name, depth first as git
// reads them, each once. `seen` makes a long alternates file linear.
void collect_object_dirs(const std::string& objects_dir, int depth, std::vector<std::string>& out,
                         std::unordered_set<std::string>& seen) {
  std::string dir = normalized(objects_dir);
  if (!seen.insert(dir).second) return;
  // An alternate that is not there is passed over, as git passes it over.
  struct stat st;
  if (depth > 0 && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return;
  out.push_back(dir);
  if (depth >= kMaxAlternateDepth) return;
  std::ifstream in(dir + "/info/alternates", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '"') {
      auto path = unquote(line);
      if (!path || path->empty()) continue;
      line = std::move(*path);
    }
    collect_object_dirs(line[0] == '/' ? line : dir + "/" + line, depth + 1, out, seen);
  }
}

std::string inflate_failure(const PackFile& pack, std::uint64_t offset) {
  return format_message("inflate error at offset {} of {} (a damaged or cut short stream)", offset,
                        debug_string(pack.name()));
}

}  // namespace

ObjectStore::ObjectStore(std::string objects_dir, std::size_t cache_budget) : cache_budget_(cache_budget) {
  std::unordered_set<std::string> seen;
  collect_object_dirs(objects_dir, 0, object_dirs_, seen);
  for (const std::string& dir : object_dirs_) pack_dirs_.push_back(dir + "/pack");
  dir_stamps_.assign(pack_dirs_.size(), DirStamp{0, 0, -2});
  packs_ = std::make_shared<const PackList>();
  std::lock_guard lock(mutex_);
  scan_locked();
}

ObjectStore::~ObjectStore() = default;

Result<void> ObjectStore::check() const {
  std::lock_guard lock(mutex_);
  if (!refusal_.empty()) return make_error(refusal_);
  return {};
}

std::shared_ptr<DeltaBaseCache> ObjectStore::shared_cache() {
  std::call_once(cache_once_, [&] { cache_ = std::make_shared<DeltaBaseCache>(cache_budget_); });
  return cache_;
}

std::shared_ptr<const ObjectStore::PackList> ObjectStore::packs() const {
  std::lock_guard lock(mutex_);
  return packs_;
}

Result<git_odb*> ObjectStore::open_fallback() const {
  std::vector<std::string> foreign;
  {
    std::lock_guard lock(mutex_);
    foreign = foreign_indexes_;
  }
  git_odb* odb = nullptr;
  if (git_odb_new(&odb) != 0) return make_error(last_error_text("Could not create an object database"));
  // Earlier directories first, as the alternates are searched.
  int priority = static_cast<int>(foreign.size()) + 1;
  for (const std::string& idx : foreign) {
    git_odb_backend* pack = nullptr;
    // One the library cannot open either stays unreadable, as it would be for git.
    if (git_odb_backend_one_pack(&pack, idx.c_str()) != 0) continue;
    if (git_odb_add_backend(odb, pack, priority--) != 0) pack->free(pack);
  }
  return odb;
}

namespace {

// Changes within this many nanoseconds of a listing may share its clock tick.
constexpr std::int64_t kStampTrustedAfterNs = 2'000'000'000;

std::int64_t now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::uint64_t ObjectStore::stamps_digest(std::vector<DirStamp>* stamps) const {
  std::uint64_t digest = 0x9E3779B97F4A7C15ull;
  auto mix = [&](std::uint64_t v) { digest = (digest ^ v) * 0x100000001B3ull + (digest >> 29); };
  for (std::size_t d = 0; d < pack_dirs_.size(); ++d) {
    DirStamp stamp;
    struct stat st;
    if (::stat(pack_dirs_[d].c_str(), &st) == 0) {
      stamp.device = st.st_dev;
      stamp.inode = st.st_ino;
      stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    mix(stamp.device);
    mix(stamp.inode);
    mix(static_cast<std::uint64_t>(stamp.modified_ns));
    if (stamps) (*stamps)[d] = stamp;
  }
  return digest | 1;  // never 0, which stands for "look again"
}

bool ObjectStore::rescan() {
  // Every miss of every worker lands here: a loose object is one. Unless a
  // directory changed, the answer comes from a stat per directory alone.
  const std::uint64_t settled = settled_digest_.load(std::memory_order_acquire);
  if (settled != 0 && stamps_digest(nullptr) == settled) return false;
  std::lock_guard lock(mutex_);
  const std::uint64_t before = generation_.load(std::memory_order_relaxed);
  scan_locked();
  return generation_.load(std::memory_order_relaxed) != before;
}

void ObjectStore::scan_locked() {
  std::vector<DirStamp> stamps(pack_dirs_.size());
  const std::uint64_t digest = stamps_digest(&stamps);
  const std::int64_t listed_at = now_ns();
  bool trusted = true;
  bool changed = false;
  auto list = std::make_shared<PackList>(*packs_);
  for (std::size_t d = 0; d < pack_dirs_.size(); ++d) {
    const DirStamp& stamp = stamps[d];
    const bool recent = stamp.modified_ns >= 0 && stamp.modified_ns > listed_at - kStampTrustedAfterNs;
    trusted = trusted && !recent;
    if (stamp == dir_stamps_[d] && !recent) continue;
    dir_stamps_[d] = stamp;
    DIR* dir = ::opendir(pack_dirs_[d].c_str());
    if (!dir) continue;
    listings_.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".idx") names.emplace_back(name.substr(0, name.size() - 4));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string base = pack_dirs_[d] + "/" + name;
      if (known_.contains(base)) continue;
      detail::PackOpening opening = PackFile::open(base + ".idx", base + ".pack");
      switch (opening.outcome) {
        case detail::PackOpening::Outcome::Opened:
          list->push_back(std::move(opening.pack));
          changed = true;
          break;
        case detail::PackOpening::Outcome::ForeignIndex:
          foreign_indexes_.push_back(base + ".idx");
          break;
        case detail::PackOpening::Outcome::Refused:
          if (refusal_.empty()) refusal_ = std::move(opening.error);
          break;
        case detail::PackOpening::Outcome::Missing:
          continue;  // not remembered: a pack being written is looked at again
      }
      known_.insert(std::move(base));
    }
  }
  settled_digest_.store(trusted ? digest : 0, std::memory_order_release);
  if (changed) {
    packs_ = std::move(list);
    generation_.fetch_add(1, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------

namespace {

// Bytes that are kept, shared: a buffer reused from larger objects may hold far
// more than its bytes, and what is kept is charged by what it holds, so such a
// buffer is first fitted to its size.
std::shared_ptr<const std::string> kept(std::string&& bytes) {
  if (bytes.capacity() > bytes.size() + bytes.size() / 4 + 4096) bytes.shrink_to_fit();
  return std::make_shared<const std::string>(std::move(bytes));
}

}  // namespace

// Resolved objects by pack and offset, bounded by a byte budget (what the
// entries hold, not only their bytes). One cache may serve every cursor of a
// store: its entries are immutable and shared.
//
// Which entry goes when the budget is full weighs what it would cost to make
// again against what it holds (the "greedy dual" rule): each entry ranks at the
// cache's floor when it was last used plus its value per byte, the lowest rank
// goes, and the floor rises to it. Recently used entries and costly ones stay.
// A plain least-recently-used order let the many cheap objects a walk reads
// push out the few whole bases that every delta chain of a file ends in, and
// those are the costly ones to read again. With a value per class and a floor
// that only rises, each class's entries rank in the order they were last used:
// a list per class serves, and the lowest rank is at the front of one of them.
//
// The cache is split into stripes, each with its own lock, so that readers on
// different threads rarely meet. Each stripe publishes its lowest rank, and
// what goes is the lowest of all stripes: stripes that each dropped their own
// lowest made a walk inflate about a third more bytes of bases.
class DeltaBaseCache {
 public:
  struct Key {
    const PackFile* pack;
    std::uint64_t offset;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Hit {
    std::shared_ptr<const std::string> bytes;
    int type = 0;
  };
  enum class Kind { Base, MadeByDelta };

  explicit DeltaBaseCache(std::size_t budget) : budget_(budget) {}

  bool find(const Key& key, Hit& hit) {
    Stripe& stripe = stripe_of(key);
    std::lock_guard lock(stripe.mutex);
    const std::uint32_t at = stripe.entries.find(key);
    if (at == Entries::kNone) return false;
    Entries::Node& entry = stripe.entries.node(at);
    const bool was_first = stripe.entries.front(entry.kind) == at;
    entry.rank = floor_.load(std::memory_order_relaxed) + value_of(entry.kind);
    stripe.entries.move_to_back(at);
    if (was_first) stripe.publish_lowest();
    hit.bytes = entry.bytes;
    hit.type = entry.type;
    return true;
  }

  void insert(const Key& key, std::shared_ptr<const std::string> bytes, int type, Kind kind) {
    const std::size_t size = bytes->capacity();
    if (size > budget_ || budget_ == 0) return;
    {
      Stripe& stripe = stripe_of(key);
      std::lock_guard lock(stripe.mutex);
      if (stripe.entries.find(key) != Entries::kNone) return;
      // Out of memory here leaves the stripe as it was.
      const std::uint32_t at = stripe.entries.add(key, kind);
      Entries::Node& entry = stripe.entries.node(at);
      entry.rank = floor_.load(std::memory_order_relaxed) + value_of(kind);
      entry.bytes = std::move(bytes);
      entry.type = type;
      if (stripe.entries.front(kind) == at) stripe.publish_lowest();
    }
    used_.fetch_add(size, std::memory_order_relaxed);
    // Over budget: drop the lowest ranked entries of the whole cache. Entries
    // that go are released after their stripe's lock: freeing large buffers
    // need not hold up other readers.
    // What was just added may rank lowest, alone in its stripe; then the
    // lowest of the other stripes goes.
    std::size_t passed_over = kStripes;
    for (std::size_t tries = 0; tries < kMaxDropTries; ++tries) {
      const std::size_t used = used_.load(std::memory_order_relaxed);
      if (used <= budget_) break;
      std::shared_ptr<const std::string> dropped;
      const std::size_t index = lowest_stripe(passed_over);
      Stripe& stripe = stripes_[index];
      // Every thread that adds looks for the same lowest entry; while one
      // holds its stripe, the others leave the dropping to it, and wait their
      // turn only when far over budget.
      std::unique_lock lock(stripe.mutex, std::try_to_lock);
      if (!lock.owns_lock()) {
        if (used <= budget_ + budget_ / 8) break;
        lock.lock();
      }
      std::uint32_t lowest = Entries::kNone;
      for (Kind list : {Kind::Base, Kind::MadeByDelta}) {
        std::uint32_t at = stripe.entries.front(list);
        if (at != Entries::kNone && stripe.entries.node(at).key == key) {
          at = stripe.entries.node(at).next;  // keep what was just added
        }
        if (at == Entries::kNone) continue;
        if (lowest == Entries::kNone || stripe.entries.node(at).rank < stripe.entries.node(lowest).rank) lowest = at;
      }
      if (lowest == Entries::kNone) {
        passed_over = index;
        continue;
      }
      passed_over = kStripes;
      Entries::Node& entry = stripe.entries.node(lowest);
      // The floor only rises, whichever stripe drops first: that keeps each
      // list in the order of its ranks.
      const double rank = entry.rank;
      double floor = floor_.load(std::memory_order_relaxed);
      while (rank > floor && !floor_.compare_exchange_weak(floor, rank, std::memory_order_relaxed)) {
      }
      used_.fetch_sub(entry.bytes->capacity(), std::memory_order_relaxed);
      dropped = std::move(entry.bytes);
      stripe.entries.remove(lowest);
      stripe.publish_lowest();
    }
  }

  std::size_t budget() const { return budget_; }
  // What the entries hold, counted afresh.
  std::size_t held_bytes() {
    std::size_t held = 0;
    for (Stripe& stripe : stripes_) {
      std::lock_guard lock(stripe.mutex);
      stripe.entries.for_each([&](const Entries::Node& entry) { held += entry.bytes->capacity(); });
    }
    return held;
  }

  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>()(k.pack) ^ (k.offset * 0x9E3779B97F4A7C15ull);
    }
  };

 private:
  static constexpr std::size_t kStripes = 16;
  // Drops one insertion may make before it leaves the rest to the next one:
  // other threads may be dropping at the same time.
  static constexpr std::size_t kMaxDropTries = 64;
  // One stripe's entries: nodes in one array, each in its kind's list (lowest
  // rank first), found by key through an open-addressed index of node numbers.
  // A walk looks up a key for every delta it passes, mostly in vain: a node
  // and a hash bucket each allocated apart made every look-up a chase through
  // memory.
  class Entries {
   public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct Node {
      Key key{};
      double rank = 0;
      std::shared_ptr<const std::string> bytes;
      int type = 0;
      Kind kind = Kind::Base;
      std::uint32_t prev = kNone, next = kNone;  // in its list; `next` chains the free nodes
    };

    Node& node(std::uint32_t at) { return nodes_[at]; }
    std::uint32_t front(Kind kind) const { return lists_[static_cast<int>(kind)].front; }

    std::uint32_t find(const Key& key) const {
      if (slots_.empty()) return kNone;
      for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
        const std::uint32_t at = slots_[i];
        if (at == kNone) return kNone;
        if (nodes_[at].key == key) return at;
      }
    }

    // A node for a key not held yet, at the back of its kind's list. Throws
    // when out of memory, with nothing changed.
    std::uint32_t add(const Key& key, Kind kind) {
      if ((count_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
      std::uint32_t at = free_;
      if (at == kNone) {
        nodes_.emplace_back();
        at = static_cast<std::uint32_t>(nodes_.size() - 1);
      } else {
        free_ = nodes_[at].next;
      }
      Node& added = nodes_[at];
      added.key = key;
      added.kind = kind;
      link_back(at);
      index(at);
      ++count_;
      return at;
    }

    void remove(std::uint32_t at) {
      unlink(at);
      // Backward-shift deletion: the nodes after the emptied slot that would
      // no longer be reached move up, so that no marker of removal is needed.
      const std::size_t mask = slots_.size() - 1;
      std::size_t hole = slot_of(nodes_[at].key);
      while (slots_[hole] != at) hole = (hole + 1) & mask;
      for (std::size_t i = (hole + 1) & mask; slots_[i] != kNone; i = (i + 1) & mask) {
        const std::size_t home = slot_of(nodes_[slots_[i]].key);
        // Movable when its home is not within (hole, i], cyclically.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
          slots_[hole] = slots_[i];
          hole = i;
        }
      }
      slots_[hole] = kNone;
      --count_;
      nodes_[at] = Node{};
      nodes_[at].next = free_;
      free_ = at;
    }

    void move_to_back(std::uint32_t at) {
      unlink(at);
      link_back(at);
    }

    template <class F>
    void for_each(F&& f) const {
      for (const List& list : lists_) {
        for (std::uint32_t at = list.front; at != kNone; at = nodes_[at].next) f(nodes_[at]);
      }
    }

   private:
    struct List {
      std::uint32_t front = kNone, back = kNone;
    };

    std::size_t slot_of(const Key& key) const {
      std::uint64_t h = KeyHash()(key);
      h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
      return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }

    void rehash(std::size_t size) {
      std::vector<std::uint32_t> slots(size, kNone);
      slots.swap(slots_);
      for (std::uint32_t at : slots) {
        if (at != kNone) index(at);
      }
    }

    // Puts a node in the first free slot from its key's own.
    void index(std::uint32_t at) {
      std::size_t i = slot_of(nodes_[at].key);
      while (slots_[i] != kNone) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = at;
    }

    void link_back(std::uint32_t at) {
      List& list = lists_[static_cast<int>(nodes_[at].kind)];
      nodes_[at].prev = list.back;
      nodes_[at].next = kNone;
      if (list.back != kNone) nodes_[list.back].next = at;
      else list.front = at;
      list.back = at;
    }

    void unlink(std::uint32_t at) {
      List& list = lists_[static_cast<int>(nodes_[at].kind)];
      const Node& n = nodes_[at];
      if (n.prev != kNone) nodes_[n.prev].next = n.next;
      else list.front = n.next;
      if (n.next != kNone) nodes_[n.next].prev = n.prev;
      else list.back = n.prev;
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> slots_;  // node numbers; kNone: empty
    std::array<List, 2> lists_;         // by kind
    std::uint32_t free_ = kNone;
    std::size_t count_ = 0;
  };

  // A cache line each: every thread reads every stripe's lowest rank.
  struct alignas(64) Stripe {
    std::mutex mutex;
    Entries entries;
    std::atomic<double> lowest{std::numeric_limits<double>::infinity()};
    // Called with the lock held when the front of a list may have changed.
    void publish_lowest() {
      double rank = std::numeric_limits<double>::infinity();
      for (Kind kind : {Kind::Base, Kind::MadeByDelta}) {
        const std::uint32_t at = entries.front(kind);
        if (at != Entries::kNone) rank = std::min(rank, entries.node(at).rank);
      }
      lowest.store(rank, std::memory_order_relaxed);
    }
  };

  static double value_of(Kind kind) { return kind == Kind::Base ? kBaseValue : kMadeByDeltaValue; }
  static std::size_t stripe_index(const Key& key) { return (KeyHash()(key) >> 32) % kStripes; }
  Stripe& stripe_of(const Key& key) { return stripes_[stripe_index(key)]; }
  // The stripe whose lowest rank is lowest, leaving out `except` (kStripes:
  // none).
  std::size_t lowest_stripe(std::size_t except) {
    std::size_t best = kStripes;
    double best_rank = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < kStripes; ++i) {
      const double rank = stripes_[i].lowest.load(std::memory_order_relaxed);
      if (i != except && (best == kStripes || rank < best_rank)) {
        best = i;
        best_rank = rank;
      }
    }
    return best;
  }

  std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::atomic<double> floor_{0};  // the rank of the last entry to go
  std::array<Stripe, kStripes> stripes_;
};

struct ObjectCursor::Impl {
  using Key = DeltaBaseCache::Key;
  // One delta of a chain: where its entry is and what its header says.
  struct DeltaLink {
    const PackFile* pack;
    std::uint64_t offset;
    PackEntry entry;
  };

  explicit Impl(std::shared_ptr<DeltaBaseCache> cache)
      : cache(std::move(cache)), budget(this->cache->budget()), inflater(libdeflate_alloc_decompressor()) {}
  ~Impl() { libdeflate_free_decompressor(inflater); }

  bool inflate(const PackFile& pack, const PackEntry& entry, std::string& out) {
    return detail::fill_exactly(out, entry.size, [&](char* buffer) {
      return pack.inflate(entry, reinterpret_cast<unsigned char*>(buffer), inflater);
    });
  }

  std::shared_ptr<DeltaBaseCache> cache;
  std::size_t budget;
  libdeflate_decompressor* inflater;

  std::shared_ptr<const ObjectStore::PackList> packs;
  std::uint64_t generation = 0;
  std::size_t last_pack = 0;
  std::vector<DeltaLink> chain;  // the object read first, its base's entry last
  std::unordered_set<Key, DeltaBaseCache::KeyHash> reference_targets;  // where the chain's reference deltas led
  std::string delta;             // the inflated delta being applied
  std::string spare;             // a buffer kept for its capacity
  std::string loose_file;        // a loose object's compressed bytes
};

// Where a delta chain ends: in the cache, or bytes read here (inflated from a
// pack, or a base only the library has).
struct ObjectCursor::ChainBase {
  DeltaBaseCache::Hit cached;  // holds a cached base while it is used
  std::string bytes;
  std::optional<DeltaBaseCache::Key> keep_as;  // an inflated base is cached once used
  int type = 0;
};

ObjectCursor::ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback,
                           std::shared_ptr<DeltaBaseCache> cache)
    : store_(std::move(store)), fallback_(fallback), impl_(std::make_unique<Impl>(std::move(cache))) {
  if (!impl_->inflater) throw std::bad_alloc();
  if (store_) {
    impl_->generation = store_->generation();
    impl_->packs = store_->packs();
  }
}

ObjectCursor::ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback, std::size_t cache_budget)
    : ObjectCursor(std::move(store), fallback, std::make_shared<DeltaBaseCache>(cache_budget)) {}

ObjectCursor::ObjectCursor(std::shared_ptr<ObjectStore> store, git_odb* fallback)
    : ObjectCursor(store, fallback,
                   store ? store->shared_cache() : std::make_shared<DeltaBaseCache>(kDefaultDeltaBaseCache)) {}

ObjectCursor::~ObjectCursor() = default;

std::size_t ObjectCursor::cache_held_bytes() const { return impl_->cache->held_bytes(); }

std::uint64_t ObjectCursor::packed_object_count() const {
  std::uint64_t count = 0;
  if (impl_->packs) {
    for (const auto& pack : *impl_->packs) count += pack->object_count();
  }
  return count;
}

bool ObjectCursor::find_in_known_packs(const ObjectId& id, const PackFile*& pack, std::uint64_t& offset) {
  const auto& list = *impl_->packs;
  const std::size_t n = list.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = (impl_->last_pack + k) % n;
    if (auto found = list[i]->find(id)) {
      impl_->last_pack = i;
      pack = list[i].get();
      offset = *found;
      return true;
    }
  }
  return false;
}

bool ObjectCursor::locate(const ObjectId& id, const PackFile*& pack, std::uint64_t& offset) {
  if (!store_) return false;
  if (find_in_known_packs(id, pack, offset)) return true;
  // A pack written since this cursor looked (a fetch or gc running beside us).
  if (store_->generation() == impl_->generation) store_->rescan();
  if (store_->generation() == impl_->generation) return false;
  impl_->generation = store_->generation();
  impl_->packs = store_->packs();
  return find_in_known_packs(id, pack, offset);
}

int ObjectCursor::read(const ObjectId& id, std::string& out) { return locate_and_read(id, out, nullptr); }

std::shared_ptr<const std::string> ObjectCursor::read_shared(const ObjectId& id, int& type) {
  std::string bytes;
  std::shared_ptr<const std::string> shared;
  type = locate_and_read(id, bytes, &shared);
  if (type < 0) return nullptr;
  return shared ? shared : kept(std::move(bytes));
}

int ObjectCursor::locate_and_read(const ObjectId& id, std::string& out,
                                  std::shared_ptr<const std::string>* shared) {
  const PackFile* pack = nullptr;
  std::uint64_t offset = 0;
  if (!locate(id, pack, offset)) return read_other_copies(id, nullptr, out, shared);
  const int type = read_packed(pack, offset, out, shared);
  if (type > 0) {
    ++stats_.packed;
    return type;
  }
  ++stats_.unreadable;
  return read_other_copies(id, pack, out, shared);
}

bool ObjectCursor::fail(std::string why) {
  failure_ = std::move(why);
  return false;
}

// The copies after the first: another pack that lists the object, then the
// loose objects and the library's packs. A damaged copy must not hide a good
// one; when none reads, the first damaged copy's reason is the answer.
int ObjectCursor::read_other_copies(const ObjectId& id, const PackFile* failed, std::string& out,
                                    std::shared_ptr<const std::string>* shared) {
  std::string why = failed ? std::move(failure_) : std::string();
  if (failed) {
    for (const auto& pack : *impl_->packs) {
      if (pack.get() == failed) continue;
      const auto offset = pack->find(id);
      if (!offset) continue;
      const int type = read_packed(pack.get(), *offset, out, shared);
      if (type > 0) {
        ++stats_.packed;
        return type;
      }
      ++stats_.unreadable;
    }
  }
  failure_.clear();
  const int type = read_unpacked(id, out);
  if (type > 0) return type;
  if (why.empty()) why = failure_.empty() ? std::string(kObjectMissing) : std::move(failure_);
  failure_ = std::move(why);
  return -1;
}

// The loose copies, in the order the objects directories are searched, then
// the library's packs. Leaves failure() empty when there was no copy at all.
int ObjectCursor::read_unpacked(const ObjectId& id, std::string& out) {
  if (store_) {
    const std::string hex = id.to_hex();
    for (const std::string& dir : store_->object_dirs()) {
      const std::string path = dir + "/" + hex.substr(0, 2) + "/" + hex.substr(2);
      int type = 0;
      std::string why;
      switch (detail::read_loose_object(path, impl_->loose_file, out, type, why)) {
        case detail::LooseOutcome::Read:
          ++stats_.loose;
          return type;
        case detail::LooseOutcome::Damaged:
          if (failure_.empty()) failure_ = format_message("loose object {}: {}", debug_string(path), why);
          break;
        case detail::LooseOutcome::Absent:
          break;
      }
    }
  }
  return read_fallback(id, out);
}

int ObjectCursor::read_fallback(const ObjectId& id, std::string& out) {
  if (!fallback_) {
    if (failure_.empty() && !fallback_error_.empty()) failure_ = fallback_error_;
    return -1;
  }
  git_oid oid;
  std::memcpy(oid.id, id.bytes.data(), 20);
  git_odb_object* obj = nullptr;
  if (const int code = git_odb_read(&obj, fallback_, &oid); code != 0) {
    if (code != GIT_ENOTFOUND && failure_.empty()) failure_ = last_error_text("the library could not read it");
    return -1;
  }
  // Only packs whose index this reader does not read come here. The bytes
  // must hash to the id asked for: whatever the library made of a damaged
  // entry is then refused rather than counted.
  git_oid check;
  const int type = git_odb_object_type(obj);
  const bool intact = git_odb_hash(&check, git_odb_object_data(obj), git_odb_object_size(obj),
                                   static_cast<git_object_t>(type)) == 0 &&
                      git_oid_equal(&check, &oid);
  if (intact) out.assign(static_cast<const char*>(git_odb_object_data(obj)), git_odb_object_size(obj));
  git_odb_object_free(obj);
  if (!intact) {
    if (failure_.empty()) failure_ = "the library's copy does not hash to its id";
    return -1;
  }
  ++stats_.fallback;
  return type;
}

int ObjectCursor::read_packed(const PackFile* pack, std::uint64_t offset, std::string& out,
                              std::shared_ptr<const std::string>* shared) {
  ChainBase base;
  if (!collect_delta_chain(pack, offset, base)) return -1;
  if (impl_->chain.empty()) {
    // Not a delta: the object itself, cached or just inflated.
    if (base.cached.bytes) {
      if (shared) *shared = std::move(base.cached.bytes);
      else out.assign(*base.cached.bytes);
    } else if (shared) {
      *shared = kept(std::move(base.bytes));
    } else {
      out.swap(base.bytes);
      impl_->spare.swap(base.bytes);
    }
    return base.type;
  }
  if (!apply_delta_chain(base, out)) return -1;
  // The object itself is kept too: walking history, the next read is usually
  // the same object again (a parent's side of a diff) or one whose delta is
  // based on it (the older version of the same file).
  const DeltaBaseCache::Key key{pack, offset};
  constexpr auto kMade = DeltaBaseCache::Kind::MadeByDelta;
  if (shared) {
    *shared = kept(std::move(out));
    if ((*shared)->size() <= impl_->budget / 4) impl_->cache->insert(key, *shared, base.type, kMade);
  } else if (out.size() <= impl_->budget / 4) {
    impl_->cache->insert(key, std::make_shared<const std::string>(out), base.type, kMade);
  }
  return base.type;
}

bool ObjectCursor::collect_delta_chain(const PackFile* pack, std::uint64_t offset, ChainBase& base) {
  auto& chain = impl_->chain;
  auto& reference_targets = impl_->reference_targets;
  chain.clear();
  if (!reference_targets.empty()) reference_targets.clear();
  base.bytes.swap(impl_->spare);
  while (true) {
    if (impl_->cache->find(DeltaBaseCache::Key{pack, offset}, base.cached)) {
      ++stats_.cache_hits;
      base.type = base.cached.type;
      return true;
    }
    PackEntry entry;
    if (!pack->entry_at(offset, entry)) {
      return fail(format_message("no valid entry at offset {} of {}", offset, debug_string(pack->name())));
    }
    if (entry.type != detail::kPackOfsDelta && entry.type != detail::kPackRefDelta) {
      if (!impl_->inflate(*pack, entry, base.bytes)) return fail(inflate_failure(*pack, offset));
      base.type = entry.type;
      if (!chain.empty()) {
        base.keep_as = DeltaBaseCache::Key{pack, offset};
        ++stats_.bases;
      }
      return true;
    }
    if (chain.size() >= kMaxDeltaChain) {
      return fail(format_message("a delta chain in {} is deeper than {}", debug_string(pack->name()), kMaxDeltaChain));
    }
    chain.push_back({pack, offset, entry});
    if (entry.type == detail::kPackOfsDelta) {
      offset = entry.base_offset;  // always earlier in the pack: no cycle
      continue;
    }
    if (auto here = pack->find(entry.base_id)) {
      offset = *here;
    } else if (!locate(entry.base_id, pack, offset)) {
      // In no pack of ours: a loose object, or one in a pack left to the library.
      failure_.clear();
      base.type = read_unpacked(entry.base_id, base.bytes);
      if (base.type > 0) return true;
      return fail(format_message("the delta base {} cannot be read: {}", entry.base_id.to_hex(),
                                 failure_.empty() ? std::string(kObjectMissing) : failure_));
    }
    // Only a reference delta can lead back into its own chain; once it leads
    // somewhere it led before, the chain is a cycle.
    if (reference_targets.empty()) {
      reference_targets.insert(DeltaBaseCache::Key{chain.front().pack, chain.front().offset});
    }
    if (!reference_targets.insert(DeltaBaseCache::Key{pack, offset}).second) {
      return fail(format_message("a delta chain in {} leads back into itself", debug_string(pack->name())));
    }
  }
}

bool ObjectCursor::apply_delta_chain(ChainBase& base, std::string& out) {
  Impl& reader = *impl_;
  const auto& chain = reader.chain;
  // `below` is the base of the next delta, `above` what that delta makes.
  std::string below = std::move(base.bytes);
  const std::string* below_bytes = base.cached.bytes ? base.cached.bytes.get() : &below;
  // Every object the chain passes through on its way up is kept once used as
  // a base, as git keeps its delta bases; the cache's ranking sees that these
  // cost little to make again, and lets them go before the chain's base.
  std::optional<DeltaBaseCache::Key> keep_below = base.keep_as;
  auto below_kind = DeltaBaseCache::Kind::Base;
  std::string above = std::move(reader.spare);
  for (std::size_t i = chain.size(); i-- > 0;) {
    const Impl::DeltaLink& link = chain[i];
    if (!reader.inflate(*link.pack, link.entry, reader.delta)) return fail(inflate_failure(*link.pack, link.offset));
    std::string& result = i == 0 ? out : above;
    if (!detail::apply_delta(*below_bytes, reinterpret_cast<const unsigned char*>(reader.delta.data()),
                             reader.delta.size(), result)) {
      return fail(format_message("the delta at offset {} of {} does not apply to its base", link.offset,
                                 debug_string(link.pack->name())));
    }
    ++stats_.deltas;
    stats_.delta_bytes += result.size();
    if (keep_below) reader.cache->insert(*keep_below, kept(std::move(below)), base.type, below_kind);
    if (i == 0) break;
    below.swap(above);
    below_bytes = &below;
    keep_below = DeltaBaseCache::Key{link.pack, link.offset};
    below_kind = DeltaBaseCache::Kind::MadeByDelta;
  }
  reader.spare = std::move(above);
  return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<ObjectCursor> make_cursor(const Repository& repo) {
  auto fallback = repo.odb();
  auto cursor = std::make_unique<ObjectCursor>(repo.object_store(), fallback ? *fallback : nullptr);
  if (!fallback) cursor->set_fallback_error(fallback.error());
  return cursor;
}

}  // namespace lorvo::git
