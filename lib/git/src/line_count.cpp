#include "lorvo/git/line_count.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvo::git {

namespace {

// The eight bytes at p, as the processor holds them.
std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The last n (1 to 7) bytes of a line of `size` bytes, zero-extended as a
// copy into a zeroed word gives them. Such a copy went byte by byte, and the
// word's load then waited for the bytes' stores: about a third of the time the
// numbering took itself.
std::uint64_t tail_word(const char* p, std::size_t n, std::size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    auto load32 = [](const char* q) {
      std::uint32_t w;
      std::memcpy(&w, q, 4);
      return std::uint64_t{w};
    };
    auto byte = [](const char* q) { return std::uint64_t{static_cast<unsigned char>(*q)}; };
    if (size >= 8) return word(p + n - 8) >> ((8 - n) * 8);  // the word ending the line, its head shifted out
    if (n >= 4) return load32(p) | load32(p + n - 4) << ((n - 4) * 8);
    return byte(p) | byte(p + n / 2) << (n / 2 * 8) | byte(p + n - 1) << ((n - 1) * 8);
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

// Numbers distinct lines in the order they are first seen. One flat table
// probed linearly and a hash that reads eight bytes at a time: long texts have
// tens of thousands of lines, and a node per line cost more than the search.
class LineNumbering {
 public:
  LineNumbering() = default;
  explicit LineNumbering(std::size_t expected) { reset(expected); }

  // Empties the table for about `expected` lines, keeping its memory.
  void reset(std::size_t expected) {
    std::size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    lines_.clear();
    lines_.reserve(expected);
  }

  std::uint32_t id_of(std::string_view line) { return id_of(line, hash(line)); }
  // The same, with the line's hash computed beforehand.
  std::uint32_t id_of(std::string_view line, std::uint64_t h) {
    if ((lines_.size() + 1) * 2 > slots_.size()) grow();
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
  // Asks for the slot a hash starts at ahead of its use: a long text's table
  // outgrows the processor's nearer caches, and each probe would otherwise wait.
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }
  // The id of a line already numbered, or kAbsent.
  static constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);
  std::uint32_t find(std::string_view line) const {
    const std::uint64_t h = hash(line);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id_plus_one == 0) return kAbsent;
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

 public:
  static std::uint64_t hash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
      h = (h ^ word(p)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    if (n) h = (h ^ tail_word(p, n, s.size())) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }

 private:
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

// The lines of a text's middle, as bits keyed by a line's length and its first
// and last eight bytes: a line whose bit is clear is none of them. Most lines
// of the shared ends are then passed over without hashing them whole and
// looking them up; a line's length alone let nearly two in three through.
class LineFilter {
 public:
  // Empty, with room for about `lines` lines.
  void reset(std::size_t lines) {
    std::size_t words = 64;  // four thousand bits at least
    while (words * 64 < lines * 8 && words < (std::size_t{1} << 14)) words *= 2;
    bits_.assign(words, 0);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(words * 64));
  }
  void add(std::string_view line) {
    const std::uint64_t k = key(line) >> shift_;
    bits_[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  bool may_hold(std::string_view line) const {
    const std::uint64_t k = key(line) >> shift_;
    return (bits_[k >> 6] >> (k & 63)) & 1;
  }

 private:
  static std::uint64_t key(std::string_view line) {
    const char* p = line.data();
    const std::size_t n = line.size();
    std::uint64_t first = 0, last = 0;
    if (n >= 8) {
      first = word(p);
      last = word(p + n - 8);
    } else if (n > 0) {
      first = tail_word(p, n, n);
    }
    std::uint64_t h = (first ^ n) * 0x9E3779B97F4A7C15ull;
    h ^= std::rotl(last * 0xC2B2AE3D27D4EB4Full, 31);
    return h * 0xFF51AFD7ED558CCDull;
  }

  std::vector<std::uint64_t> bits_;
  unsigned shift_ = 52;
};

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

bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

namespace {

// The occurrences of each line id between the common head and tail, on the
// old (count[0]) and the new side, and in the head and tail (on each side).
struct Occurrences {
  std::uint32_t count[2] = {0, 0};
  std::uint32_t shared = 0;
};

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

// Lines' worth of buffers that the threads counting lines keep between
// counts beyond their small ones, all of them together. Long changes (to
// translation files, say) come back often, and buffers made afresh for each
// one cost page faults and clearing; but eight workers each keeping their own
// raised the walk's peak by over 30 MiB.
constexpr std::size_t kLinesKeptByAll = 1 << 16;
std::atomic<std::size_t> lines_kept_by_all{0};

// Buffers one thread reuses from one count to the next: the counting runs on
// many workers at once, and allocating per call made them contend.
struct Scratch {
  std::vector<std::string_view> old_lines, new_lines;
  // The whole texts' lines for histogram, kept apart from the ones above: its
  // fallback counts parts of them with the default search, which fills those.
  std::vector<std::string_view> whole_old_lines, whole_new_lines;
  std::vector<std::uint32_t> old_ids, new_ids;
  std::vector<std::uint64_t> hashes;
  std::vector<Occurrences> occurrences;
  std::vector<std::uint8_t> keep;
  // Line ids as the search compares them: four bytes each keep a long text's
  // ids in the nearer caches.
  std::vector<std::uint32_t> old_kept, new_kept;
  std::vector<std::int64_t> diagonals;
  LineNumbering numbering;
  LineFilter middle;
  std::size_t claimed = 0;  // this thread's part of lines_kept_by_all

  Scratch() = default;
  Scratch(Scratch&&) = default;
  Scratch& operator=(Scratch&&) = default;
  ~Scratch() { lines_kept_by_all.fetch_sub(claimed, std::memory_order_relaxed); }

  // Buffers for up to a few thousand lines are always kept; larger ones only
  // while the threads' common allowance lasts.
  void release_if_large() {
    constexpr std::size_t kAlwaysKept = 1 << 14;
    const std::size_t lines = old_lines.capacity() + new_lines.capacity() + whole_old_lines.capacity() +
                              whole_new_lines.capacity();
    if (lines <= kAlwaysKept || lines <= claimed) return;
    const std::size_t more = lines - claimed;
    if (lines_kept_by_all.fetch_add(more, std::memory_order_relaxed) + more <= kLinesKeptByAll) {
      claimed = lines;
      return;
    }
    lines_kept_by_all.fetch_sub(more + claimed, std::memory_order_relaxed);
    claimed = 0;
    *this = Scratch();
  }
};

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

// Calls `at(i)` for the position of every "\n" in p[0, n), in order. Texts are
// mostly short lines: sixty-four bytes compared at once cost less than a
// search call per line.
template <class F>
void for_each_newline(const char* p, std::size_t n, F&& at) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  auto mask16 = [&](std::size_t k) -> std::uint64_t {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
  };
  for (; i + 64 <= n; i += 64) {
    std::uint64_t mask = mask16(i) | mask16(i + 16) << 16 | mask16(i + 32) << 32 | mask16(i + 48) << 48;
    while (mask != 0) {
      at(i + static_cast<std::size_t>(std::countr_zero(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') at(i);
  }
}

// Calls `line(text)` for every line of p[0, n), which starts at a line start:
// the "\n" and a "\r" right before it are not part of the line, and a last line
// without its "\n" is a line too.
template <class F>
void for_each_line(const char* p, std::size_t n, F&& line) {
  std::size_t start = 0;
  for_each_newline(p, n, [&](std::size_t nl) {
    const std::size_t stop = (nl > start && p[nl - 1] == '\r') ? nl - 1 : nl;
    line(std::string_view(p + start, stop - start));
    start = nl + 1;
  });
  if (start < n) line(std::string_view(p + start, n - start));
}

void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  for_each_line(text.data(), text.size(), [&](std::string_view line) { lines.push_back(line); });
}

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
// never reaching into the start), comparing bytes first and lines only where
// the bytes differ: a change usually touches a few lines of a long text, and
// the shared lines then cost a comparison of bytes instead of a split.
void shared_ends(Side& a, Side& b) {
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

LineCounts myers_counts(std::string_view old_text, std::string_view new_text, bool minimal, Scratch& s) {
  Side a{old_text}, b{new_text};
  shared_ends(a, b);
  const std::string_view middle_a = old_text.substr(a.middle_start, a.tail_start - a.middle_start);
  const std::string_view middle_b = new_text.substr(b.middle_start, b.tail_start - b.middle_start);
  auto changed = [](std::int64_t removed, std::int64_t inserted) {
    LineCounts counts;
    counts.removals = static_cast<std::uint32_t>(removed);
    counts.insertions = static_cast<std::uint32_t>(inserted);
    return counts;
  };
  if (middle_a.empty() || middle_b.empty()) {
    // One side has nothing between head and tail: the other side's lines are
    // all changed, however they would be classified.
    return changed(line_count(middle_a), line_count(middle_b));
  }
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
    return changed(mid_n, mid_m);
  }
  // Occurrences count over the whole texts, the shared ends included, but only
  // lines that also occur in the middle matter. The ends are the same lines on
  // both sides, so the old side's are read; that also counts them.
  std::int64_t ends = 0;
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
  const std::int64_t n = ends + mid_n, m = ends + mid_m;
  const auto& ia = s.old_ids;
  const auto& ib = s.new_ids;

  std::int64_t removed = 0, inserted = 0;
  // Lines with no partner on the other side can only be changed, and frequent
  // lines amid them are set aside too; neither takes part in the search. The
  // limit of "frequent" depends on the whole text's length. Minimal sets no
  // frequent line aside (git did up to 2.49), so it counts a shortest script.
  auto keep_lines = [&](const std::vector<std::uint32_t>& ids_of, std::int64_t total, int other,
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
  };
  keep_lines(ia, n, 1, s.old_kept, removed);
  keep_lines(ib, m, 0, s.new_kept, inserted);
  ChangeSearch(s.old_kept, s.new_kept, s.diagonals).count(minimal, removed, inserted);
  return changed(removed, inserted);
}

// Histogram anchors are chosen over the whole texts: trimming the common ends
// first could pick different anchors.
LineCounts histogram_counts(std::string_view old_text, std::string_view new_text, Scratch& s) {
  split_lines(old_text, s.whole_old_lines);
  split_lines(new_text, s.whole_new_lines);
  const auto& a = s.whole_old_lines;
  const auto& b = s.whole_new_lines;
  LineNumbering ids(a.size() + b.size());
  std::vector<std::uint32_t> ia, ib;
  ia.reserve(a.size());
  ib.reserve(b.size());
  for (auto line : a) ia.push_back(ids.id_of(line));
  for (auto line : b) ib.push_back(ids.id_of(line));
  // Lines [begin, end) of a text as a text of their own: from the first one's
  // start to where the next line (or the text) starts, line ends included.
  auto part = [](std::string_view text, const std::vector<std::string_view>& lines, std::size_t begin,
                 std::size_t end) {
    const std::size_t from = static_cast<std::size_t>(lines[begin].data() - text.data());
    const std::size_t to = end < lines.size() ? static_cast<std::size_t>(lines[end].data() - text.data()) : text.size();
    return text.substr(from, to - from);
  };
  return HistogramCounter(ia, ib, ids.size())
      .run([&](std::size_t a_begin, std::size_t a_end, std::size_t b_begin, std::size_t b_end) {
        return myers_counts(part(old_text, a, a_begin, a_end), part(new_text, b, b_begin, b_end), false, s);
      });
}

}  // namespace

LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text, LineAlgorithm algorithm) {
  thread_local Scratch scratch;
  LineCounts counts;
  if (algorithm != LineAlgorithm::Histogram) {
    counts = myers_counts(old_text, new_text, algorithm == LineAlgorithm::Minimal, scratch);
  } else {
    counts = histogram_counts(old_text, new_text, scratch);
  }
  scratch.release_if_large();
  return counts;
}

}  // namespace lorvo::git
