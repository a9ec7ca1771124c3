/*
 * Picks the candidate name nearest a given name by Levenshtein distance over decoded code points,
 * for the similar-name help of diagnostics. The first lowest score wins, and nothing is offered
 * for an empty list or a best distance of three or more.
 */
#include "lorvo/parser/name_similarity.h"

#include <algorithm>
#include <numeric>

#include "lorvo/unicode.h"

namespace lorvo::parser {

namespace {

// Levenshtein distance over code points.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  // One row of the table at a time.
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // After the swap `previous` holds row i, so the result is read from it; with an empty `a` it
    // stays row zero and gives b.size().
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& candidates) {
  const std::u32string wanted = unicode::decode_utf8(name);
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& candidate : candidates) {
    const std::size_t distance = edit_distance(wanted, unicode::decode_utf8(candidate));
    if (best == nullptr || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  // Example: `titel` against `title` costs two substitutions and is offered, while three edits are
  // too far.
  if (best == nullptr || best_distance >= 3) return std::nullopt;
  return *best;
}

}  // namespace lorvo::parser
