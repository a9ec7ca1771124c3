#pragma once
// The whole of a walk that hands its items to a visitor one at a time.
#include <utility>
#include <vector>

#include "lorvo/result.h"

namespace lorvo::git::detail {

// Runs `walk` with a visitor that keeps every item it is handed and always goes
// on; answers the items in the order visited, or the walk's error.
template <class Item, class Walk>
Result<std::vector<Item>> collect_visits(Walk&& walk) {
  std::vector<Item> items;
  auto walked = walk([&](Item& item) {
    items.push_back(std::move(item));
    return true;
  });
  if (!walked) return make_error(walked.error());
  return items;
}

}  // namespace lorvo::git::detail
