#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/float_text.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"
#include "lorvo/unicode.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offset `count` characters after byte `from` of valid UTF-8, or the text's
// end when it has fewer.
std::size_t skip_chars(std::string_view text, std::size_t from, std::uint64_t count) {
  for (; count > 0 && from < text.size(); --count) {
    ++from;
    while (from < text.size() && is_continuation(text[from])) ++from;
  }
  return from;
}

// The byte offset where the last `count` characters of valid UTF-8 start, or 0 when
// the text has fewer.
std::size_t last_chars_start(std::string_view text, std::uint64_t count) {
  std::size_t at = text.size();
  for (; count > 0 && at > 0; --count) {
    --at;
    while (at > 0 && is_continuation(text[at])) --at;
  }
  return at;
}

// Text values are valid UTF-8 everywhere else in the program; a text that is not is
// read here with one U+FFFD for each maximal invalid sequence, so that character positions are well defined
// and no result carries a broken sequence. Valid text is used in place, without a copy.
class ValidText {
 public:
  explicit ValidText(const std::string& text) : view_(text) {
    if (!unicode::is_valid_utf8(text)) {
      repaired_ = unicode::to_valid_utf8(text);
      view_ = repaired_;
    }
  }
  ValidText(const ValidText&) = delete;
  ValidText& operator=(const ValidText&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string repaired_;
  std::string_view view_;
};

// Case mapping may grow or shrink a text up to threefold, character by character, so
// the size is known only once mapped.
ValuePtr mapped_case(std::string mapped) {
  if (!ResultSize().add(mapped.size()).fits()) return make_null();
  return make_text(std::move(mapped));
}

ValuePtr fn_lower(ValueList& args) {
  const auto* t = text_arg(args, 0);
  return t ? mapped_case(unicode::to_lower(*t)) : make_null();
}

ValuePtr fn_upper(ValueList& args) {
  const auto* t = text_arg(args, 0);
  return t ? mapped_case(unicode::to_upper(*t)) : make_null();
}

// Reversed byte by byte, then each character's bytes put back in order: no wider copy
// of the text is needed than the result itself.
ValuePtr fn_reverse(ValueList& args) {
  const auto* t = text_arg(args, 0);
  if (!t) return make_null();
  const ValidText valid(*t);
  std::string out(valid.view().rbegin(), valid.view().rend());
  for (std::size_t i = 0; i < out.size();) {
    std::size_t end = i;
    while (end < out.size() && is_continuation(out[end])) ++end;
    // out[i, end] is one character written backwards, its lead byte last.
    if (end < out.size()) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                                       out.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    i = end + 1;
  }
  return make_text(std::move(out));
}

ValuePtr repeat(std::string_view unit, std::int64_t count) {
  if (count <= 0 || unit.empty()) return make_text("");
  if (!ResultSize().add(static_cast<std::uint64_t>(count), unit.size()).fits()) return make_null();
  // Made at its final size at once, then filled by doubling the copied prefix, so a
  // long result costs a few large copies rather than one append per copy.
  const std::size_t total = unit.size() * static_cast<std::size_t>(count);
  std::string out(total, '\0');
  std::memcpy(out.data(), unit.data(), unit.size());
  for (std::size_t filled = unit.size(); filled < total;) {
    const std::size_t chunk = std::min(filled, total - filled);
    std::memcpy(out.data() + filled, out.data(), chunk);
    filled += chunk;
  }
  return make_text(std::move(out));
}

ValuePtr fn_replicate(ValueList& args) {
  const auto* t = text_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!t || !n) return make_null();
  const ValidText text(*t);
  return repeat(text.view(), *n);
}

ValuePtr fn_space(ValueList& args) {
  const auto n = int_arg(args, 0);
  return n ? repeat(" ", *n) : make_null();
}

enum class TrimSide { Both, Start, End };

template <TrimSide side>
ValuePtr fn_trim(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  if (!arg) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  std::size_t first = 0, last = t.size();
  if (side != TrimSide::End) {
    while (first < last) {
      std::size_t next = first;
      if (!unicode::is_white_space(unicode::decode_next(t, next))) break;
      first = next;
    }
  }
  if (side != TrimSide::Start) {
    while (last > first) {
      const std::size_t start = last_chars_start(t.substr(0, last), 1);
      std::size_t next = start;
      if (!unicode::is_white_space(unicode::decode_next(t, next))) break;
      last = start;
    }
  }
  return make_text(std::string(t.substr(first, last - first)));
}

