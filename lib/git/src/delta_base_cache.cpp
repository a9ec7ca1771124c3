#include "delta_base_cache.h"

namespace lorvo::git::detail {

namespace {

// What keeping a resolved object saves, per byte held: the work of making it
// again, in two classes. On long histories inflating cost about eleven times
// as much per byte as applying a delta, and a chain's base counts twice over:
// losing it costs every chain built on it. An object made by a delta is one
// delta from what lies below it. A value for each entry, by its delta's own
// size, saved only 2% more reading in a replay of git's history, and would
// need the entries kept in rank order.
constexpr double kMadeByDeltaValue = 1.0;
constexpr double kBaseValue = 2 * 11.0;

}  // namespace

double DeltaBaseCache::value_of(Kind kind) { return kind == Kind::Base ? kBaseValue : kMadeByDeltaValue; }

bool DeltaBaseCache::find(const Key& key, Hit& hit) {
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

void DeltaBaseCache::insert(const Key& key, std::shared_ptr<const std::string> bytes, int type, Kind kind) {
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

std::size_t DeltaBaseCache::held_bytes() {
  std::size_t held = 0;
  for (Stripe& stripe : stripes_) {
    std::lock_guard lock(stripe.mutex);
    stripe.entries.for_each([&](const Entries::Node& entry) { held += entry.bytes->capacity(); });
  }
  return held;
}

std::size_t DeltaBaseCache::lowest_stripe(std::size_t except) {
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

}  // namespace lorvo::git::detail
