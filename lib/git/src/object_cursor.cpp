#include "lorvo/git/object_cursor.h"

#include <git2.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "delta.h"
#include "delta_base_cache.h"
#include "fill_exactly.h"
#include "library_handles.h"
#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"
#include "lorvo/memory_budget.h"
#include "loose_object.h"
#include "pack_file.h"

namespace lorvo::git {

using detail::DeltaBaseCache;
using detail::PackEntry;
using detail::PackFile;

namespace {

// Delta chains are followed however deep they go, as git follows them: each
// link costs only its place in a list, and the chain is made one delta at a
// time in two buffers. What ends a damaged chain is that it cannot loop
// unnoticed: an offset delta's base always lies earlier in its pack, so only a
// reference delta can lead back into its own chain, and the places reference
// deltas led to are remembered (ChainLoopCheck); a chain that reaches one twice
// is a cycle. Any other chain passes each entry of the packs at most once.
class ChainLoopCheck {
 public:
  using Key = DeltaBaseCache::Key;
  explicit ChainLoopCheck(std::unordered_set<Key, DeltaBaseCache::KeyHash>& seen) : seen_(seen) {
    if (!seen_.empty()) seen_.clear();  // clearing walks every bucket, even of an empty set
  }
  // False when a reference delta of the chain that starts at `start` leads to
  // `reached` a second time.
  bool first_visit(const Key& start, const Key& reached) {
    if (seen_.empty()) seen_.insert(start);
    return seen_.insert(reached).second;
  }

 private:
  std::unordered_set<Key, DeltaBaseCache::KeyHash>& seen_;
};
// Bytes that are kept, shared: a buffer reused from larger objects may hold far
// more than its bytes, and what is kept is charged by what it holds, so such a
// buffer is first fitted to its size.
std::shared_ptr<const std::string> kept(std::string&& bytes) {
  if (bytes.capacity() > bytes.size() + bytes.size() / 4 + 4096) bytes.shrink_to_fit();
  return std::make_shared<const std::string>(std::move(bytes));
}

std::string inflate_failure(const PackFile& pack, std::uint64_t offset) {
  return format_message("inflate error at offset {} of {} (a damaged or cut short stream)", offset,
                        debug_string(pack.name()));
}

std::string delta_failure(detail::DeltaOutcome outcome, const PackFile& pack, std::uint64_t offset,
                          const std::string& delta) {
  if (outcome == detail::DeltaOutcome::TooLarge) {
    const std::uint64_t size =
        detail::delta_result_size(reinterpret_cast<const unsigned char*>(delta.data()), delta.size());
    return format_message("the delta at offset {} of {} makes {} bytes, more than the memory limit of {} bytes",
                          offset, debug_string(pack.name()), size, memory::limit());
  }
  return format_message("the delta at offset {} of {} does not apply to its base", offset,
                        debug_string(pack.name()));
}

}  // namespace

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
  ~Impl() {
    libdeflate_free_decompressor(inflater);
    if (head_inflater_ready) inflateEnd(&head_inflater);
  }

