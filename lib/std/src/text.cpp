#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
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

// Byte offsets of every character start, plus the text's length at the end, so a
// character range maps to a byte range without re-decoding.
std::vector<std::size_t> char_boundaries(std::string_view text) {
  std::vector<std::size_t> bounds;
  bounds.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
  }
  bounds.push_back(text.size());
  return bounds;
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

ValuePtr fn_reverse(ValueList& args) {
  const auto* t = text_arg(args, 0);
  if (!t) return make_null();
  auto chars = unicode::decode_utf8(*t);
  std::reverse(chars.begin(), chars.end());
  return make_text(unicode::encode_utf8(chars));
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
  const auto chars = unicode::decode_utf8(t);
  const auto bounds = char_boundaries(t);
  std::size_t first = 0, last = chars.size();
  if (side != TrimSide::End) {
    while (first < last && unicode::is_white_space(chars[first])) ++first;
  }
  if (side != TrimSide::Start) {
    while (last > first && unicode::is_white_space(chars[last - 1])) --last;
  }
  return make_text(std::string(t.substr(bounds[first], bounds[last] - bounds[first])));
}

ValuePtr fn_len(ValueList& args) {
  const auto* t = text_arg(args, 0);
  return t ? make_int(static_cast<std::int64_t>(t->size())) : make_null();
}

// The same answer as len, registered as a function of its own.
ValuePtr fn_datalength(ValueList& args) { return fn_len(args); }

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

ValuePtr fn_left(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!arg || !n) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (t.empty()) return make_text("");
  if (*n > static_cast<std::int64_t>(t.size()) || *n < 0) return make_text(std::string(t));
  const auto bounds = char_boundaries(t);
  const auto chars = bounds.size() - 1;
  const auto take = std::min<std::size_t>(static_cast<std::size_t>(*n), chars);
  return make_text(std::string(t.substr(0, bounds[take])));
}

ValuePtr fn_right(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto n = int_arg(args, 1);
  if (!arg || !n) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  if (t.empty()) return make_text("");
  if (static_cast<std::uint64_t>(*n) > t.size()) return make_text(std::string(t));
  if (*n == 0) return make_text("");
  // A cut inside a character moves forward to the next character start.
  std::size_t cut = t.size() - static_cast<std::size_t>(*n);
  while (cut < t.size() && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) ++cut;
  return make_text(std::string(t.substr(cut)));
}

