#pragma once
// The cache of resolved delta bases that object cursors read through.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lorvo/git/open_table.h"

namespace lorvo::git::detail {

class PackFile;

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

  bool find(const Key& key, Hit& hit);

  void insert(const Key& key, std::shared_ptr<const std::string> bytes, int type, Kind kind);

  std::size_t budget() const { return budget_; }
  // What the entries hold, counted afresh.
  std::size_t held_bytes();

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
    // The index's slots are chosen by the low bits: the key's hash mixed.
    static std::uint64_t hash(const Key& key) {
      std::uint64_t h = KeyHash()(key);
      h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
      return h >> 32;
    }
    auto hash_of_node() const {
      return [this](std::uint32_t at) { return hash(nodes_[at].key); };
    }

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
      const std::uint32_t* slot = index_.find(hash(key), [&](std::uint32_t at) { return nodes_[at].key == key; });
      return slot ? *slot : kNone;
    }

    // A node for a key not held yet, at the back of its kind's list. Throws
    // when out of memory, with nothing changed.
    std::uint32_t add(const Key& key, Kind kind) {
      const auto not_held = [](std::uint32_t) { return false; };
      // The index grows, when due, before the node is taken.
      const auto take = [&] { return take_node(); };
      const std::uint32_t at = *index_.insert(hash(key), not_held, take, hash_of_node()).slot;
      Node& added = nodes_[at];
      added.key = key;
      added.kind = kind;
      link_back(at);
      return at;
    }

    void remove(std::uint32_t at) {
      unlink(at);
      index_.erase(hash(nodes_[at].key), [&](std::uint32_t held) { return held == at; }, hash_of_node());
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

    std::uint32_t take_node() {
      if (free_ == kNone) {
        nodes_.emplace_back();
        return static_cast<std::uint32_t>(nodes_.size() - 1);
      }
      const std::uint32_t at = free_;
      free_ = nodes_[at].next;
      return at;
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

    struct NoNode {
      static constexpr std::uint32_t kEmpty = kNone;
      static bool empty(std::uint32_t at) { return at == kNone; }
    };

    std::vector<Node> nodes_;
    OpenTable<std::uint32_t, NoNode> index_;  // node numbers
    std::array<List, 2> lists_;               // by kind
    std::uint32_t free_ = kNone;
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

  static double value_of(Kind kind);
  static std::size_t stripe_index(const Key& key) { return (KeyHash()(key) >> 32) % kStripes; }
  Stripe& stripe_of(const Key& key) { return stripes_[stripe_index(key)]; }
  // The stripe whose lowest rank is lowest, leaving out `except` (kStripes:
  // none).
  std::size_t lowest_stripe(std::size_t except);

  std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::atomic<double> floor_{0};  // the rank of the last entry to go
  std::array<Stripe, kStripes> stripes_;
};

}  // namespace lorvo::git::detail