  // The stream that inflates the first bytes of deltas, set up when first needed.
  z_stream* head_stream() {
    if (!head_inflater_ready) {
      head_inflater = z_stream{};
      const int code = inflateInit(&head_inflater);
      if (code == Z_MEM_ERROR) throw std::bad_alloc();
      if (code != Z_OK) return nullptr;
      head_inflater_ready = true;
    }
    return &head_inflater;
  }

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
  z_stream head_inflater{};
  bool head_inflater_ready = false;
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

namespace {

// Replacements of replacements are followed this far, as git follows them.
constexpr int kMaxReplaceDepth = 5;

}  // namespace

int ObjectCursor::read(const ObjectId& id, std::string& out) { return read_replaced(id, out, nullptr); }

std::shared_ptr<const std::string> ObjectCursor::read_shared(const ObjectId& id, int& type) {
  std::string bytes;
  std::shared_ptr<const std::string> shared;
  type = read_replaced(id, bytes, &shared);
  if (type < 0) return nullptr;
  return shared ? shared : kept(std::move(bytes));
}

// An object asked for by its id is read from what replaces it, when anything
// does; deltas name their bases by the bytes stored, and are never replaced.
int ObjectCursor::read_replaced(const ObjectId& id, std::string& out, std::shared_ptr<const std::string>* shared) {
  const ObjectId* replacement = store_ ? store_->replacement_of(id) : nullptr;
  if (!replacement) return locate_and_read(id, out, shared);
  for (int depth = 1; depth < kMaxReplaceDepth; ++depth) {
    const ObjectId* next = store_->replacement_of(*replacement);
    if (!next) break;
    replacement = next;
  }
  if (store_->replacement_of(*replacement)) {
    failure_ = format_message("its replacements (refs/replace/) are nested deeper than {}", kMaxReplaceDepth);
    return -1;
  }
  const int type = locate_and_read(*replacement, out, shared);
  if (type < 0) failure_ = format_message("its replacement {} cannot be read: {}", replacement->to_hex(), failure_);
  return type;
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

int ObjectCursor::read_header(const ObjectId& id, std::uint64_t& size) {
  // A replaced object is left to read(), which follows and checks its replacements.
  if (!store_ || store_->replacement_of(id)) return 0;
  const PackFile* pack = nullptr;
  std::uint64_t offset = 0;
  if (locate(id, pack, offset)) return packed_header(pack, offset, size);
  // Not in a pack we read: the first loose copy, as read() finds it.
  const std::string hex = id.to_hex();
  for (const std::string& dir : store_->object_dirs()) {
    const std::string path = dir + "/" + hex.substr(0, 2) + "/" + hex.substr(2);
    int type = 0;
    std::string why;
    switch (detail::read_loose_header(path, type, size, why)) {
      case detail::LooseOutcome::Read: return type;
      case detail::LooseOutcome::Damaged: return 0;
      case detail::LooseOutcome::Absent: break;
    }
  }
  return 0;
}

// The size is the entry's own, or for a delta the result size that opens the
// delta's data; the type is that of the object at the end of the chain.
int ObjectCursor::packed_header(const PackFile* pack, std::uint64_t offset, std::uint64_t& size) {
  PackEntry entry;
  if (!pack->entry_at(offset, entry)) return 0;
  if (entry.type != detail::kPackOfsDelta && entry.type != detail::kPackRefDelta) {
    size = entry.size;
    return entry.type;
  }
  // Two sizes of at most ten bytes each: the base's, then the result's.
  unsigned char head[20];
  z_stream* stream = impl_->head_stream();
  if (!stream) return 0;
  const std::size_t got =
      pack->inflate_head(entry, head, static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, sizeof head)), *stream);
  const unsigned char* p = head;
  const unsigned char* end = head + got;
  std::uint64_t base_size = 0;
  if (!detail::read_delta_size(p, end, base_size) || !detail::read_delta_size(p, end, size)) return 0;
  // Bound as applying the delta bounds it: a result its instructions cannot
  // make is damage, which read() then meets too, and reports.
  const auto sizes_bytes = static_cast<std::uint64_t>(p - head);
  if (entry.size < sizes_bytes || !detail::plausible_delta_target(base_size, size, entry.size - sizes_bytes)) return 0;
  // Only the headers down the chain, for the type at its end.
  ChainLoopCheck loops(impl_->reference_targets);
  const DeltaBaseCache::Key start{pack, offset};
  while (true) {
    if (entry.type == detail::kPackOfsDelta) {
      offset = entry.base_offset;
    } else {
      if (auto here = pack->find(entry.base_id)) {
        offset = *here;
      } else if (!locate(entry.base_id, pack, offset)) {
        return 0;  // a base outside our packs: read() knows how to find it
      }
      if (!loops.first_visit(start, {pack, offset})) return 0;  // read() says what is wrong
    }
    if (!pack->entry_at(offset, entry)) return 0;
    if (entry.type != detail::kPackOfsDelta && entry.type != detail::kPackRefDelta) return entry.type;
  }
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
  git_odb_object* raw_obj = nullptr;
  const int code = git_odb_read(&raw_obj, fallback_, &oid);
  const detail::OwnedOdbObject obj(raw_obj);
  if (code != 0) {
    if (code != GIT_ENOTFOUND && failure_.empty()) failure_ = last_error_text("the library could not read it");
    return -1;
  }
  // Only packs whose index this reader does not read come here. The bytes
  // must hash to the id asked for: whatever the library made of a damaged
  // entry is then refused rather than counted.
  git_oid check;
  const int type = git_odb_object_type(obj.get());
  const bool intact = git_odb_hash(&check, git_odb_object_data(obj.get()), git_odb_object_size(obj.get()),
                                   static_cast<git_object_t>(type)) == 0 &&
                      git_oid_equal(&check, &oid);
  if (!intact) {
    if (failure_.empty()) failure_ = "the library's copy does not hash to its id";
    return -1;
  }
  out.assign(static_cast<const char*>(git_odb_object_data(obj.get())), git_odb_object_size(obj.get()));
  ++stats_.fallback;
  return type;
}

