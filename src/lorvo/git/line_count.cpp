/*
 * Counts the lines removed and inserted between two texts. Both texts are split into lines, and
 * the lines the two sides share at the start and end are trimmed off. The remaining lines get
 * integer ids, and ids seen on only one side are dropped. A bounded greedy search then finds the
 * length of a longest common subsequence, and each side's line count minus that length gives its
 * removals or insertions. looks_binary is a separate check that looks for a zero byte near the
 * start of a text.
 */
#include "lorvo/git/line_count.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace lorvo::git {

namespace {

// Once the step count passes this, common_length returns the best length its current paths reach.
// The common length can then be short, so removals and insertions come out larger than the least
// possible.
constexpr std::uint64_t kSearchBudget = 40'000'000;  // steps before the search settles for a good path

// Appends each line as a view into text, without its '\n', so text must outlive lines. An empty
// text adds no line, and a final '\n' adds no empty last line: "a\nb\n" gives "a" and "b", while
// "a\n\nb" gives "a", "" and "b".
void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    std::size_t stop = end;
    // A '\r' is dropped only before a '\n', not at the end of a text that lacks one; stop > start
    // keeps an empty line from reaching back before its start.
    if (hit && stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
}

// Hash for the id map's string_view keys: each byte is xored into the state, which is then
// multiplied.
struct ViewHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

// Length of a longest common subsequence of a and b (ids), by Myers' greedy
// search; when the budget runs out, the best path found so far.
std::size_t common_length(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // v holds, per diagonal k = x - y, the furthest x reached; the offset max + 1 keeps k - 1 and k
  // + 1 in range at k = ±max, which is why v has 2 * max + 3 entries.
  const std::int64_t n = static_cast<std::int64_t>(a.size()), m = static_cast<std::int64_t>(b.size());
  if (n == 0 || m == 0) return 0;
  const std::int64_t max = n + m;
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * max + 3), 0);
  auto at = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + max + 1)]; };
  std::uint64_t steps = 0;
  for (std::int64_t d = 0; d <= max; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      // At k == -d only diagonal k + 1 exists, and at k == d only k - 1; otherwise the path
      // continues from whichever neighbour reached further, stepping down from k + 1 (same x) or
      // right from k - 1 (x + 1).
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::int64_t y = x - k;
      // Follows the run of equal ids along the diagonal for free; each pair matched counts as a
      // step toward the budget.
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
        ++steps;
      }
      at(k) = x;
      // Reaching the corner after d edits leaves (n + m - d) / 2 matched pairs: for a = [1, 2] and
      // b = [1, 3], d = 2 and the length is (4 - 2) / 2 = 1.
      if (x >= n && y >= m) return static_cast<std::size_t>((n + m - d) / 2);
    }
    // Each round also costs one step per diagonal it visits.
    steps += static_cast<std::uint64_t>(d) + 1;
    if (steps > kSearchBudget) {
      std::int64_t best = 0;
      // A path that ends at (x, y) after d edits has (x + y - d) / 2 matched pairs; the best of
      // the diagonals set this round is taken.
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = at(k), y = x - k;
        if (x > n || y < 0 || y > m) continue;  // off the grid: no real path ends there
        best = std::max(best, (x + y - d) / 2);
      }
      // Keeps the result between 0 and the shorter side's length.
      return static_cast<std::size_t>(std::clamp<std::int64_t>(best, 0, std::min(n, m)));
    }
  }
  // The loop returns by d == n + m at the latest, since that many edits always reach the corner.
  return 0;
}

}  // namespace

// An empty input counts as text; otherwise a zero byte within the first 8000 bytes marks the input
// as binary.
bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

// Every line is compared as an exact string, so lines that differ only in a '\r' before their '\n'
// still match.
LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text) {
  std::vector<std::string_view> a, b;
  split_lines(old_text, a);
  split_lines(new_text, b);
  std::size_t lo = 0;
  while (lo < a.size() && lo < b.size() && a[lo] == b[lo]) ++lo;
  // The shared tail is trimmed only down to lo so it cannot overlap the head: for old lines ["x",
  // "x"] and new lines ["x"], lo is 1, the tail loop stops at once, and the result is 1 removal
  // and 0 insertions.
  std::size_t ea = a.size(), eb = b.size();
  while (ea > lo && eb > lo && a[ea - 1] == b[eb - 1]) {
    --ea;
    --eb;
  }
  const std::size_t old_count = ea - lo, new_count = eb - lo;
  LineCounts counts;
  // With one side empty after trimming, every line on the other side is a change and no search is
  // needed.
  if (old_count == 0 || new_count == 0) {
    counts.removals = static_cast<std::uint32_t>(old_count);
    counts.insertions = static_cast<std::uint32_t>(new_count);
    return counts;
  }
  // Number the distinct lines; a line found on one side only can never be
  // common, so it is left out of the search.
  std::unordered_map<std::string_view, std::uint32_t, ViewHash> ids;
  // Ids are dense from 0 and double as indexes into seen_in.
  ids.reserve(old_count + new_count);
  std::vector<std::uint32_t> ia, ib;
  ia.reserve(old_count);
  ib.reserve(new_count);
  // A value of 3 means the line occurs on both sides.
  std::vector<std::uint8_t> seen_in;  // bit 1: old side, bit 2: new side
  for (std::size_t i = lo; i < ea; ++i) {
    // The map's size before the insert is the next free id, so a new line gets id ids.size() and a
    // new zeroed seen_in entry.
    auto [it, inserted] = ids.try_emplace(a[i], static_cast<std::uint32_t>(ids.size()));
    if (inserted) seen_in.push_back(0);
    seen_in[it->second] |= 1;
    ia.push_back(it->second);
  }
  for (std::size_t i = lo; i < eb; ++i) {
    auto [it, inserted] = ids.try_emplace(b[i], static_cast<std::uint32_t>(ids.size()));
    if (inserted) seen_in.push_back(0);
    seen_in[it->second] |= 2;
    ib.push_back(it->second);
  }
  // Removing ids found on one side only leaves the common subsequence length unchanged but shrinks
  // the search.
  std::erase_if(ia, [&](std::uint32_t id) { return seen_in[id] != 3; });
  std::erase_if(ib, [&](std::uint32_t id) { return seen_in[id] != 3; });
  std::size_t common = common_length(ia, ib);
  // common is at most the shorter side's length after filtering, so neither subtraction can go
  // below zero.
  counts.removals = static_cast<std::uint32_t>(old_count - common);
  counts.insertions = static_cast<std::uint32_t>(new_count - common);
  return counts;
}

}  // namespace lorvo::git
