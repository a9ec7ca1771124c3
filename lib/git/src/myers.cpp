// Myers' search for the changed lines of two texts, counting only, with the
// steps git's xdiff takes before it: trimming the shared ends, numbering the
// lines, and setting aside lines that cannot match or are too frequent.
#include "myers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace lorvo::git::detail {

namespace {

// About twice the square root: 2 to the power of the number of base-4 digits
// of n. The limits below are computed so in git, and the counts depend on them
// exactly.
std::int64_t rough_sqrt(std::int64_t n) {
  std::int64_t r = 1;
  for (; n > 0; n >>= 2) r <<= 1;
  return r;
}

constexpr std::int64_t kFrequentLineCap = 1024;  // a line this frequent is always "frequent"
constexpr std::int64_t kNeighbourWindow = 100;   // lines looked at on each side of a frequent one
constexpr std::int64_t kMinCostLimit = 256;      // edit cost before the search may give up
constexpr std::int64_t kHeuristicCost = 256;     // edit cost before long snakes may end the search
constexpr std::int64_t kSnakeLength = 20;        // a diagonal run this long is a "good" snake
constexpr std::int64_t kHeuristicFactor = 4;

enum Keep : std::uint8_t { kUnmatched = 0, kMatched = 1, kFrequent = 2 };

// A frequent line is left out of the search when it sits in a stretch of
// unmatched lines: counting the unmatched and frequent lines next to it (up to
// the first ordinary matched line, each way), it goes when fewer than a
// quarter of them are frequent.
bool drop_frequent(const std::vector<std::uint8_t>& keep, std::int64_t i, std::int64_t s, std::int64_t e) {
  if (i - s > kNeighbourWindow) s = i - kNeighbourWindow;
  if (e - i > kNeighbourWindow) e = i + kNeighbourWindow;
  std::int64_t unmatched_before = 0, frequent_before = 1;
  for (std::int64_t r = 1; i - r >= s; ++r) {
    std::uint8_t k = keep[static_cast<std::size_t>(i - r)];
    if (k == kUnmatched) ++unmatched_before;
    else if (k == kFrequent) ++frequent_before;
    else break;
  }
  if (unmatched_before == 0) return false;
  std::int64_t unmatched_after = 0, frequent_after = 1;
  for (std::int64_t r = 1; i + r <= e; ++r) {
    std::uint8_t k = keep[static_cast<std::size_t>(i + r)];
    if (k == kUnmatched) ++unmatched_after;
    else if (k == kFrequent) ++frequent_after;
    else break;
  }
  if (unmatched_after == 0) return false;
  const std::int64_t unmatched = unmatched_before + unmatched_after;
  const std::int64_t frequent = frequent_before + frequent_after;
  return frequent * 4 < frequent + unmatched;
}


// The forward and backward furthest-reaching paths, meeting in the middle.
// Where the cost grows large and the search is allowed to give up (not
// minimal), a long snake or, failing that, the furthest path splits the box.
struct Split {
  std::int64_t i1 = 0, i2 = 0;
  bool minimal_before = true, minimal_after = true;
};

class ChangeSearch {
 public:
  ChangeSearch(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<std::int64_t>& kv)
      : a_(a), b_(b) {
    const std::int64_t diagonals = static_cast<std::int64_t>(a.size() + b.size()) + 3;
    // Never cleared: the search writes each diagonal before it reads it, as it
    // widens, and clearing a long text's diagonals cost more than searching.
    const auto needed = static_cast<std::size_t>(2 * diagonals + 2);
    if (kv.size() < needed) kv.resize(needed);
    forward_ = kv.data() + b.size() + 1;
    backward_ = kv.data() + diagonals + b.size() + 1;
    give_up_cost_ = std::max(rough_sqrt(diagonals), kMinCostLimit);
  }

  // Adds the lines of each side left without a partner.
  void count(bool minimal, std::int64_t& removed, std::int64_t& inserted) {
    struct Box {
      std::int64_t off1, lim1, off2, lim2;
      bool minimal;
    };
    std::vector<Box> work{{0, static_cast<std::int64_t>(a_.size()), 0, static_cast<std::int64_t>(b_.size()), minimal}};
    while (!work.empty()) {
      Box box = work.back();
      work.pop_back();
      while (box.off1 < box.lim1 && box.off2 < box.lim2 && at(a_, box.off1) == at(b_, box.off2)) {
        ++box.off1;
        ++box.off2;
      }
      while (box.off1 < box.lim1 && box.off2 < box.lim2 && at(a_, box.lim1 - 1) == at(b_, box.lim2 - 1)) {
        --box.lim1;
        --box.lim2;
      }
      if (box.off1 == box.lim1 || box.off2 == box.lim2) {
        removed += box.lim1 - box.off1;
        inserted += box.lim2 - box.off2;
        continue;
      }
      Split s = split(box.off1, box.lim1, box.off2, box.lim2, box.minimal);
      work.push_back({s.i1, box.lim1, s.i2, box.lim2, s.minimal_after});
      work.push_back({box.off1, s.i1, box.off2, s.i2, s.minimal_before});
    }
  }

