#include "lorvo/git/line_count.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lorvo::git {

namespace {

constexpr std::uint64_t kSearchBudget = 40'000'000;  // steps before the search settles for a good path

void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  if (text.empty()) return;
  // Counted first, so the list is allocated once at its size rather than
  // doubled (and copied) a dozen times for a long text.
  std::size_t count = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(
                                          std::memchr(p, '\n', static_cast<std::size_t>(text.data() + text.size() - p))));
       ++p) {
    ++count;
  }
  lines.reserve(count + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    std::size_t stop = end;
    if (hit && stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
}

// Numbers distinct lines in the order they are first seen. One flat table
// probed linearly and a hash that reads eight bytes at a time: long texts have
// tens of thousands of lines, and a node per line cost more than the search.
class LineNumbering {
 public:
  explicit LineNumbering(std::size_t expected) {
    std::size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    lines_.reserve(expected);
  }

  std::uint32_t id_of(std::string_view line) {
    if ((lines_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hash(line);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id_plus_one == 0) {
        slot = {tag(h), static_cast<std::uint32_t>(lines_.size() + 1)};
        lines_.push_back(line);
        return slot.id_plus_one - 1;
      }
      if (slot.tag == tag(h) && lines_[slot.id_plus_one - 1] == line) return slot.id_plus_one - 1;
    }
  }
  std::size_t size() const { return lines_.size(); }

 private:
  // Eight bytes a slot: the hash's high half tells most different lines apart
  // without reading them; the low half chose the slot.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t id_plus_one = 0;  // 0: empty
  };
  static std::uint32_t tag(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  static std::uint64_t hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    if (n) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id_plus_one == 0) continue;
      std::size_t i = hash(lines_[slot.id_plus_one - 1]) & mask;
      while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> lines_;  // by id, the first occurrence
};

// Length of a longest common subsequence of a and b (ids), by Myers' greedy
// search; when the budget runs out, the best path found so far.
std::size_t common_length(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  const std::int64_t n = static_cast<std::int64_t>(a.size()), m = static_cast<std::int64_t>(b.size());
  if (n == 0 || m == 0) return 0;
  const std::int64_t max = n + m;
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * max + 3), 0);
  auto at = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + max + 1)]; };
  std::uint64_t steps = 0;
  for (std::int64_t d = 0; d <= max; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::int64_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
        ++steps;
      }
      at(k) = x;
      if (x >= n && y >= m) return static_cast<std::size_t>((n + m - d) / 2);
    }
    steps += static_cast<std::uint64_t>(d) + 1;
    if (steps > kSearchBudget) {
      std::int64_t best = 0;
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = at(k), y = x - k;
        if (x > n || y < 0 || y > m) continue;  // off the grid: no real path ends there
        best = std::max(best, (x + y - d) / 2);
      }
      return static_cast<std::size_t>(std::clamp<std::int64_t>(best, 0, std::min(n, m)));
    }
  }
  return 0;
}

// Histogram diff, counting only. Lines are ids; ranges are half-open. Among
// the runs of equal lines, the one whose rarest old-side line is rarest is the
// anchor (the longer run on a tie); both sides of it are diffed the same way.
// Where every shared line is too common to anchor on, the range falls back to
// the shortest-script search.
class HistogramCounter {
 public:
  HistogramCounter(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t ids)
      : a_(a), b_(b), first_(ids, kNone), count_(ids, 0), next_(a.size(), kNone) {}