// Characters; a broken sequence counts as the one U+FFFD it reads as.
ValuePtr fn_len(ValueList& args) {
  const auto* t = text_arg(args, 0);
  return t ? make_int(static_cast<std::int64_t>(unicode::count_chars(*t))) : make_null();
}

ValuePtr fn_datalength(ValueList& args) {
  const auto* t = text_arg(args, 0);
  return t ? make_int(static_cast<std::int64_t>(t->size())) : make_null();
}

ValuePtr fn_ascii(ValueList& args) {
  const auto* t = text_arg(args, 0);
  if (!t) return make_null();
  if (t->empty()) return make_int(0);
  const auto chars = unicode::decode_utf8(std::string_view(*t).substr(0, std::min<std::size_t>(4, t->size())));
  return make_int(static_cast<std::int64_t>(chars.front()));
}

// The same answer as ascii, registered as a function of its own.
ValuePtr fn_unicode(ValueList& args) { return fn_ascii(args); }

ValuePtr fn_char(ValueList& args) {
  const auto n = int_arg(args, 0);
  if (!n) return make_null();
  const auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n));
  if (c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF)) {
    std::string out;
    unicode::append_utf8(out, static_cast<char32_t>(c));
    return make_text(std::move(out));
  }
  return make_text("");
}

ValuePtr fn_bin(ValueList& args) {
  const auto n = int_arg(args, 0);
  if (!n) return make_null();
  auto u = static_cast<std::uint64_t>(*n);
  char buf[65];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u, 2);
  return make_text(std::string(buf, end));
}

ValuePtr fn_to_hex(ValueList& args) {
  const auto n = int_arg(args, 0);
  if (!n) return make_null();
  char buf[17];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(*n), 16);
  return make_text("0x" + std::string(buf, end));
}

// A negative count takes the whole text.
ValuePtr fn_left(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!arg || !n) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (*n < 0) return make_text(std::string(t));
  return make_text(std::string(t.substr(0, skip_chars(t, 0, static_cast<std::uint64_t>(*n)))));
}

ValuePtr fn_right(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!arg || !n) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (*n < 0) return make_text(std::string(t));
  return make_text(std::string(t.substr(last_chars_start(t, static_cast<std::uint64_t>(*n)))));
}

// Lower-cases one character at a time and remembers where each character's lower
// form starts, so matches found in the lower-cased text map back to whole characters
// of the original even when lower-casing changes byte lengths. The text must be valid
// UTF-8: the original offsets are those of the re-encoded characters.
struct LoweredText {
  std::string lowered;
  std::vector<std::size_t> lowered_starts;   // per character, plus the end
  std::vector<std::size_t> original_starts;  // per character, plus the end
};

LoweredText lower_by_character(std::string_view text) {
  LoweredText out;
  const std::size_t chars = unicode::count_chars(text);
  out.lowered_starts.reserve(chars + 1);
  out.original_starts.reserve(chars + 1);
  out.lowered.reserve(text.size());
  std::string one;
  for (std::size_t i = 0; i < text.size();) {
    out.lowered_starts.push_back(out.lowered.size());
    out.original_starts.push_back(i);
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // most text is ASCII: no case-mapping call per character
      out.lowered.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte));
      ++i;
      continue;
    }
    const std::size_t start = i;
    unicode::decode_next(text, i);
    out.lowered += unicode::to_lower(text.substr(start, i - start));
  }
  out.lowered_starts.push_back(out.lowered.size());
  out.original_starts.push_back(text.size());
  return out;
}

// The first occurrence of `pattern` (lowered, not empty) in the lowered text at or
// after character `c`, as a character range [first, end). An occurrence counts only
// when it starts and ends on character boundaries of the lowered text; otherwise the
// search goes on from the next character.
std::optional<std::pair<std::size_t, std::size_t>> next_occurrence(const LoweredText& source, std::string_view pattern,
                                                                   std::size_t c) {
  const auto& starts = source.lowered_starts;
  const std::size_t chars = starts.size() - 1;
  while (c < chars) {
    const auto at = source.lowered.find(pattern, starts[c]);
    if (at == std::string::npos) return std::nullopt;
    // The walks stop at the last entry, the lowered text's length, which bounds both.
    std::size_t first = c;
    while (starts[first] < at) ++first;
    if (starts[first] != at) {
      c = first;
      continue;
    }
    const std::size_t end_byte = at + pattern.size();
    std::size_t end = first;
    while (starts[end] < end_byte) ++end;
    if (starts[end] != end_byte) {
      c = first + 1;
      continue;
    }
    return std::pair{first, end};
  }
  return std::nullopt;
}