 private:
  static std::uint32_t at(const std::vector<std::uint32_t>& v, std::int64_t i) {
    return v[static_cast<std::size_t>(i)];
  }
  std::int64_t& fwd(std::int64_t d) { return forward_[d]; }
  std::int64_t& bwd(std::int64_t d) { return backward_[d]; }

  Split split(std::int64_t off1, std::int64_t lim1, std::int64_t off2, std::int64_t lim2, bool minimal) {
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
    const std::int64_t dmin = off1 - lim2, dmax = lim1 - off2;
    const std::int64_t fmid = off1 - off2, bmid = lim1 - lim2;
    const bool odd = ((fmid - bmid) & 1) != 0;
    std::int64_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fwd(fmid) = off1;
    bwd(bmid) = lim1;
    Split s;
    for (std::int64_t cost = 1;; ++cost) {
      bool snake = false;
      // Widen the forward diagonals by one on each side that stays in the box.
      if (fmin > dmin) fwd(--fmin - 1) = -1;
      else ++fmin;
      if (fmax < dmax) fwd(++fmax + 1) = -1;
      else --fmax;
      for (std::int64_t d = fmax; d >= fmin; d -= 2) {
        std::int64_t i1 = fwd(d - 1) >= fwd(d + 1) ? fwd(d - 1) + 1 : fwd(d + 1);
        const std::int64_t start = i1;
        std::int64_t i2 = i1 - d;
        while (i1 < lim1 && i2 < lim2 && at(a_, i1) == at(b_, i2)) {
          ++i1;
          ++i2;
        }
        if (i1 - start > kSnakeLength) snake = true;
        fwd(d) = i1;
        if (odd && bmin <= d && d <= bmax && bwd(d) <= i1) {
          s.i1 = i1;
          s.i2 = i2;
          return s;
        }
      }
      if (bmin > dmin) bwd(--bmin - 1) = kFar;
      else ++bmin;
      if (bmax < dmax) bwd(++bmax + 1) = kFar;
      else --bmax;
      for (std::int64_t d = bmax; d >= bmin; d -= 2) {
        std::int64_t i1 = bwd(d - 1) < bwd(d + 1) ? bwd(d - 1) : bwd(d + 1) - 1;
        const std::int64_t start = i1;
        std::int64_t i2 = i1 - d;
        while (i1 > off1 && i2 > off2 && at(a_, i1 - 1) == at(b_, i2 - 1)) {
          --i1;
          --i2;
        }
        if (start - i1 > kSnakeLength) snake = true;
        bwd(d) = i1;
        if (!odd && fmin <= d && d <= fmax && i1 <= fwd(d)) {
          s.i1 = i1;
          s.i2 = i2;
          return s;
        }
      }
      if (minimal) continue;

      // Past a certain cost, a diagonal that got far from the corner and ends
      // in a long run of equal lines is taken as the split.
      if (snake && cost > kHeuristicCost) {
        std::int64_t best = 0;
        for (std::int64_t d = fmax; d >= fmin; d -= 2) {
          const std::int64_t off_mid = d > fmid ? d - fmid : fmid - d;
          const std::int64_t i1 = fwd(d), i2 = i1 - d;
          const std::int64_t value = (i1 - off1) + (i2 - off2) - off_mid;
          if (value > kHeuristicFactor * cost && value > best && off1 + kSnakeLength <= i1 && i1 < lim1 &&
              off2 + kSnakeLength <= i2 && i2 < lim2) {
            for (std::int64_t k = 1; at(a_, i1 - k) == at(b_, i2 - k); ++k) {
              if (k == kSnakeLength) {
                best = value;
                s.i1 = i1;
                s.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          s.minimal_before = true;
          s.minimal_after = false;
          return s;
        }
        for (std::int64_t d = bmax; d >= bmin; d -= 2) {
          const std::int64_t off_mid = d > bmid ? d - bmid : bmid - d;
          const std::int64_t i1 = bwd(d), i2 = i1 - d;
          const std::int64_t value = (lim1 - i1) + (lim2 - i2) - off_mid;
          if (value > kHeuristicFactor * cost && value > best && off1 < i1 && i1 <= lim1 - kSnakeLength &&
              off2 < i2 && i2 <= lim2 - kSnakeLength) {
            for (std::int64_t k = 0; at(a_, i1 + k) == at(b_, i2 + k); ++k) {
              if (k == kSnakeLength - 1) {
                best = value;
                s.i1 = i1;
                s.i2 = i2;
                break;
              }
            }
          }
        }
        if (best > 0) {
          s.minimal_before = false;
          s.minimal_after = true;
          return s;
        }
      }

      // Too costly: split where one of the two searches got furthest.
      if (cost >= give_up_cost_) {
        std::int64_t fbest = -1, fbest1 = -1;
        for (std::int64_t d = fmax; d >= fmin; d -= 2) {
          std::int64_t i1 = std::min(fwd(d), lim1), i2 = i1 - d;
          if (lim2 < i2) {
            i1 = lim2 + d;
            i2 = lim2;
          }
          if (fbest < i1 + i2) {
            fbest = i1 + i2;
            fbest1 = i1;
          }
        }
        std::int64_t bbest = kFar, bbest1 = kFar;
        for (std::int64_t d = bmax; d >= bmin; d -= 2) {
          std::int64_t i1 = std::max(off1, bwd(d)), i2 = i1 - d;
          if (i2 < off2) {
            i1 = off2 + d;
            i2 = off2;
          }
          if (i1 + i2 < bbest) {
            bbest = i1 + i2;
            bbest1 = i1;
          }
        }
        if ((lim1 + lim2) - bbest < fbest - (off1 + off2)) {
          s.i1 = fbest1;
          s.i2 = fbest - fbest1;
          s.minimal_before = true;
          s.minimal_after = false;
        } else {
          s.i1 = bbest1;
          s.i2 = bbest - bbest1;
          s.minimal_before = false;
          s.minimal_after = true;
        }
        return s;
      }
    }
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::int64_t* forward_ = nullptr;
  std::int64_t* backward_ = nullptr;
  std::int64_t give_up_cost_ = kMinCostLimit;
};


// How many bytes a[0, n) and b[0, n) share from the start, and from the end.
std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 32 <= n && ((word(a + i) ^ word(b + i)) | (word(a + i + 8) ^ word(b + i + 8)) |
                           (word(a + i + 16) ^ word(b + i + 16)) | (word(a + i + 24) ^ word(b + i + 24))) == 0) {
      i += 32;
    }
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t diff = word(a + i) ^ word(b + i);
      if (diff != 0) return i + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t common_suffix(const char* a_end, const char* b_end, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 32 <= n && ((word(a_end - i - 8) ^ word(b_end - i - 8)) | (word(a_end - i - 16) ^ word(b_end - i - 16)) |
                           (word(a_end - i - 24) ^ word(b_end - i - 24)) |
                           (word(a_end - i - 32) ^ word(b_end - i - 32))) == 0) {
      i += 32;
    }
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t diff = word(a_end - i - 8) ^ word(b_end - i - 8);
      if (diff != 0) return i + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
    }
  }
  while (i < n && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

// One side of a text pair as the search sees it: lines [0, head) and the lines
// from byte `tail_start` on are shared with the other side; the middle lies
// between byte `middle_start` and `tail_start`.
struct Side {
  std::string_view text;
  std::size_t middle_start = 0, tail_start = 0;

  // The line that starts at `from` and where the next one starts.
  std::string_view line_at(std::size_t from, std::size_t& next) const {
    const char* p = text.data();
    const void* nl = std::memchr(p + from, '\n', text.size() - from);
    std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : text.size();
    next = nl ? stop + 1 : stop;
    if (nl && stop > from && p[stop - 1] == '\r') --stop;
    return text.substr(from, stop - from);
  }
  // The line that ends where `to` starts (`to` past `middle_start`), and where it starts.
  std::string_view line_before(std::size_t to, std::size_t& start) const {
    const char* p = text.data();
    std::size_t stop = to;
    if (p[stop - 1] == '\n') {
      --stop;
      if (stop > middle_start && p[stop - 1] == '\r') --stop;
    }
    // The "\n" ending the line before it, within the middle.
    const std::size_t lo = middle_start;
    const void* nl = stop > lo ? ::memrchr(p + lo, '\n', stop - lo) : nullptr;
    start = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : lo;
    return text.substr(start, stop - start);
  }
  bool line_starts_at(std::size_t at) const { return at == middle_start || text[at - 1] == '\n'; }
};

// Finds the lines both texts share from the start and from the end (the end
// never reaching into the start; git's xdl_trim_ends), comparing bytes first and lines only where
// the bytes differ: a change usually touches a few lines of a long text, and
// the shared lines then cost a comparison of bytes instead of a split.
void trim_ends(Side& a, Side& b) {
  const std::size_t na = a.text.size(), nb = b.text.size();
  // From the start: whole lines within the shared bytes, then line by line.
  const std::size_t prefix = common_prefix(a.text.data(), b.text.data(), std::min(na, nb));
  const void* last_nl = prefix > 0 ? ::memrchr(a.text.data(), '\n', prefix) : nullptr;
  std::size_t ia = last_nl ? static_cast<std::size_t>(static_cast<const char*>(last_nl) - a.text.data()) + 1 : 0;
  std::size_t ib = ia;
  while (ia < na && ib < nb) {
    std::size_t next_a = 0, next_b = 0;
    if (a.line_at(ia, next_a) != b.line_at(ib, next_b)) break;
    ia = next_a;
    ib = next_b;
  }
  a.middle_start = ia;
  b.middle_start = ib;
  // From the end, within what the start left.
  const std::size_t suffix = common_suffix(a.text.data() + na, b.text.data() + nb, std::min(na - ia, nb - ib));
  std::size_t ta = na - suffix, tb = nb - suffix;
  if (!(a.line_starts_at(ta) && b.line_starts_at(tb))) {
    // The first line start inside the shared bytes, the same on both sides.
    const void* nl = ta < na ? std::memchr(a.text.data() + ta, '\n', na - ta) : nullptr;
    const std::size_t skip = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - a.text.data()) + 1 - ta
                                : na - ta;
    ta += skip;
    tb += skip;
  }
  while (ta > ia && tb > ib) {
    std::size_t start_a = 0, start_b = 0;
    if (a.line_before(ta, start_a) != b.line_before(tb, start_b)) break;
    ta = start_a;
    tb = start_b;
  }
  a.tail_start = ta;
  b.tail_start = tb;
}

std::int64_t line_count(std::string_view text) {
  std::int64_t lines = 0;
  for_each_newline(text.data(), text.size(), [&](std::size_t) { ++lines; });
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}


LineCounts changed(std::int64_t removed, std::int64_t inserted) {
  LineCounts counts;
  counts.removals = static_cast<std::uint32_t>(removed);
  counts.insertions = static_cast<std::uint32_t>(inserted);
  return counts;
}

// Numbers the lines of both middles and counts where each occurs (git's
// xdl_prepare_ctx): `s.old_ids` and `s.new_ids` hold the middles' lines as
// ids, and `ends` how many lines each side shares at its ends. Answers false
// when no line of the new middle is also in the old one.
bool prepare(std::string_view old_text, const Side& a, std::string_view middle_a, std::string_view middle_b,
             Scratch& s, std::int64_t& ends) {
  split_lines(middle_a, s.old_lines);
  split_lines(middle_b, s.new_lines);
  const std::int64_t mid_n = static_cast<std::int64_t>(s.old_lines.size());
  const std::int64_t mid_m = static_cast<std::int64_t>(s.new_lines.size());

  LineNumbering& ids = s.numbering;
  ids.reset(static_cast<std::size_t>(mid_n + mid_m));
  s.occurrences.clear();
  s.old_ids.clear();
  s.new_ids.clear();
  // A line of the ends the filter says is no middle line is not looked up.
  // Filling it costs about what testing a line saves, so it serves only
  // where the ends are the larger part.
  const bool filtered = old_text.size() - middle_a.size() > middle_a.size() + middle_b.size();
  LineFilter& middle = s.middle;
  if (filtered) middle.reset(static_cast<std::size_t>(mid_n + mid_m));
  // Hashes first, so the table's slots can be asked for a few lines ahead.
  constexpr std::size_t kAhead = 16;
  auto number = [&](const std::vector<std::string_view>& lines, std::vector<std::uint32_t>& out, int side) {
    s.hashes.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) s.hashes[i] = LineNumbering::hash(lines[i]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size()) ids.prefetch(s.hashes[i + kAhead]);
      const std::string_view line = lines[i];
      std::uint32_t id = ids.id_of(line, s.hashes[i]);
      if (id == s.occurrences.size()) s.occurrences.emplace_back();
      ++s.occurrences[id].count[side];
      out.push_back(id);
      if (filtered) middle.add(line);
    }
  };
  number(s.old_lines, s.old_ids, 0);
  const std::size_t old_distinct = ids.size();
  number(s.new_lines, s.new_ids, 1);
  // No line of the new middle is also in the old one (ids below
  // `old_distinct` were first seen there): nothing can be kept, whatever the
  // lines around them are, and every middle line is changed. Many changes of
  // a history are of this kind, one line for another.
  if (std::none_of(s.new_ids.begin(), s.new_ids.end(), [&](std::uint32_t id) { return id < old_distinct; })) {
    return false;
  }
  // Occurrences count over the whole texts, the shared ends included, but only
  // lines that also occur in the middle matter. The ends are the same lines on
  // both sides, so the old side's are read; that also counts them.
  auto count_shared = [&](std::string_view region) {
    for_each_line(region.data(), region.size(), [&](std::string_view line) {
      ++ends;
      if (filtered && !middle.may_hold(line)) return;
      std::uint32_t id = ids.find(line);
      if (id != LineNumbering::kAbsent) ++s.occurrences[id].shared;
    });
  };
  count_shared(old_text.substr(0, a.middle_start));
  count_shared(old_text.substr(a.tail_start));
  return true;
}

