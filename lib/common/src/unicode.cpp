#include "lorvo/unicode.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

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

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  bool ok = true;
  while (i < bytes.size()) {
    next_code_point(bytes, i, ok);
    if (!ok) return false;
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
  while (i < text.size()) { next_code_point(text, i, ok); ++n; }
  return n;
}

namespace {

// ICU takes lengths as 32-bit counts, so very long texts go through in pieces cut at
// character starts.
constexpr std::size_t kCaseChunk = std::size_t{1} << 28;

template <bool lower>
std::string map_case(std::string_view text) {
  bool ascii = true;
  for (char ch : text) if (static_cast<unsigned char>(ch) >= 0x80) { ascii = false; break; }
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (lower && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (!lower && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
  }
  std::string out;
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kCaseChunk);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(cut)));
    if (lower) u.toLower(icu::Locale::getRoot());
    else u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(out);
    text.remove_prefix(cut);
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
