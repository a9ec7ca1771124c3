// Myers' search for the changed lines of two texts, counting only. The steps
// before it (line_prepare.h) leave it the lines that may match, as ids.
#include "myers.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "line_prepare.h"

namespace lorvo::git::detail {

namespace {

constexpr std::int64_t kMinCostLimit = 256;      // edit cost before the search may give up
constexpr std::int64_t kHeuristicCost = 256;     // edit cost before long snakes may end the search
constexpr std::int64_t kSnakeLength = 20;        // a diagonal run this long is a "good" snake
constexpr std::int64_t kHeuristicFactor = 4;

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

  // Adds the lines of each side left without a partner: each box is narrowed
  // by the lines its two sides share at its ends, then split in two where the
  // paths meet, until one side of it is empty (git's xdl_recs_cmp).
  void compare_records(bool minimal, std::int64_t& removed, std::int64_t& inserted) {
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

  // Where the forward and backward paths of a box meet, or where the search
  // settles when it grows costly (git's xdl_split).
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

LineCounts changed(std::int64_t removed, std::int64_t inserted) {
  LineCounts counts;
  counts.removals = static_cast<std::uint32_t>(removed);
  counts.insertions = static_cast<std::uint32_t>(inserted);
  return counts;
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
  ChangeSearch(s.old_kept, s.new_kept, s.diagonals).compare_records(minimal, removed, inserted);
  return changed(removed, inserted);
}

}  // namespace lorvo::git::detail
