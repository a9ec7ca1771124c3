#pragma once
// A flat open-addressing set of object ids: one array probed linearly, no node
// per id. Ids are hashes already, so their first bytes index the table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lorvo/git/object_id.h"
#include "lorvo/git/open_table.h"

namespace lorvo::git::detail {

class IdSet {
 public:
  explicit IdSet(std::size_t expected = 1024) : table_(std::max<std::size_t>(expected * 2, 64)) {}

  // Answers true when `id` was not in the set before.
  bool insert(const ObjectId& id) {
    if (Rule::empty(id)) return !std::exchange(holds_zero_, true);
    const auto same = [&](const ObjectId& held) { return held == id; };
    return table_
        .insert(
            hash(id), same, [&] { return id; }, hash)
        .added;
  }
  std::size_t size() const { return table_.size() + (holds_zero_ ? 1 : 0); }

 private:
  static std::uint64_t hash(const ObjectId& id) {
    std::uint64_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
  }
  // The zero id marks an empty slot, so it is held apart.
  struct Rule {
    static constexpr ObjectId kEmpty{};
    static bool empty(const ObjectId& id) {
      std::uint64_t head, middle;
      std::uint32_t tail;
      std::memcpy(&head, id.bytes.data(), 8);
      std::memcpy(&middle, id.bytes.data() + 8, 8);
      std::memcpy(&tail, id.bytes.data() + 16, 4);
      return (head | middle | tail) == 0;
    }
  };

  OpenTable<ObjectId, Rule> table_;
  bool holds_zero_ = false;
};

}  // namespace lorvo::git::detail
