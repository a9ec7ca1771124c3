#include "lorvo/git/object_store.h"

#include <dirent.h>
#include <git2.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <fstream>
#include <list>
#include <new>
#include <unordered_map>

#include "pack_file.h"

namespace lorvo::git {

using detail::PackEntry;
using detail::PackFile;

namespace {

// Deeper chains than this are refused: real packs stay far below it (git's
// aggressive repacking uses 250), and a damaged pack could otherwise loop.
constexpr std::size_t kMaxDeltaChain = 10000;
// Of the objects a delta chain passes through on its way up, every this many
// is kept in the cache (besides the chain's base and the object read).
constexpr std::size_t kKeptChainStep = 16;
// Alternates of alternates are followed this deep, as git does.
constexpr int kMaxAlternateDepth = 5;

std::int64_t dir_stamp(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void collect_object_dirs(const std::string& objects_dir, int depth, std::vector<std::string>& out) {
  std::string dir = without_trailing_slash(objects_dir);
  if (std::find(out.begin(), out.end(), dir) != out.end()) return;
  out.push_back(dir);
  if (depth >= kMaxAlternateDepth) return;
  std::ifstream in(dir + "/info/alternates", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Quoted paths are rare; those objects are still read through the library.
    if (line.empty() || line[0] == '#' || line[0] == '"') continue;
    collect_object_dirs(line[0] == '/' ? line : dir + "/" + line, depth + 1, out);
  }
}

struct RegistryEntry {
  git_odb* odb;
  git_repository* repo;
  std::weak_ptr<ObjectStore> store;
};

std::mutex registry_mutex;
std::vector<RegistryEntry>& registry() {
  static std::vector<RegistryEntry> entries;
  return entries;
}

}  // namespace

ObjectStore::ObjectStore(std::string objects_dir, std::size_t cache_budget) : cache_budget_(cache_budget) {
  std::vector<std::string> object_dirs;
  collect_object_dirs(objects_dir, 0, object_dirs);
  for (const std::string& dir : object_dirs) pack_dirs_.push_back(dir + "/pack");
  dir_stamps_.assign(pack_dirs_.size(), -2);
  packs_ = std::make_shared<const PackList>();
  std::lock_guard lock(mutex_);
  scan_locked();
}

ObjectStore::~ObjectStore() = default;

Result<void> ObjectStore::check() const { return {}; }

std::shared_ptr<DeltaBaseCache> ObjectStore::shared_cache() {
  std::call_once(cache_once_, [&] { cache_ = std::make_shared<DeltaBaseCache>(cache_budget_); });
  return cache_;
}

std::shared_ptr<const ObjectStore::PackList> ObjectStore::packs() const {
  std::lock_guard lock(mutex_);
  return packs_;
}

bool ObjectStore::rescan() {
  std::lock_guard lock(mutex_);
  const std::uint64_t before = generation_.load(std::memory_order_relaxed);
  scan_locked();
  return generation_.load(std::memory_order_relaxed) != before;
}

void ObjectStore::scan_locked() {
  bool changed = false;
  auto list = std::make_shared<PackList>(*packs_);
  for (std::size_t d = 0; d < pack_dirs_.size(); ++d) {
    std::int64_t stamp = dir_stamp(pack_dirs_[d]);
    if (stamp == dir_stamps_[d]) continue;
    dir_stamps_[d] = stamp;
    DIR* dir = ::opendir(pack_dirs_[d].c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".idx") names.emplace_back(name.substr(0, name.size() - 4));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string base = pack_dirs_[d] + "/" + name;
      if (std::find(known_.begin(), known_.end(), base) != known_.end()) continue;
      known_.push_back(base);
      if (auto pack = PackFile::open(base + ".idx", base + ".pack")) {
        list->push_back(std::move(pack));
        changed = true;
      }
    }
  }
  if (changed) {
    packs_ = std::move(list);
    generation_.fetch_add(1, std::memory_order_release);
  }
}

// ---------------------------------------------------------------------------

// Resolved objects by pack and offset, bounded by a byte budget. One cache may
// serve every cursor of a store: its entries are immutable and shared, and it
// is split into stripes, each with its own lock and its own least-recently-used
// order, so readers on different threads rarely meet.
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

  explicit DeltaBaseCache(std::size_t budget) : budget_(budget) {}

  bool find(const Key& key, Hit& hit) {
    Stripe& stripe = stripe_of(key);
    std::lock_guard lock(stripe.mutex);
    auto it = stripe.entries.find(key);
    if (it == stripe.entries.end()) return false;
    stripe.uses.splice(stripe.uses.end(), stripe.uses, it->second.use);
    hit.bytes = it->second.bytes;
    hit.type = it->second.type;
    return true;
  }