  LineCounts run() {
    LineCounts counts;
    std::vector<Range> work{{0, a_.size(), 0, b_.size()}};
    while (!work.empty()) {
      Range r = work.back();
      work.pop_back();
      std::size_t n = r.a_end - r.a_begin, m = r.b_end - r.b_begin;
      if (n == 0 || m == 0) {
        counts.removals += static_cast<std::uint32_t>(n);
        counts.insertions += static_cast<std::uint32_t>(m);
        continue;
      }
      Anchor anchor;
      bool shared = find_anchor(r, anchor);
      if (anchor.found) {
        work.push_back({r.a_begin, anchor.a_begin, r.b_begin, anchor.b_begin});
        work.push_back({anchor.a_end, r.a_end, anchor.b_end, r.b_end});
      } else if (shared) {
        std::vector<std::uint32_t> sa(a_.begin() + r.a_begin, a_.begin() + r.a_end);
        std::vector<std::uint32_t> sb(b_.begin() + r.b_begin, b_.begin() + r.b_end);
        std::size_t common = common_length(sa, sb);
        counts.removals += static_cast<std::uint32_t>(n - common);
        counts.insertions += static_cast<std::uint32_t>(m - common);
      } else {
        counts.removals += static_cast<std::uint32_t>(n);
        counts.insertions += static_cast<std::uint32_t>(m);
      }
    }
    return counts;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t kMaxChain = 64;  // lines more frequent than this never anchor

  struct Range {
    std::size_t a_begin, a_end, b_begin, b_end;
  };
  struct Anchor {
    bool found = false;
    std::size_t a_begin = 0, a_end = 0, b_begin = 0, b_end = 0;  // half-open
  };

  // Answers whether the two ranges share any line at all.
  bool find_anchor(const Range& r, Anchor& best) {
    // Index the old side: per line id its first position and occurrence count,
    // per position the next position of the same line.
    std::vector<std::uint32_t> touched;
    for (std::size_t i = r.a_end; i-- > r.a_begin;) {
      std::uint32_t id = a_[i];
      if (count_[id] == 0) touched.push_back(id);
      next_[i] = count_[id] ? first_[id] : kNone;
      first_[id] = i;
      ++count_[id];
    }
    bool shared = false;
    std::uint32_t best_count = kMaxChain + 1;
    for (std::size_t bp = r.b_begin; bp < r.b_end;) {
      std::size_t b_next = bp + 1;
      std::uint32_t id = b_[bp];
      if (count_[id] != 0) {
        shared = true;
        if (count_[id] <= best_count) {
          for (std::size_t as = first_[id]; as != kNone;) {
            std::size_t s1 = as, s2 = bp, e1 = as, e2 = bp;  // inclusive run
            std::uint32_t rc = count_[id];
            while (s1 > r.a_begin && s2 > r.b_begin && a_[s1 - 1] == b_[s2 - 1]) {
              --s1;
              --s2;
              if (rc > 1) rc = std::min(rc, count_[a_[s1]]);
            }
            while (e1 + 1 < r.a_end && e2 + 1 < r.b_end && a_[e1 + 1] == b_[e2 + 1]) {
              ++e1;
              ++e2;
              if (rc > 1) rc = std::min(rc, count_[a_[e1]]);
            }
            if (b_next <= e2) b_next = e2 + 1;
            std::size_t best_len = best.found ? best.a_end - best.a_begin - 1 : 0;
            if (best_len < e1 - s1 || rc < best_count) {
              best = {true, s1, e1 + 1, s2, e2 + 1};
              best_count = rc;
            }
            // The next occurrence past this run.
            std::size_t np = next_[as];
            while (np != kNone && np <= e1) np = next_[np];
            as = np;
          }
        }
      }
      bp = b_next;
    }
    for (std::uint32_t id : touched) count_[id] = 0;
    return shared;
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<std::size_t> first_;
  std::vector<std::uint32_t> count_;
  std::vector<std::size_t> next_;
};

}  // namespace

bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

namespace {

LineCounts histogram_counts(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  LineNumbering ids(a.size() + b.size());
  std::vector<std::uint32_t> ia, ib;
  ia.reserve(a.size());
  ib.reserve(b.size());
  for (auto line : a) ia.push_back(ids.id_of(line));
  for (auto line : b) ib.push_back(ids.id_of(line));
  return HistogramCounter(ia, ib, ids.size()).run();
}

}  // namespace

LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text, LineAlgorithm algorithm) {
  std::vector<std::string_view> a, b;
  split_lines(old_text, a);
  split_lines(new_text, b);
  // Histogram anchors are chosen over the whole texts: trimming the common
  // ends first could pick different anchors.
  if (algorithm == LineAlgorithm::Histogram) return histogram_counts(a, b);
  std::size_t lo = 0;
  while (lo < a.size() && lo < b.size() && a[lo] == b[lo]) ++lo;
  std::size_t ea = a.size(), eb = b.size();
  while (ea > lo && eb > lo && a[ea - 1] == b[eb - 1]) {
    --ea;
    --eb;
  }
  const std::size_t old_count = ea - lo, new_count = eb - lo;
  LineCounts counts;
  if (old_count == 0 || new_count == 0) {
    counts.removals = static_cast<std::uint32_t>(old_count);
    counts.insertions = static_cast<std::uint32_t>(new_count);
    return counts;
  }
  // Number the distinct lines; a line found on one side only can never be
  // common, so it is left out of the search.
  LineNumbering ids(old_count + new_count);
  std::vector<std::uint32_t> ia, ib;
  ia.reserve(old_count);
  ib.reserve(new_count);
  std::vector<std::uint8_t> seen_in;  // bit 1: old side, bit 2: new side
  for (std::size_t i = lo; i < ea; ++i) {
    std::uint32_t id = ids.id_of(a[i]);
    if (id == seen_in.size()) seen_in.push_back(0);
    seen_in[id] |= 1;
    ia.push_back(id);
  }
  for (std::size_t i = lo; i < eb; ++i) {
    std::uint32_t id = ids.id_of(b[i]);
    if (id == seen_in.size()) seen_in.push_back(0);
    seen_in[id] |= 2;
    ib.push_back(id);
  }
  std::erase_if(ia, [&](std::uint32_t id) { return seen_in[id] != 3; });
  std::erase_if(ib, [&](std::uint32_t id) { return seen_in[id] != 3; });
  std::size_t common = common_length(ia, ib);
  counts.removals = static_cast<std::uint32_t>(old_count - common);
  counts.insertions = static_cast<std::uint32_t>(new_count - common);
  return counts;
}

}  // namespace lorvo::git