// The character position (from 1) of the first occurrence, ignoring case.
ValuePtr fn_charindex(ValueList& args) {
  const auto* needle = text_arg(args, 0);
  const auto* haystack = text_arg(args, 1);
  if (!needle || !haystack) return make_null();
  const ValidText valid_needle(*needle);
  const ValidText valid_haystack(*haystack);
  const auto pattern = lower_by_character(valid_needle.view()).lowered;
  if (pattern.empty()) return make_int(1);
  const auto found = next_occurrence(lower_by_character(valid_haystack.view()), pattern, 0);
  return make_int(found ? static_cast<std::int64_t>(found->first) + 1 : 0);
}

ValuePtr fn_replace(ValueList& args) {
  const auto* text_value = text_arg(args, 0);
  const auto* old_value = text_arg(args, 1);
  const auto* replacement = text_arg(args, 2);
  if (!text_value || !old_value || !replacement) return make_null();
  const ValidText valid_text(*text_value);
  const ValidText valid_old(*old_value);
  const ValidText valid_new(*replacement);
  const std::string_view text = valid_text.view();
  const std::string_view new_text = valid_new.view();
  const auto source = lower_by_character(text);
  const auto pattern = lower_by_character(valid_old.view()).lowered;
  const std::size_t chars = source.lowered_starts.size() - 1;

  // The occurrences as character ranges [first, end), left to right, not overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  if (pattern.empty()) {
    found.reserve(chars + 1);
    for (std::size_t c = 0; c <= chars; ++c) found.emplace_back(c, c);
  } else {
    for (auto next = next_occurrence(source, pattern, 0); next; next = next_occurrence(source, pattern, next->second)) {
      found.push_back(*next);
    }
  }

  // Every occurrence may add the whole replacement, so the size is known before anything
  // is copied; a result past the limit is refused instead of allocated.
  const auto& original = source.original_starts;
  std::uint64_t removed = 0;
  for (const auto& [first, end] : found) removed += original[end] - original[first];
  const std::uint64_t kept = text.size() - removed;
  if (!ResultSize().add(kept).add(found.size(), new_text.size()).fits()) return make_null();
  std::string out;
  out.reserve(kept + found.size() * new_text.size());
  std::size_t copied = 0;  // byte of the text up to which everything is written
  for (const auto& [first, end] : found) {
    out.append(text.substr(copied, original[first] - copied));
    out.append(new_text);
    copied = original[end];
  }
  out.append(text.substr(copied));
  return make_text(std::move(out));
}

// Characters from max(start, 1) through start + length - 1, clipped to the text; the
// sum is taken in 128 bits so no start or length wraps around.
ValuePtr fn_substring(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto start = int_arg(args, 1);
  const auto length = int_arg(args, 2);
  if (!arg || !start || !length) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (*length < 0) return make_text("");
  const __int128 first = std::max<std::int64_t>(*start, 1);
  const __int128 end = static_cast<__int128>(*start) + *length;  // one past the last character
  if (end <= first) return make_text("");
  // Both counts are below 2^64: first is at most 2^63 - 1, and end - first at most 2^64 - 2.
  const std::size_t from = skip_chars(t, 0, static_cast<std::uint64_t>(first - 1));
  const std::size_t to = skip_chars(t, from, static_cast<std::uint64_t>(end - first));
  return make_text(std::string(t.substr(from, to - from)));
}

