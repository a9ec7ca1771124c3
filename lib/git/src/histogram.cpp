// Histogram diff, counting only.
#include "histogram.h"

#include <vector>

#include "myers.h"
#include "whole_lines.h"

namespace lorvo::git::detail {

namespace {

// Histogram diff, counting only. Lines are ids; ranges are half-open. Among
// the runs of equal lines, the one whose rarest old-side line is rarest is the
// anchor (the longer run on a tie); both sides of it are diffed the same way.
// Where every shared line is too common to anchor on, `fall_back(a_begin,
// a_end, b_begin, b_end)` counts the range as git does there: with its whole
// default search, run on those lines as texts of their own.
class HistogramCounter {
 public:
  HistogramCounter(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t ids)
      : a_(a), b_(b), first_(ids, kNone), count_(ids, 0), next_(a.size(), kNone) {}

  template <class FallBack>
  LineCounts run(FallBack&& fall_back) {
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
        const LineCounts part = fall_back(r.a_begin, r.a_end, r.b_begin, r.b_end);
        counts.removals += part.removals;
        counts.insertions += part.insertions;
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

// Histogram anchors are chosen over the whole texts: trimming the common ends
// first could pick different anchors.
LineCounts histogram_counts(std::string_view old_text, std::string_view new_text, Scratch& s) {
  return anchored_counts<HistogramCounter>(old_text, new_text, s);
}

}  // namespace lorvo::git::detail