// Lines with no partner on the other side can only be changed, and frequent
// lines amid them are set aside too; neither takes part in the search. The
// limit of "frequent" depends on the whole text's length. Minimal sets no
// frequent line aside (git did up to 2.49), so it counts a shortest script.
// Answers in `kept` the lines that take part in the search (git's
// xdl_cleanup_records) and adds the others to `dropped`.
void set_aside(const std::vector<std::uint32_t>& ids_of, std::int64_t total, int other, bool minimal, Scratch& s,
               std::vector<std::uint32_t>& kept, std::int64_t& dropped) {
  const std::int64_t count = static_cast<std::int64_t>(ids_of.size());
  const std::int64_t limit =
      minimal ? std::numeric_limits<std::int64_t>::max() : std::min(rough_sqrt(total), kFrequentLineCap);
  s.keep.resize(ids_of.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const Occurrences& seen = s.occurrences[ids_of[static_cast<std::size_t>(i)]];
    const std::int64_t partners = seen.count[other] + seen.shared;
    s.keep[static_cast<std::size_t>(i)] = partners == 0 ? kUnmatched : partners >= limit ? kFrequent : kMatched;
  }
  kept.clear();
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint8_t k = s.keep[static_cast<std::size_t>(i)];
    if (k == kMatched || (k == kFrequent && !drop_frequent(s.keep, i, 0, count - 1))) {
      kept.push_back(ids_of[static_cast<std::size_t>(i)]);
    } else {
      ++dropped;
    }
  }
}

}  // namespace