ValuePtr fn_charindex(ValueList& args) {
  const auto* needle = text_arg(args, 0);
  const auto* haystack = text_arg(args, 1);
  if (!needle || !haystack) return make_null();
  const auto pos = unicode::to_lower(*haystack).find(unicode::to_lower(*needle));
  return make_int(pos == std::string::npos ? 0 : static_cast<std::int64_t>(pos) + 1);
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
  std::size_t i = 0;
  const auto chars = unicode::decode_utf8(text);
  out.lowered_starts.reserve(chars.size() + 1);
  out.original_starts.reserve(chars.size() + 1);
  out.lowered.reserve(text.size());
  std::string one;
  for (char32_t c : chars) {
    out.lowered_starts.push_back(out.lowered.size());
    out.original_starts.push_back(i);
    if (c < 0x80) {  // most text is ASCII: no case-mapping call per character
      out.lowered.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c));
      ++i;
      continue;
    }
    one.clear();
    unicode::append_utf8(one, c);
    i += one.size();
    out.lowered += unicode::to_lower(one);
  }
  out.lowered_starts.push_back(out.lowered.size());
  out.original_starts.push_back(i);
  return out;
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
  const auto& starts = source.lowered_starts;
  const std::size_t chars = starts.size() - 1;

  // The occurrences as character ranges [first, end), left to right, not overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> found;
  if (pattern.empty()) {
    found.reserve(chars + 1);
    for (std::size_t c = 0; c <= chars; ++c) found.emplace_back(c, c);
  } else {
    std::size_t c = 0;
    while (c < chars) {
      const auto at = source.lowered.find(pattern, starts[c]);
      if (at == std::string::npos) break;
      // An occurrence counts only when it starts and ends on character boundaries of
      // the lowered text; otherwise the search goes on from the next character. The
      // walks stop at the last entry, the lowered text's length, which bounds both.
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
      found.emplace_back(first, end);
      c = end;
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

ValuePtr fn_substring(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto start = int_arg(args, 1);
  const auto length = int_arg(args, 2);
  if (!arg || !start || !length) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  const std::uint64_t bytes = t.size();
  const std::uint64_t from = static_cast<std::uint64_t>(*start) - 1;
  if (from > bytes) return make_text(std::string(t));
  if (*length > static_cast<std::int64_t>(bytes)) return make_text(std::string(t));
  if (*length < 0) return make_text("");
  const auto bounds = char_boundaries(t);
  const std::size_t chars = bounds.size() - 1;
  const std::size_t first = std::min<std::size_t>(from, chars);
  const std::size_t last = std::min<std::size_t>(first + static_cast<std::size_t>(*length), chars);
  return make_text(std::string(t.substr(bounds[first], bounds[last] - bounds[first])));
}

ValuePtr fn_stuff(ValueList& args) {
  const auto* arg = text_arg(args, 0);
  const auto start = int_arg(args, 1);
  const auto length = int_arg(args, 2);
  const auto* insertion = text_arg(args, 3);
  if (!arg || !start || !length || !insertion) return make_null();
  const ValidText valid(*arg);
  const std::string_view t = valid.view();
  const std::uint64_t bytes = t.size();
  const std::uint64_t from = static_cast<std::uint64_t>(*start) - 1;
  if (from > bytes || static_cast<std::uint64_t>(*length) > bytes || t.empty()) return make_text(std::string(t));
  const auto bounds = char_boundaries(t);
  const std::size_t chars = bounds.size() - 1;
  const std::size_t first = std::min<std::size_t>(from, chars);
  const std::size_t last = std::min<std::size_t>(first + static_cast<std::size_t>(*length), chars);
  const ValidText inserted(*insertion);
  if (!ResultSize().add(bounds[first]).add(inserted.view().size()).add(t.size() - bounds[last]).fits()) {
    return make_null();
  }
  std::string out;
  out.reserve(bounds[first] + inserted.view().size() + (t.size() - bounds[last]));
  out.append(t.substr(0, bounds[first]));
  out.append(inserted.view());
  out.append(t.substr(bounds[last]));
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
  // The code is complete once it holds four bytes or more after a digit, so a
  // first character of four bytes is followed by exactly one digit.
  for (std::size_t i = 1; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c >= U'A' && c <= U'Z') {
      const char d = soundex_digit(static_cast<char>(c));
      if (!d) continue;
      code.push_back(d);
    } else {
      code.push_back('0');
    }
    if (code.size() >= 4) break;
  }
  while (code.size() < 4) code.push_back('0');
  return make_text(std::move(code));
}

ValuePtr fn_concat(ValueList& args) {
  TextParts parts;
  for (const auto& v : args) parts.add(v.get());
  return parts.join_value();
}

ValuePtr fn_concat_ws(ValueList& args) {
  const auto* separator = text_arg(args, 0);
  if (!separator) return make_null();
  TextParts parts;
  for (std::size_t i = 1; i < args.size(); ++i) parts.add(args[i].get());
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
        "The length of the text in bytes of its UTF-8 form, not in characters: `len('ç')` is 2. Null for Null.");
  r.add("ascii", fn_ascii, sig(make_type_list(text()), integer()),
        "The code point of the text's first character; 0 for `''`. Null for Null.");
  r.add("left", fn_left, sig(make_type_list(text(), integer()), text()),
        "Of (text, n): the first n characters of the text; the whole text for a negative n. Null for a Null "
        "argument.");
  r.add("datalength", fn_datalength, sig(make_type_list(text()), integer()),
        "The length of the text in bytes of its UTF-8 form, as `len`. Null for Null.");
  r.add("char", fn_char, sig(make_type_list(integer()), text()),
        "The character with the code point given by the number's low 32 bits; `''` for a surrogate or a code point "
        "above 0x10FFFF. Null for Null.");
  r.add("nchar", fn_char, sig(make_type_list(integer()), text()),
        "The character with the code point given by the number's low 32 bits, as `char`; `''` for a surrogate or a "
        "code point above 0x10FFFF. Null for Null.");
  r.add("charindex", fn_charindex, sig(make_type_list(text(), text()), integer()),
        "The byte position (from 1) of the first occurrence of the first text in the second, ignoring case; 0 when "
        "there is none, 1 for `''`. Null for a Null argument.");
  r.add("replace", fn_replace, sig(make_type_list(text(), text(), text()), text()),
        "The text with every occurrence of the second text, ignoring case, replaced by the third; an empty second "
        "text puts the third between all characters and at both ends. Null for a Null argument or a result over 1 "
        "GiB.");
  r.add("substring", fn_substring, sig(make_type_list(text(), integer(), integer()), text()),
        "Of (text, start, length): the length characters from character start (counted from 1); the whole text for a "
        "start below 1 or more than one past the text's byte length, or a length above that byte length, and `''` "
        "for a negative length. Null for a Null argument.");
  r.add("stuff", fn_stuff, sig(make_type_list(text(), integer(), integer(), text()), text()),
        "Of (text, start, length, insert): the text with the length characters from character start (from 1) "
        "replaced by insert; the text unchanged when it is empty, for a start below 1 or more than one past its byte "
        "length, or for a length that is negative or above that byte length. Null for a Null argument.");
  r.add("right", fn_right, sig(make_type_list(text(), integer()), text()),
        "Of (text, n): the text's last n bytes, a cut inside a character moving to that character's end; the whole "
        "text for a negative n or one above its byte length. Null for a Null argument.");
  r.add("translate", fn_translate, sig(make_type_list(text(), text(), text()), text()),
        "The text with each character of the second text replaced by the character at the same place in the third; "
        "`''` when the two differ in length. Null for a Null argument.");
  r.add("soundex", fn_soundex, sig(make_type_list(text()), text()),
        "The Soundex code: the first character as written, then digits for the Latin consonants that follow (vowels, "
        "H, W and Y add none, any other character adds a 0), cut or padded with zeros to four bytes; `''` for `''`. "
        "Null for Null.");
  r.add("concat", fn_concat, sig(make_type_list(make_any_type(), make_any_type(), make_varargs_type(make_any_type())), text()),
        "The text forms of all arguments joined together; a Null argument adds the text `Null`.");
  r.add("concat_ws", fn_concat_ws,
        sig(make_type_list(text(), make_any_type(), make_any_type(), make_varargs_type(make_any_type())), text()),
        "The text forms of the arguments after the first joined with the first as separator; a Null argument adds "
        "the text `Null`. Null for a Null separator.");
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
