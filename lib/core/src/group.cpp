#include "lorvo/core/group.h"

#include <iterator>
#include <utility>

namespace lorvo::core {

std::size_t row_count(const ResultTable& table) {
  std::size_t total = 0;
  for (const auto& group : table.groups) total += group.rows.size();
  return total;
}

void merge_groups(ResultTable& table) {
  Group merged;
  merged.rows.reserve(row_count(table));
  for (auto& group : table.groups) {
    std::move(group.rows.begin(), group.rows.end(), std::back_inserter(merged.rows));
    // Each group's storage goes as soon as it is emptied: a grouping leaves a group per
    // key, and all of them at once beside the merged rows would be held twice.
    std::vector<Row>().swap(group.rows);
  }
  table.groups.clear();
  table.groups.push_back(std::move(merged));
}

void collect_index_subsets(std::size_t n, std::size_t first, std::vector<std::size_t>& current,
                           std::vector<std::vector<std::size_t>>& out) {
  if (!current.empty()) out.push_back(current);
  for (std::size_t i = first; i < n; ++i) {
    current.push_back(i);
    collect_index_subsets(n, i + 1, current, out);
    current.pop_back();
  }
}

// Owning the group by value is what releases it; clearing makes the point explicit.
void drop_group(Group group) { group.rows.clear(); }

}  // namespace lorvo::core