// The changed lines of the middles: trims the shared ends, numbers the lines,
// sets aside what cannot or need not match, and searches the rest for a
// shortest edit script, as git's xdl_do_diff does.
LineCounts myers_counts(std::string_view old_text, std::string_view new_text, bool minimal, Scratch& s) {
  Side a{old_text}, b{new_text};
  trim_ends(a, b);
  const std::string_view middle_a = old_text.substr(a.middle_start, a.tail_start - a.middle_start);
  const std::string_view middle_b = new_text.substr(b.middle_start, b.tail_start - b.middle_start);
  if (middle_a.empty() || middle_b.empty()) {
    // One side has nothing between head and tail: the other side's lines are
    // all changed, however they would be classified.
    return changed(line_count(middle_a), line_count(middle_b));
  }
  std::int64_t ends = 0;
  if (!prepare(old_text, a, middle_a, middle_b, s, ends)) {
    return changed(static_cast<std::int64_t>(s.old_lines.size()), static_cast<std::int64_t>(s.new_lines.size()));
  }
  std::int64_t removed = 0, inserted = 0;
  set_aside(s.old_ids, ends + static_cast<std::int64_t>(s.old_lines.size()), 1, minimal, s, s.old_kept, removed);
  set_aside(s.new_ids, ends + static_cast<std::int64_t>(s.new_lines.size()), 0, minimal, s, s.new_kept, inserted);
  ChangeSearch(s.old_kept, s.new_kept, s.diagonals).count(minimal, removed, inserted);
  return changed(removed, inserted);
}

}  // namespace lorvo::git::detail
