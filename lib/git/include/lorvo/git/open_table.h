#pragma once
// The open-addressed hash table the git layer's sets and indexes share: one
// array of slots, a power of two of them, probed linearly from the slot the
// hash's low bits name, doubled before it would be more than half full.
//
// The table knows neither keys nor hashes of what it holds: its users keep
// their own slot layout (an id, a node number, a tag beside an index), so
// look-ups take the key's hash and a callable that tells whether a slot holds
// the key, and growth and erasure take a callable that gives a stored slot's
// hash again.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lorvo::git::detail {

// `Rule` says what an empty slot is:
//   static constexpr Slot kEmpty;        // what an empty slot holds
//   static bool empty(const Slot&);      // whether a slot is empty
template <class Slot, class Rule>
class OpenTable {
 public:
  // `capacity` is rounded up to a power of two (16 at least).
  explicit OpenTable(std::size_t capacity = kMinCapacity) { reset(capacity); }

  // Empties the table with `capacity` slots at least, keeping its memory.
  // The fills here and in `grow` copy the empty slot first: filled from
  // `Rule::kEmpty` itself, whose value each store might change for all the
  // compiler knows, they went a slot at a time, and numbering the lines of
  // two texts took 3% longer.
  void reset(std::size_t capacity) {
    std::size_t slots = kMinCapacity;
    while (slots < capacity) slots *= 2;
    slots_.assign(slots, Slot(Rule::kEmpty));
    size_ = 0;
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return slots_.size(); }

  // The slot holding what `match` accepts, or null.
  template <class Match>
  const Slot* find(std::uint64_t hash, Match&& match) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (Rule::empty(slot)) return nullptr;
      if (match(slot)) return &slot;
    }
  }

  struct Placed {
    Slot* slot;
    bool added;
  };
  // The slot holding what `match` accepts; when there is none, the first empty
  // slot from the hash's own takes what `make()` returns. Growth, when due,
  // comes first, so `make` may change what `hash_of` reads. Throws when out
  // of memory, or what `make` throws, with the table unchanged.
  template <class Match, class Make, class HashOf>
  Placed insert(std::uint64_t hash, Match&& match, Make&& make, HashOf&& hash_of) {
    if ((size_ + 1) * 2 > slots_.size()) grow(hash_of);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (Rule::empty(slot)) {
        slot = make();
        ++size_;
        return {&slot, true};
      }
      if (match(slot)) return {&slot, false};
    }
  }

  // Takes out the slot `match` accepts; false when there is none. The slots
  // after it that would no longer be reached from their own move back, so
  // that no marker of removal is needed.
  template <class Match, class HashOf>
  bool erase(std::uint64_t hash, Match&& match, HashOf&& hash_of) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = hash & mask;
    for (;; hole = (hole + 1) & mask) {
      if (Rule::empty(slots_[hole])) return false;
      if (match(slots_[hole])) break;
    }
    for (std::size_t i = (hole + 1) & mask; !Rule::empty(slots_[i]); i = (i + 1) & mask) {
      const std::size_t home = hash_of(slots_[i]) & mask;
      // Movable when its own slot is not within (hole, i], cyclically.
      if (((i - home) & mask) >= ((i - hole) & mask)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = Rule::kEmpty;
    --size_;
    return true;
  }

  // Asks for the slot a hash starts at ahead of its use: a large table
  // outgrows the processor's nearer caches, and each probe would otherwise
  // wait.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

 private:
  static constexpr std::size_t kMinCapacity = 16;

  template <class HashOf>
  void grow(HashOf& hash_of) {
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2, Slot(Rule::kEmpty)));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (Rule::empty(slot)) continue;
      std::size_t i = hash_of(slot) & mask;
      while (!Rule::empty(slots_[i])) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace lorvo::git::detail
