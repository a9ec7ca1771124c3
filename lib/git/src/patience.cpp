// Patience diff, counting only.
#include "patience.h"

#include <algorithm>
#include <vector>

#include "myers.h"
#include "whole_lines.h"

namespace lorvo::git::detail {

namespace {

// Patience diff over line ids; ranges are half-open. In a range, the lines
// that occur exactly once on each side are matched up by the longest run of
// them that keeps its order on both sides; each match grows over the equal
// lines around it, and what lies between two matches is a range of its own.
// A range that shares lines but none of them once on each side is counted by
// `fall_back(a_begin, a_end, b_begin, b_end)`: git runs its whole default
// search there, on those lines as texts of their own.
class PatienceCounter {
 public:
  PatienceCounter(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t ids)
      : a_(a), b_(b), seen_(ids) {}

  template <class FallBack>
  LineCounts run(FallBack&& fall_back) {
    LineCounts counts;
    std::vector<Range> work{{0, a_.size(), 0, b_.size()}};
    while (!work.empty()) {
      const Range r = work.back();
      work.pop_back();
      const std::size_t n = r.a_end - r.a_begin, m = r.b_end - r.b_begin;
      if (n == 0 || m == 0) {
        counts.removals += static_cast<std::uint32_t>(n);
        counts.insertions += static_cast<std::uint32_t>(m);
        continue;
      }
      const bool shared = find_matches(r);
      if (!matches_.empty()) {
        split(r, work);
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
  struct Range {
    std::size_t a_begin, a_end, b_begin, b_end;
  };
  struct Match {
    std::size_t a, b;
  };
  // Per line id, within the range at hand: how often it occurs on each side
  // (counted up to 2) and where on the new side.
  struct Seen {
    std::uint8_t in_a = 0, in_b = 0;
    std::size_t b_at = 0;
  };

  // Fills `matches_` with the longest run of lines found once on each side of
  // `r` whose order agrees on both, in order; answers whether the sides share
  // any line at all.
  bool find_matches(const Range& r) {
    matches_.clear();
    touched_.clear();
    for (std::size_t i = r.a_begin; i < r.a_end; ++i) {
      Seen& s = seen_[a_[i]];
      if (s.in_a == 0) touched_.push_back(a_[i]);
      if (s.in_a < 2) ++s.in_a;
    }
    bool shared = false;
    for (std::size_t j = r.b_begin; j < r.b_end; ++j) {
      Seen& s = seen_[b_[j]];
      if (s.in_a == 0) continue;
      shared = true;
      if (s.in_b == 0) s.b_at = j;
      if (s.in_b < 2) ++s.in_b;
    }
    // The unique pairs in old-side order; the longest run increasing on the
    // new side is found by patience sorting: each pair goes on the first pile
    // whose top lies after it on the new side, and remembers the top of the
    // pile before. The last pile's top ends the run.
    candidates_.clear();
    if (shared) {
      for (std::size_t i = r.a_begin; i < r.a_end; ++i) {
        const Seen& s = seen_[a_[i]];
        if (s.in_a == 1 && s.in_b == 1) candidates_.push_back({i, s.b_at});
      }
    }
    for (std::uint32_t id : touched_) seen_[id] = Seen{};
    if (candidates_.empty()) return shared;
    tops_.clear();
    previous_.assign(candidates_.size(), kNone);
    for (std::size_t k = 0; k < candidates_.size(); ++k) {
      const std::size_t b = candidates_[k].b;
      // The first pile whose top lies after this pair on the new side.
      const auto pile = std::partition_point(tops_.begin(), tops_.end(),
                                             [&](std::size_t top) { return candidates_[top].b < b; });
      if (pile != tops_.begin()) previous_[k] = *(pile - 1);
      if (pile == tops_.end()) tops_.push_back(k);
      else *pile = k;
    }
    for (std::size_t k = tops_.back(); k != kNone; k = previous_[k]) matches_.push_back(candidates_[k]);
    std::reverse(matches_.begin(), matches_.end());
    return true;
  }

  // Grows each match over the equal lines before and after it, and queues
  // what lies between the grown matches.
  void split(const Range& r, std::vector<Range>& work) {
    std::size_t line_a = r.a_begin, line_b = r.b_begin;
    for (std::size_t k = 0;; ++k) {
      const bool last = k == matches_.size();
      std::size_t next_a = last ? r.a_end : matches_[k].a;
      std::size_t next_b = last ? r.b_end : matches_[k].b;
      if (!last) {
        while (next_a > line_a && next_b > line_b && a_[next_a - 1] == b_[next_b - 1]) {
          --next_a;
          --next_b;
        }
      }
      while (line_a < next_a && line_b < next_b && a_[line_a] == b_[line_b]) {
        ++line_a;
        ++line_b;
      }
      if (next_a > line_a || next_b > line_b) work.push_back({line_a, next_a, line_b, next_b});
      if (last) return;
      // Matches that follow on both sides make one run.
      while (k + 1 < matches_.size() && matches_[k + 1].a == matches_[k].a + 1 &&
             matches_[k + 1].b == matches_[k].b + 1) {
        ++k;
      }
      line_a = matches_[k].a + 1;
      line_b = matches_[k].b + 1;
    }
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<Seen> seen_;
  std::vector<std::uint32_t> touched_;
  std::vector<Match> candidates_;
  std::vector<std::size_t> tops_;      // per pile, the candidate on top
  std::vector<std::size_t> previous_;  // per candidate, the top of the pile before when it was placed
  std::vector<Match> matches_;
};

}  // namespace

// Like histogram, patience chooses its matches over the whole texts: a line
// unique in the whole texts may not be unique in what the shared ends leave.
LineCounts patience_counts(std::string_view old_text, std::string_view new_text, Scratch& s) {
  return anchored_counts<PatienceCounter>(old_text, new_text, s);
}

}  // namespace lorvo::git::detail
