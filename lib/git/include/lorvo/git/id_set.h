#pragma once
// A flat open-addressing set of object ids: one array probed linearly, no node
// per id. Ids are hashes already, so their first bytes index the table.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lorvo/git/object_id.h"

namespace lorvo::git::detail {

class IdSet {
 public:
  explicit IdSet(std::size_t expected = 1024) { rehash(std::bit_ceil(std::max<std::size_t>(expected * 2, 64))); }

  // Answers true when `id` was not in the set before.
  bool insert(const ObjectId& id) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    return place(id);
  }
  std::size_t size() const { return size_; }

 private:
  static std::uint64_t hash(const ObjectId& id) {
    std::uint64_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
  }

  bool place(const ObjectId& id) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      if (!used_[i]) {
        used_[i] = 1;
        slots_[i] = id;
        ++size_;
        return true;
      }
      if (slots_[i] == id) return false;
    }
  }

  void rehash(std::size_t capacity) {
    std::vector<ObjectId> old_slots(capacity);
    std::vector<std::uint8_t> old_used(capacity, 0);
    old_slots.swap(slots_);
    old_used.swap(used_);
    size_ = 0;
    for (std::size_t i = 0; i < old_slots.size(); ++i) {
      if (old_used[i]) place(old_slots[i]);
    }
  }

  std::vector<ObjectId> slots_;
  std::vector<std::uint8_t> used_;
  std::size_t size_ = 0;
};

}  // namespace lorvo::git::detail