ValuePtr fn_stuff(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto start = int_arg(args, 1);
  const auto length = int_arg(args, 2);
  const auto* insertion = text_arg(args, 3);
  if (!arg || !start || !length || !insertion) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (t.empty() || *start < 1 || *length < 0) return make_text(std::string(t));
  const auto from_char = static_cast<std::uint64_t>(*start) - 1;
  const std::size_t from = skip_chars(t, 0, from_char);
  // A start one past the last character appends; further past, the text stays as it is.
  if (from == t.size() && unicode::count_chars(t) < from_char) return make_text(std::string(t));
  const std::size_t to = skip_chars(t, from, static_cast<std::uint64_t>(*length));
  const ValidText inserted(*insertion);
  if (!ResultSize().add(from).add(inserted.view().size()).add(t.size() - to).fits()) return make_null();
  std::string out;
  out.reserve(from + inserted.view().size() + (t.size() - to));
  out.append(t.substr(0, from));
  out.append(inserted.view());
  out.append(t.substr(to));
  return make_text(std::move(out));
}

ValuePtr fn_translate(ValueList& args) {
  const auto* t = text_arg(args, 0);
  const auto* from = text_arg(args, 1);
  const auto* to = text_arg(args, 2);
  if (!t || !from || !to) return make_null();
  const auto from_chars = unicode::decode_utf8(*from);
  const auto to_chars = unicode::decode_utf8(*to);
  if (from_chars.size() != to_chars.size()) return make_text("");
  auto chars = unicode::decode_utf8(*t);
  for (std::size_t p = 0; p < from_chars.size(); ++p) {
    std::replace(chars.begin(), chars.end(), from_chars[p], to_chars[p]);
  }
  // A character may be replaced by one of a longer encoding.
  ResultSize size;
  for (char32_t c : chars) size.add(c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
  if (!size.fits()) return make_null();
  return make_text(unicode::encode_utf8(chars));
}

char soundex_digit(char upper) {
  switch (upper) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    default: return 0;
  }
}

ValuePtr fn_soundex(ValueList& args) {
  const auto* t = text_arg(args, 0);
  if (!t) return make_null();
  if (t->empty()) return make_text("");
  const auto chars = unicode::decode_utf8(*t);
  std::string code;
  unicode::append_utf8(code, chars.front());
  // The first character as written and three digits, whatever the first one's length.
  const std::size_t digits_from = code.size();
  constexpr std::size_t kDigits = 3;
  for (std::size_t i = 1; i < chars.size() && code.size() - digits_from < kDigits; ++i) {
    char32_t c = chars[i];
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c >= U'A' && c <= U'Z') {
      const char d = soundex_digit(static_cast<char>(c));
      if (!d) continue;
      code.push_back(d);
    } else {
      code.push_back('0');
    }
  }
  code.append(kDigits - (code.size() - digits_from), '0');
  return make_text(std::move(code));
}

// Null arguments are left out, with no separator for them.
ValuePtr fn_concat(ValueList& args) {
  TextParts parts;
  for (const auto& v : args) {
    if (v && !v->is(core::ValueKind::Null)) parts.add(v.get());
  }
  return parts.join_value();
}

ValuePtr fn_concat_ws(ValueList& args) {
  const auto* separator = text_arg(args, 0);
  if (!separator) return make_null();
  TextParts parts;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] && !args[i]->is(core::ValueKind::Null)) parts.add(args[i].get());
  }
  return parts.join_value(*separator);
}

ValuePtr fn_strcmp(ValueList& args) {
  const auto* a = text_arg(args, 0);
  const auto* b = text_arg(args, 1);
  int order;
  if (!a && !b) order = 0;
  else if (!a) order = -1;
  else if (!b) order = 1;
  else order = a->compare(*b);  // byte order of the UTF-8 forms
  return make_int(order < 0 ? 1 : (order == 0 ? 2 : 0));
}

ValuePtr fn_quotename(ValueList& args) {
  const auto* t = text_arg(args, 0);
  if (!t) return make_null();
  std::string open = "[", close = "]";
  if (args.size() > 1) {
    const auto* q = text_arg(args, 1);
    if (!q) return make_null();
    const auto chars = unicode::decode_utf8(*q);
    if (chars.size() == 1) {
      open = close = unicode::encode_utf8(chars);
    } else if (chars.size() == 2) {
      open = unicode::encode_utf8(chars.substr(0, 1));
      close = unicode::encode_utf8(chars.substr(1, 1));
    } else {
      return make_null();
    }
  }
  const ValidText quoted(*t);
  if (!ResultSize().add(open.size()).add(quoted.view().size()).add(close.size()).fits()) return make_null();
  std::string out = std::move(open);
  out += quoted.view();
  out += close;
  return make_text(std::move(out));
}

