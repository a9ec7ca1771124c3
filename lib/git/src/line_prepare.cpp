#include "line_prepare.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace lorvo::git::detail {

namespace {

constexpr std::int64_t kFrequentLineCap = 1024;  // a line this frequent is always "frequent"
constexpr std::int64_t kNeighbourWindow = 100;   // lines looked at on each side of a frequent one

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

}  // namespace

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

}  // namespace lorvo::git::detail