  void insert(const Key& key, std::shared_ptr<const std::string> bytes, int type) {
    const std::size_t size = bytes->size();
    if (size > budget_ || budget_ == 0) return;
    const std::size_t first = stripe_index(key);
    {
      Stripe& stripe = stripes_[first];
      std::lock_guard lock(stripe.mutex);
      if (stripe.entries.contains(key)) return;
      stripe.uses.push_back(key);
      stripe.entries.emplace(key, Entry{std::move(bytes), type, std::prev(stripe.uses.end())});
      used_.fetch_add(size, std::memory_order_relaxed);
    }
    // Over budget: drop the least recently used entries, of this stripe first.
    for (std::size_t k = 0; k < kStripes && used_.load(std::memory_order_relaxed) > budget_; ++k) {
      Stripe& stripe = stripes_[(first + k) % kStripes];
      std::lock_guard lock(stripe.mutex);
      while (!stripe.uses.empty() && used_.load(std::memory_order_relaxed) > budget_) {
        if (k == 0 && stripe.uses.front() == key) break;  // keep what was just added
        auto old = stripe.entries.find(stripe.uses.front());
        used_.fetch_sub(old->second.bytes->size(), std::memory_order_relaxed);
        stripe.entries.erase(old);
        stripe.uses.pop_front();
      }
    }
  }

  std::size_t budget() const { return budget_; }

 private:
  static constexpr std::size_t kStripes = 16;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>()(k.pack) ^ (k.offset * 0x9E3779B97F4A7C15ull);
    }
  };
  struct Entry {
    std::shared_ptr<const std::string> bytes;
    int type = 0;
    std::list<Key>::iterator use;
  };
  struct Stripe {
    std::mutex mutex;
    std::unordered_map<Key, Entry, KeyHash> entries;
    std::list<Key> uses;  // least recently used first
  };

  static std::size_t stripe_index(const Key& key) { return (KeyHash()(key) >> 32) % kStripes; }
  Stripe& stripe_of(const Key& key) { return stripes_[stripe_index(key)]; }

  std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::array<Stripe, kStripes> stripes_;
};

struct ObjectCursor::Impl {
  using Key = DeltaBaseCache::Key;
  struct Link {
    const PackFile* pack;
    std::uint64_t offset;
    PackEntry entry;
  };

  explicit Impl(std::shared_ptr<DeltaBaseCache> cache)
      : cache(std::move(cache)), budget(this->cache->budget()), inflater(libdeflate_alloc_decompressor()) {}
  ~Impl() { libdeflate_free_decompressor(inflater); }

  void remember(const Key& key, std::shared_ptr<const std::string> bytes, int type) {
    cache->insert(key, std::move(bytes), type);
  }

  bool inflate(const PackFile& pack, const PackEntry& entry, std::string& out) {
    bool ok = false;
    try {
      // The size handed to the callback may be the grown capacity on this
      // standard library, so the wanted size is returned, not that one.
      const auto size = static_cast<std::size_t>(entry.size);
      out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
        ok = pack.inflate(entry, reinterpret_cast<unsigned char*>(buf), inflater);
        return ok ? size : 0;
      });
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return ok;
  }

  std::shared_ptr<DeltaBaseCache> cache;
  std::size_t budget;
  libdeflate_decompressor* inflater;

  std::shared_ptr<const ObjectStore::PackList> packs;
  std::uint64_t generation = 0;
  std::size_t last_pack = 0;
  std::vector<Link> chain;
  std::string delta;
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

std::uint64_t ObjectCursor::packed_object_count() const {
  std::uint64_t count = 0;
  if (impl_->packs) {
    for (const auto& pack : *impl_->packs) count += pack->object_count();
  }
  return count;
}

bool ObjectCursor::locate(const ObjectId& id, const PackFile*& pack, std::uint64_t& offset) {
  if (!store_) return false;
  auto search = [&] {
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
  };
  if (search()) return true;
  // A pack written since this cursor looked (a fetch or gc running beside us).
  if (store_->generation() == impl_->generation) store_->rescan();
  if (store_->generation() == impl_->generation) return false;
  impl_->generation = store_->generation();
  impl_->packs = store_->packs();
  return search();
}

int ObjectCursor::read(const ObjectId& id, std::string& out) { return read_any(id, out, nullptr); }

std::shared_ptr<const std::string> ObjectCursor::read_shared(const ObjectId& id, int& type) {
  std::string bytes;
  std::shared_ptr<const std::string> shared;
  type = read_any(id, bytes, &shared);
  if (type < 0) return nullptr;
  return shared ? shared : std::make_shared<const std::string>(std::move(bytes));
}

int ObjectCursor::read_any(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared) {
  const PackFile* pack = nullptr;
  std::uint64_t offset = 0;
  if (locate(id, pack, offset)) {
    int type = read_packed(pack, offset, out, shared);
    if (type > 0) {
      ++stats_.packed;
      return type;
    }
  }
  return read_fallback(id, out);
}

