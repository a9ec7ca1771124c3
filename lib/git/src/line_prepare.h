#pragma once
// The steps before the search for changed lines (myers.h), kept apart from it
// as git keeps its xprepare.c apart from xdiffi.c: the lines both texts share
// at their ends trimmed, the lines between numbered and counted, and the lines
// that cannot or need not match set aside.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "line_scratch.h"

namespace lorvo::git::detail {

// About twice the square root: 2 to the power of the number of base-4 digits
// of n. git computes the limit of a frequent line and the cost at which its
// search gives up so, and the counts depend on them exactly.
inline std::int64_t rough_sqrt(std::int64_t n) {
  std::int64_t r = 1;
  for (; n > 0; n >>= 2) r <<= 1;
  return r;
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

// Moves each side's middle past the lines both texts share from the start and
// from the end.
void trim_ends(Side& a, Side& b);

// The lines of a text, a last one without a line feed included.
std::int64_t line_count(std::string_view text);

// Numbers the lines of the middles into `s.old_ids` and `s.new_ids` and counts
// where each occurs; `ends` gets how many lines the sides share at their ends.
// Answers false when no line of the new middle is also in the old one.
bool prepare(std::string_view old_text, const Side& a, std::string_view middle_a, std::string_view middle_b,
             Scratch& s, std::int64_t& ends);

// Answers in `kept` the lines of one side (`ids_of`, of a text of `total`
// lines) that take part in the search, and adds the others to `dropped`.
// `other` is the other side's index in the occurrence counts.
void set_aside(const std::vector<std::uint32_t>& ids_of, std::int64_t total, int other, bool minimal, Scratch& s,
               std::vector<std::uint32_t>& kept, std::int64_t& dropped);

}  // namespace lorvo::git::detail