std::string fixed_decimals(double x, int decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Enough room for the integer digits of any double plus the decimals.
  std::string buf(static_cast<std::size_t>(decimals) + 400, '\0');
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  return buf;
}

ValuePtr fn_str(ValueList& args) {
  const auto* number = argument(args, 0);
  if (!number) return make_null();
  constexpr std::int64_t kMaxAmount = 65535;
  std::int64_t length = 10, decimals = 0;
  if (args.size() > 1) {
    const auto l = int_arg(args, 1);
    if (!l) return make_null();
    length = std::clamp<std::int64_t>(*l, 0, kMaxAmount);
  }
  if (args.size() > 2) {
    const auto d = int_arg(args, 2);
    if (!d) return make_null();
    decimals = std::clamp<std::int64_t>(*d, 0, kMaxAmount);
  }
  std::string text;
  if (const auto i = int_arg(args, 0)) text = std::to_string(*i);
  else if (const auto f = float_arg(args, 0)) text = fixed_decimals(*f, static_cast<int>(decimals));
  else return make_null();
  if (length < 1) return make_text(std::move(text));
  const auto len = static_cast<std::size_t>(length);
  if (len < text.size()) return make_text(text.substr(0, len));
  text.append(len - text.size(), ' ');
  return make_text(std::move(text));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_text_functions(ScalarRegistrar& r) {
  using namespace ast;
  auto text = [] { return make_text_type(); };
  auto integer = [] { return make_int_type(); };
  r.add("bin", fn_bin, sig(make_type_list(integer()), text()),
        "The binary digits of the integer; a negative one is written as its 64-bit two's complement. Null for Null.");
  r.add("lower", fn_lower, sig(make_type_list(text()), text()),
        "The text in lower case, by Unicode rules. Null for Null.");
  r.add("upper", fn_upper, sig(make_type_list(text()), text()),
        "The text in upper case, by Unicode rules. Null for Null.");
  r.add("reverse", fn_reverse, sig(make_type_list(text()), text()),
        "The text's characters in reverse order. Null for Null.");
  r.add("replicate", fn_replicate, sig(make_type_list(text(), integer()), text()),
        "Of (text, n): the text repeated n times; `''` for n of 0 or less. Null for a Null argument or a result over "
        "1 GiB.");
  r.add("space", fn_space, sig(make_type_list(integer()), text()),
        "A text of n spaces; `''` for n of 0 or less. Null for Null or a result over 1 GiB.");
  r.add("trim", fn_trim<TrimSide::Both>, sig(make_type_list(text()), text()),
        "The text without the white space at its start and end (Unicode white space). Null for Null.");
  r.add("ltrim", fn_trim<TrimSide::Start>, sig(make_type_list(text()), text()),
        "The text without the white space at its start (Unicode white space). Null for Null.");
  r.add("rtrim", fn_trim<TrimSide::End>, sig(make_type_list(text()), text()),
        "The text without the white space at its end (Unicode white space). Null for Null.");
  r.add("len", fn_len, sig(make_type_list(text()), integer()),
        "The number of characters (code points) in the text: `len('ç')` is 1; `datalength` counts bytes. Null for "
        "Null.");
  r.add("ascii", fn_ascii, sig(make_type_list(text()), integer()),
        "The code point of the text's first character; 0 for `''`. Null for Null.");
  r.add("left", fn_left, sig(make_type_list(text(), integer()), text()),
        "Of (text, n): the first n characters of the text, all of them when it has fewer; the whole text for a "
        "negative n. Null for a Null argument.");
  r.add("datalength", fn_datalength, sig(make_type_list(text()), integer()),
        "The length of the text in bytes of its UTF-8 form: `datalength('ç')` is 2, where `len` counts 1 character. "
        "Null for Null.");
  r.add("char", fn_char, sig(make_type_list(integer()), text()),
        "The character with the code point given by the number's low 32 bits; `''` for a surrogate or a code point "
        "above 0x10FFFF. Null for Null.");
  r.add("nchar", fn_char, sig(make_type_list(integer()), text()),
        "The character with the code point given by the number's low 32 bits, as `char`; `''` for a surrogate or a "
        "code point above 0x10FFFF. Null for Null.");
  r.add("charindex", fn_charindex, sig(make_type_list(text(), text()), integer()),
        "The character position (from 1) of the first occurrence of the first text in the second, ignoring case: "
        "`charindex('b', 'éb')` is 2; 0 when there is none, 1 for `''`. Null for a Null argument.");
  r.add("replace", fn_replace, sig(make_type_list(text(), text(), text()), text()),
        "The text with every occurrence of the second text, ignoring case, replaced by the third; an empty second "
        "text puts the third between all characters and at both ends. Null for a Null argument or a result over 1 "
        "GiB.");
  r.add("substring", fn_substring, sig(make_type_list(text(), integer(), integer()), text()),
        "Of (text, start, length): the characters from position max(start, 1) through start + length - 1, counted "
        "from 1 and clipped to the text: `substring('Git 2.43', 5, 10)` is `2.43` and `substring('abc', 0, 2)` is "
        "`a`; `''` for a negative length. Null for a Null argument.");
  r.add("stuff", fn_stuff, sig(make_type_list(text(), integer(), integer(), text()), text()),
        "Of (text, start, length, insert): the text with the length characters from character start (from 1) "
        "replaced by insert, deleting up to the text's end when fewer are left; a start one past the last character "
        "appends. The text unchanged when it is empty, for a start below 1 or more than one past its last "
        "character, or for a negative length. Null for a Null argument or a result over 1 GiB.");
  r.add("right", fn_right, sig(make_type_list(text(), integer()), text()),
        "Of (text, n): the last n characters of the text, all of them when it has fewer: `right('aé', 1)` is `é`; "
        "the whole text for a negative n. Null for a Null argument.");
  r.add("translate", fn_translate, sig(make_type_list(text(), text(), text()), text()),
        "The text with each character of the second text replaced by the character at the same place in the third; "
        "`''` when the two differ in length. Null for a Null argument.");
  r.add("soundex", fn_soundex, sig(make_type_list(text()), text()),
        "The Soundex code: the first character as written, then digits for the Latin consonants that follow (vowels, "
        "H, W and Y add none, any other character adds a 0), cut or padded with zeros to three digits; `''` for "
        "`''`. Null for Null.");
  r.add("concat", fn_concat, sig(make_type_list(make_any_type(), make_any_type(), make_varargs_type(make_any_type())), text()),
        "The text forms of all arguments joined together, Null arguments left out: `concat('a', NULL, 'b')` is "
        "`ab`. Null for a result over 1 GiB.");
  r.add("concat_ws", fn_concat_ws,
        sig(make_type_list(text(), make_any_type(), make_any_type(), make_varargs_type(make_any_type())), text()),
        "The text forms of the arguments after the first joined with the first as separator, Null arguments left "
        "out with their separator: `concat_ws('-', 'a', NULL, 'b')` is `a-b`. Null for a Null separator or a result "
        "over 1 GiB.");
  r.add("unicode", fn_unicode, sig(make_type_list(text()), integer()),
        "The code point of the text's first character, as `ascii`; 0 for `''`. Null for Null.");
  r.add("strcmp", fn_strcmp, sig(make_type_list(text(), text()), integer()),
        "Compares the UTF-8 bytes: 1 when the first text sorts before the second, 2 when they are equal, 0 when it "
        "sorts after. Null sorts before every text, and two Nulls are equal.");
  r.add("quotename", fn_quotename, sig(make_type_list(text(), make_optional_type(text())), text()),
        "The text between brackets: `[` and `]`, or the quote character given, or the first and second character of "
        "a two-character quote. Null for a Null argument or a quote of another length.");
  r.add("str", fn_str,
        sig(make_type_list(make_variant_type(make_type_list(integer(), make_float_type())), make_optional_type(integer()),
                           make_optional_type(integer())),
            text()),
        "Of (number, length, decimals): the number as text, a Float with decimals places (default 0, rounded half to "
        "even), padded with spaces on the right or cut to length characters (default 10; below 1 keeps the text as "
        "is). Null for a Null argument.");
  r.add("to_hex", fn_to_hex, sig(make_type_list(integer()), text()),
        "The integer in hexadecimal with a `0x` prefix; a negative one is written as its 64-bit two's complement. "
        "Null for Null.");
}

}  // namespace lorvo::stdlib