int ObjectCursor::read_fallback(const ObjectId& id, std::string& out) {
  if (!fallback_) return -1;
  git_oid oid;
  std::memcpy(oid.id, id.bytes.data(), 20);
  git_odb_object* obj = nullptr;
  if (git_odb_read(&obj, fallback_, &oid) != 0) return -1;
  out.assign(static_cast<const char*>(git_odb_object_data(obj)), git_odb_object_size(obj));
  int type = git_odb_object_type(obj);
  git_odb_object_free(obj);
  ++stats_.fallback;
  return type;
}

int ObjectCursor::read_packed(const PackFile* pack, std::uint64_t offset, std::string& out,
                              std::shared_ptr<const std::string>* shared) {
  Impl& s = *impl_;
  using Key = Impl::Key;
  s.chain.clear();
  const PackFile* const pack_of_target = pack;
  const std::uint64_t offset_of_target = offset;
  // Walk down to a base: a whole object, a cached one, or one the library reads.
  const std::string* base = nullptr;
  int type = 0;
  DeltaBaseCache::Hit hit;  // holds a cached base while it is used
  std::string owned;        // the base when it is not in the cache
  std::optional<Key> owned_key;
  while (true) {
    if (s.cache->find(Key{pack, offset}, hit)) {
      ++stats_.cache_hits;
      if (s.chain.empty()) {
        if (shared) *shared = hit.bytes;
        else out.assign(*hit.bytes);
        return hit.type;
      }
      base = hit.bytes.get();
      type = hit.type;
      break;
    }
    PackEntry entry;
    if (!pack->entry_at(offset, entry)) return -1;
    if (entry.type != detail::kPackOfsDelta && entry.type != detail::kPackRefDelta) {
      std::string& target = s.chain.empty() ? out : owned;
      if (!s.inflate(*pack, entry, target)) return -1;
      if (s.chain.empty()) {
        if (shared) *shared = std::make_shared<const std::string>(std::move(out));
        return entry.type;
      }
      base = &owned;
      owned_key = Key{pack, offset};
      type = entry.type;
      break;
    }
    if (s.chain.size() >= kMaxDeltaChain) return -1;
    s.chain.push_back({pack, offset, entry});
    if (entry.type == detail::kPackOfsDelta) {
      offset = entry.base_offset;
      continue;
    }
    if (auto here = pack->find(entry.base_id)) {
      offset = *here;
      continue;
    }
    if (locate(entry.base_id, pack, offset)) continue;
    type = read_fallback(entry.base_id, owned);
    if (type <= 0) return -1;
    base = &owned;
    break;
  }
  // Then up again, each result the base of the next delta. Every base is kept
  // for later chains once it has been used, as git keeps its delta bases, and
  // so is the object itself: walking history, the next read is usually the
  // same object again (a parent's side of a diff) or one whose delta is based
  // on it (the older version of the same file).
  const Key target_key{pack_of_target, offset_of_target};
  std::string next;
  for (std::size_t i = s.chain.size(); i-- > 0;) {
    const Impl::Link& link = s.chain[i];
    if (!s.inflate(*link.pack, link.entry, s.delta)) return -1;
    std::string& target = i == 0 ? out : next;
    if (!detail::apply_delta(*base, reinterpret_cast<const unsigned char*>(s.delta.data()), s.delta.size(), target)) {
      return -1;
    }
    ++stats_.deltas;
    stats_.delta_bytes += target.size();
    if (owned_key) s.remember(*owned_key, std::make_shared<const std::string>(std::move(owned)), type);
    if (i > 0) {
      owned = std::move(next);
      next = std::string();
      // Only every few steps of a long chain is kept: a later read replays at
      // most that many, and one long chain does not push everything else out.
      const std::size_t steps = s.chain.size() - i;
      if (steps % kKeptChainStep == 0) owned_key = Key{link.pack, link.offset};
      else owned_key.reset();
      base = &owned;
    }
  }
  if (shared) {
    *shared = std::make_shared<const std::string>(std::move(out));
    if ((*shared)->size() <= s.budget / 4) s.remember(target_key, *shared, type);
  } else if (out.size() <= s.budget / 4) {
    s.remember(target_key, std::make_shared<const std::string>(out), type);
  }
  return type;
}

// ---------------------------------------------------------------------------

namespace detail {

void register_odb(git_odb* odb, git_repository* repo, const std::shared_ptr<ObjectStore>& store) {
  std::lock_guard lock(registry_mutex);
  for (RegistryEntry& e : registry()) {
    if (e.odb == odb) {
      e.repo = repo;
      e.store = store;
      return;
    }
  }
  registry().push_back({odb, repo, store});
}

void forget_repository(git_repository* repo) {
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry(), [&](const RegistryEntry& e) { return e.repo == repo; });
}

}  // namespace detail

std::shared_ptr<ObjectStore> object_store_of(git_odb* odb) {
  std::lock_guard lock(registry_mutex);
  for (const RegistryEntry& e : registry()) {
    if (e.odb == odb) return e.store.lock();
  }
  return nullptr;
}

}  // namespace lorvo::git