int ObjectCursor::read_packed(const PackFile* pack, std::uint64_t offset, std::string& out,
                              std::shared_ptr<const std::string>* shared) {
  ChainBase base;
  if (!collect_delta_chain(pack, offset, base)) return read_around_damage(pack, offset, out);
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
  if (!apply_delta_chain(base, out)) return read_around_damage(pack, offset, out);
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

namespace {

// Reads around damage nest this deep at most (a damaged base whose other copy
// has a damaged base of its own, and so on); deeper, the object is unreadable.
constexpr int kMaxDamageDepth = 8;

}  // namespace

// The slow way, taken only once the quick one failed. The chain is walked
// again, and each object on it that this pack cannot make (a damaged base, or
// a damaged delta below the object asked for) is read by its id from the other
// copies there are, as git reads a damaged delta base from elsewhere. Fails
// with the quick way's reason when the object's own entry is damaged, and
// naming the base when no copy of it reads.
int ObjectCursor::read_around_damage(const PackFile* pack, std::uint64_t offset, std::string& out) {
  if (damage_depth_ >= kMaxDamageDepth) return -1;
  ++damage_depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{damage_depth_};
  const std::string own_failure = failure_;
  const auto own_damage = [&] {
    failure_ = own_failure;
    return -1;
  };

  std::vector<Impl::DeltaLink> links;  // the object first; impl_->chain is the quick way's
  std::string bottom;                  // what the deepest link applies to
  int type = 0;
  std::string why_here;                // why this pack could not make the bottom
  const PackFile* at_pack = pack;
  std::uint64_t at = offset;
  // Its own: the reads of other copies below walk chains of their own.
  std::unordered_set<DeltaBaseCache::Key, DeltaBaseCache::KeyHash> reference_targets;
  ChainLoopCheck loops(reference_targets);
  while (true) {
    PackEntry entry;
    if (!at_pack->entry_at(at, entry)) {
      why_here = format_message("no valid entry at offset {} of {}", at, debug_string(at_pack->name()));
      break;
    }
    if (entry.type != detail::kPackOfsDelta && entry.type != detail::kPackRefDelta) {
      if (impl_->inflate(*at_pack, entry, bottom)) type = entry.type;
      else why_here = inflate_failure(*at_pack, at);
      break;
    }
    links.push_back({at_pack, at, entry});
    if (entry.type == detail::kPackOfsDelta) {
      at = entry.base_offset;
      continue;
    }
    if (auto here = at_pack->find(entry.base_id)) {
      at = *here;
    } else if (!locate(entry.base_id, at_pack, at)) {
      why_here.clear();  // in no pack of ours: only the other copies can have it
      break;
    }
    if (!loops.first_visit({pack, offset}, {at_pack, at})) return own_damage();
  }
  if (links.empty()) return type > 0 ? (out.swap(bottom), type) : own_damage();

  // Reads `id`, which `failed` could not make, from every other copy.
  const auto read_elsewhere = [&](const std::optional<ObjectId>& id, const PackFile* failed,
                                  std::string why) -> bool {
    if (!id) return false;  // no id for that entry: no other copy can be found
    failure_ = std::move(why);
    type = read_other_copies(*id, failed, bottom, nullptr);
    if (type > 0) return true;
    failure_ = format_message("the delta base {} cannot be read: {}", id->to_hex(),
                              failure_.empty() ? std::string(kObjectMissing) : failure_);
    return false;
  };
  if (type <= 0) {
    const Impl::DeltaLink& deepest = links.back();
    const bool by_offset = deepest.entry.type == detail::kPackOfsDelta;
    const std::optional<ObjectId> base_id =
        by_offset ? deepest.pack->id_at(deepest.entry.base_offset) : std::optional<ObjectId>(deepest.entry.base_id);
    const PackFile* base_pack = why_here.empty() ? nullptr : at_pack;
    if (!read_elsewhere(base_id, base_pack, std::move(why_here))) return base_id ? -1 : own_damage();
  }
  std::string delta;
  std::string made;
  for (std::size_t i = links.size(); i-- > 0;) {
    const Impl::DeltaLink& link = links[i];
    std::string why;
    if (!detail::fill_exactly(delta, link.entry.size, [&](char* buffer) {
          return link.pack->inflate(link.entry, reinterpret_cast<unsigned char*>(buffer), impl_->inflater);
        })) {
      why = inflate_failure(*link.pack, link.offset);
    } else if (const auto applied = detail::apply_delta(bottom, reinterpret_cast<const unsigned char*>(delta.data()),
                                                         delta.size(), made);
               applied != detail::DeltaOutcome::Applied) {
      why = delta_failure(applied, *link.pack, link.offset, delta);
    }
    if (why.empty()) {
      bottom.swap(made);
      continue;
    }
    // The object this link makes is damaged here: for the object asked for,
    // that is its own damage; below it, another copy may serve.
    if (i == 0) return own_damage();
    if (!read_elsewhere(link.pack->id_at(link.offset), link.pack, std::move(why))) return -1;
  }
  out.swap(bottom);
  return type;
}

bool ObjectCursor::collect_delta_chain(const PackFile* pack, std::uint64_t offset, ChainBase& base) {
  auto& chain = impl_->chain;
  chain.clear();
  ChainLoopCheck loops(impl_->reference_targets);
  const DeltaBaseCache::Key start{pack, offset};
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
    if (!loops.first_visit(start, {pack, offset})) {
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
    if (const auto applied = detail::apply_delta(
            *below_bytes, reinterpret_cast<const unsigned char*>(reader.delta.data()), reader.delta.size(), result);
        applied != detail::DeltaOutcome::Applied) {
      return fail(delta_failure(applied, *link.pack, link.offset, reader.delta));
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

std::string object_kind_name(int type) {
  switch (type) {
    case GIT_OBJECT_COMMIT: return "commit";
    case GIT_OBJECT_TREE: return "tree";
    case GIT_OBJECT_BLOB: return "blob";
    case GIT_OBJECT_TAG: return "tag";
    default: return "unknown";
  }
}

}  // namespace lorvo::git
