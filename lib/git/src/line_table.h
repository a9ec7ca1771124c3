#pragma once
// Lines as the line counts see them: split at line feeds, numbered by a flat
// table of distinct lines, and a bit filter of the lines of a text's middle.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "lorvo/git/open_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvo::git::detail {

// The eight bytes at p, as the processor holds them.
inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The last n (1 to 7) bytes of a line of `size` bytes, zero-extended as a
// copy into a zeroed word gives them. Such a copy went byte by byte, and the
// word's load then waited for the bytes' stores: about a third of the time the
// numbering took itself.
inline std::uint64_t tail_word(const char* p, std::size_t n, std::size_t size) {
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
  // Eight bytes a slot: the hash's high half tells most different lines apart
  // without reading them; the low half chose the slot.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id_plus_one;  // 0: empty
  };
  struct Rule {
    static constexpr Slot kEmpty{0, 0};
    static bool empty(const Slot& slot) { return slot.id_plus_one == 0; }
  };
  static std::uint32_t tag(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  // Whether a slot holds `line`, whose hash is `h`.
  auto is(std::string_view line, std::uint64_t h) const {
    return [this, line, t = tag(h)](const Slot& slot) {
      return slot.tag == t && lines_[slot.id_plus_one - 1] == line;
    };
  }

 public:
  LineNumbering() = default;
  explicit LineNumbering(std::size_t expected) { reset(expected); }

  // Empties the table for about `expected` lines, keeping its memory.
  void reset(std::size_t expected) {
    slots_.reset(std::max<std::size_t>(expected * 2, 64));
    lines_.clear();
    lines_.reserve(expected);
  }

  std::uint32_t id_of(std::string_view line) { return id_of(line, hash(line)); }
  // The same, with the line's hash computed beforehand.
  std::uint32_t id_of(std::string_view line, std::uint64_t h) {
    auto number = [&] {
      lines_.push_back(line);
      return Slot{tag(h), static_cast<std::uint32_t>(lines_.size())};
    };
    auto hash_of = [this](const Slot& held) { return hash(lines_[held.id_plus_one - 1]); };
    const Slot* slot = slots_.insert(h, is(line, h), number, hash_of).slot;
    return slot->id_plus_one - 1;
  }
  // Asks for the slot a hash starts at ahead of its use.
  void prefetch(std::uint64_t h) const { slots_.prefetch(h); }
  // The id of a line already numbered, or kAbsent.
  static constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);
  std::uint32_t find(std::string_view line) const {
    const std::uint64_t h = hash(line);
    const Slot* slot = slots_.find(h, is(line, h));
    return slot ? slot->id_plus_one - 1 : kAbsent;
  }
  std::size_t size() const { return lines_.size(); }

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
  OpenTable<Slot, Rule> slots_;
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

inline void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  for_each_line(text.data(), text.size(), [&](std::string_view line) { lines.push_back(line); });
}

}  // namespace lorvo::git::detail
