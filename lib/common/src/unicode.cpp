#include "lorvo/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

namespace lorvo::unicode {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at i. Bad input reads as one U+FFFD per maximal subpart: the
// longest run of bytes that starts some well-formed sequence but does not finish it is
// consumed at once (a cut three-byte character is one replacement, not two), and a
// byte that can start nothing is consumed alone.
char32_t next_code_point(std::string_view s, std::size_t& i, bool& ok) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  ok = true;
  if (b0 < 0x80) { ++i; return b0; }
  int len = 0;
  char32_t cp = 0;
  // The second byte's range rules out overlongs (E0, F0), surrogates (ED) and values past
  // U+10FFFF (F4) up front, so a bad sequence is found at its first impossible byte.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    else if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    else if (b0 == 0xF4) high = 0x8F;
  } else { ok = false; ++i; return kReplacement; }
  for (int k = 1; k < len; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    const auto b = at < s.size() ? static_cast<unsigned char>(s[at]) : 0;
    if (b < low || b > high) { ok = false; i = at; return kReplacement; }
    cp = (cp << 6) | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// The first byte at or after `i` that is not ASCII, or the end; eight bytes at a time,
// since most text is ASCII.
std::size_t ascii_run_end(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The length of the well-formed sequence that starts at byte `i` (1 for ASCII), or 0
// when the bytes there are no character. The ranges are those of next_code_point.
[[gnu::always_inline]] inline std::size_t valid_sequence_length(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto continues = [&](std::size_t at, unsigned char low, unsigned char high) {
    return at < n && s[at] >= low && s[at] <= high;
  };
  const unsigned char b = s[i];
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return continues(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;
    return continues(i + 1, low, high) && continues(i + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
    return continues(i + 1, low, high) && continues(i + 2, 0x80, 0xBF) && continues(i + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}
}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool ok = true;
  while (i < text.size()) out.push_back(next_code_point(text, i, ok));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The same verdict as decoding with next_code_point, in a loop of its own: validity is
// asked of every text a function reads.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      i = ascii_run_end(bytes, i);
      continue;
    }
    const std::size_t length = valid_sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode_utf8(decode_utf8(bytes));
}

std::size_t count_chars(std::string_view text) {
  std::size_t i = 0, n = 0;
  bool ok = true;
  while (i < text.size()) {
    const std::size_t ascii_end = ascii_run_end(text, i);
    n += ascii_end - i;
    i = ascii_end;
    if (i == text.size()) break;
    next_code_point(text, i, ok);
    ++n;
  }
  return n;
}

namespace {

// Case mapping runs at memory speed over ASCII and hands the rest to ICU, piece by
// piece, so the answer is the full Unicode mapping of the whole text. That holds
// because the root locale maps every character on its own, with one exception: a
// capital sigma lowers to the final form or not by the cased letters around it,
// which may lie outside the piece. Sigmas are therefore decided here, over the whole
// text, by the rule ICU applies, and never handed to ICU.

// ASCII runs shorter than this stay inside the piece around them: a call per word
// of accented text would cost more than it saves.
constexpr std::size_t kShortAsciiRun = 32;
// The most bytes handed to ICU at once; output up to three times as long fits the
// scratch buffer.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

constexpr std::string_view kCapitalSigma = "\xCE\xA3";
constexpr std::string_view kSmallSigma = "\xCF\x83";
constexpr std::string_view kFinalSigma = "\xCF\x82";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

template <bool lower>
void append_ascii_mapped(std::string& out, std::string_view run) {
  const std::size_t at = out.size();
  out.resize(at + run.size());
  char* dest = out.data() + at;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const char ch = run[k];
    if (lower) dest[k] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
    else dest[k] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - ('a' - 'A')) : ch;
  }
}

// ICU's case mapping fails only when it cannot allocate, which is then reported like
// any other allocation failure rather than as an empty or shortened text.
[[noreturn]] void case_mapping_failed() { throw std::bad_alloc(); }

UCaseMap* root_case_map() {
  struct Owner {
    UCaseMap* map = nullptr;
    ~Owner() { ucasemap_close(map); }
  };
  thread_local Owner owner;
  if (owner.map == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    owner.map = ucasemap_open("root", 0, &status);
    if (U_FAILURE(status) || owner.map == nullptr) {
      ucasemap_close(owner.map);
      owner.map = nullptr;
      case_mapping_failed();
    }
  }
  return owner.map;
}

// Maps a piece with no capital sigma when lowering through ICU; a piece that is not
// valid UTF-8 is mapped as its repaired form, as ICU would read the whole text.
template <bool lower>
void append_icu_mapped(std::string& out, std::string_view piece, bool valid) {
  if (piece.empty()) return;
  if (!valid && !is_valid_utf8(piece)) {
    append_icu_mapped<lower>(out, to_valid_utf8(piece), true);
    return;
  }
  thread_local std::string scratch;
  // No character's full mapping is more than three times as long as the character.
  const std::size_t capacity = piece.size() * 3 + 16;
  if (scratch.size() < capacity) scratch.resize(capacity);
  UErrorCode status = U_ZERO_ERROR;
  const auto map = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
  const int32_t written = map(root_case_map(), scratch.data(), static_cast<int32_t>(scratch.size()), piece.data(),
                              static_cast<int32_t>(piece.size()), &status);
  if (U_FAILURE(status) || written < 0 || static_cast<std::size_t>(written) > scratch.size()) case_mapping_failed();
  out.append(scratch.data(), static_cast<std::size_t>(written));
}

bool is_case_ignorable(char32_t c) {
  if (c < 0x80) return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

// Whether the first character that is not case-ignorable, going forward from byte
// `at` (or backward from it), is a cased letter. Each search stops at the latest at
// the next sigma, which is cased, so all searches together read the text about twice.
bool cased_letter_after(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char32_t c = decode_next(text, at);
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

bool cased_letter_before(std::string_view text, std::size_t at) {
  while (at > 0) {
    std::size_t start = at - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    std::size_t next = start;
    const char32_t c = decode_next(text, next);
    // Bytes that do not end as one character right before `at` end in a broken
    // sequence, a U+FFFD, which is neither cased nor case-ignorable.
    if (next != at) return false;
    if (!is_case_ignorable(c)) return is_cased(c);
    at = start;
  }
  return false;
}

// Maps text[from, to) through ICU, deciding each capital sigma against the whole text
// when lowering. The piece starts and ends on characters, so reading a broken piece
// on its own reads it as the whole text does.
template <bool lower>
void append_piece_mapped(std::string& out, std::string_view text, std::size_t from, std::size_t to, bool valid) {
  if (lower) {
    const std::string_view searched = text.substr(0, to);
    for (std::size_t sigma = searched.find(kCapitalSigma, from); sigma != std::string_view::npos;
         sigma = searched.find(kCapitalSigma, from)) {
      append_icu_mapped<lower>(out, text.substr(from, sigma - from), valid);
      const std::size_t after = sigma + kCapitalSigma.size();
      const bool final_form = !cased_letter_after(text, after) && cased_letter_before(text, sigma);
      out += final_form ? kFinalSigma : kSmallSigma;
      from = after;
    }
  }
  append_icu_mapped<lower>(out, text.substr(from, to - from), valid);
}

template <bool lower>
std::string map_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ascii_end = ascii_run_end(text, i);
    append_ascii_mapped<lower>(out, text.substr(i, ascii_end - i));
    if (ascii_end == text.size()) break;
    // A piece for ICU: up to a long ASCII run, or about kPieceBytes, ending before a
    // character. Its characters are checked on the way.
    std::size_t end = ascii_end;
    bool valid = true;
    const std::size_t limit = std::min(text.size(), ascii_end + kPieceBytes);
    while (end < limit) {
      if (static_cast<unsigned char>(text[end]) >= 0x80) {
        const std::size_t length = valid_sequence_length(text, end);
        valid = valid && length != 0;
        end += length != 0 ? length : 1;
        continue;
      }
      std::size_t run_end = end + 1;
      while (run_end < text.size() && run_end - end < kShortAsciiRun &&
             static_cast<unsigned char>(text[run_end]) < 0x80) {
        ++run_end;
      }
      if (run_end - end >= kShortAsciiRun) break;
      end = run_end;
    }
    while (end < text.size() && is_continuation(text[end])) {
      valid = false;
      ++end;
    }
    append_piece_mapped<lower>(out, text, ascii_end, end, valid);
    i = end;
  }
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case<true>(text); }

std::string to_upper(std::string_view text) { return map_case<false>(text); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

int display_width(char32_t c) {
  if (c == 0) return 0;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  const auto cp = static_cast<UChar32>(c);
  const auto type = u_charType(cp);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  if (c == 0x200B) return 0;
  const auto ea = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
  if (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) return 2;
  return 1;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0, i = 0;
  bool ok = true;
  while (i < text.size()) width += static_cast<std::size_t>(display_width(next_code_point(text, i, ok)));
  return width;
}

char32_t decode_next(std::string_view text, std::size_t& i) {
  bool ok = true;
  return next_code_point(text, i, ok);
}

}  // namespace lorvo::unicode
