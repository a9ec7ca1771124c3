#include "lorvo/core/regex_translate.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "lorvo/unicode.h"

namespace lorvo::core {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Collects code points given in increasing order into ranges.
class RangeBuilder {
 public:
  void add(char32_t c) {
    if (!ranges_.empty() && ranges_.back().last + 1 == c) {
      ranges_.back().last = c;
    } else {
      ranges_.push_back({c, c});
    }
  }
  // The class body ("\x{30}-\x{39}\x{660}-...") that goes between brackets.
  std::string body() const {
    std::string out;
    out.reserve(ranges_.size() * 20);
    char buf[32];
    for (const auto& r : ranges_) {
      if (r.first == r.last) {
        std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(r.first));
      } else {
        std::snprintf(buf, sizeof buf, "\\x{%X}-\\x{%X}", static_cast<unsigned>(r.first),
                      static_cast<unsigned>(r.last));
      }
      out += buf;
    }
    return out;
  }

 private:
  std::vector<CodeRange> ranges_;
};

// Marks and connector punctuation belong to \w but have no predicate in our Unicode
// layer; RE2 knows the categories, so they are read off RE2 by matching its class
// against a text of every code point once.
std::vector<bool> marks_and_connectors() {
  std::vector<bool> member(kMaxCodePoint + 1, false);
  std::string all;
  std::vector<std::uint32_t> offsets;  // byte offset of each encoded code point
  std::vector<char32_t> points;
  all.reserve(4 * (kMaxCodePoint + 1));
  offsets.reserve(kMaxCodePoint + 1);
  points.reserve(kMaxCodePoint + 1);
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (is_surrogate(c)) continue;
    offsets.push_back(static_cast<std::uint32_t>(all.size()));
    points.push_back(c);
    unicode::append_utf8(all, c);
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 run(R"([\p{M}\p{Pc}]+)", options);
  const re2::StringPiece text(all);
  re2::StringPiece match;
  std::size_t pos = 0;
  while (pos < all.size() && run.Match(text, pos, all.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<std::uint32_t>(match.data() - all.data());
    const auto end = static_cast<std::uint32_t>(begin + match.size());
    auto index = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), begin) - offsets.begin());
    for (; index < offsets.size() && offsets[index] < end; ++index) member[points[index]] = true;
    pos = end;
  }
  return member;
}

struct ClassBodies {
  std::string digit, not_digit, space, not_space, word, not_word;
};

ClassBodies build_class_bodies() {
  const auto marks = marks_and_connectors();
  RangeBuilder digit, not_digit, space, not_space, word, not_word;
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (is_surrogate(c)) continue;
    const bool d = unicode::is_decimal_digit(c);
    const bool s = unicode::is_white_space(c);
    const bool w = d || marks[c] || unicode::is_alphabetic(c) || c == 0x200C || c == 0x200D;
    (d ? digit : not_digit).add(c);
    (s ? space : not_space).add(c);
    (w ? word : not_word).add(c);
  }
  return {digit.body(), not_digit.body(), space.body(), not_space.body(), word.body(), not_word.body()};
}

const ClassBodies& class_bodies() {
  static const ClassBodies bodies = build_class_bodies();
  return bodies;
}

const std::string* perl_class_body(char letter) {
  switch (letter) {
    case 'd': return &class_bodies().digit;
    case 'D': return &class_bodies().not_digit;
    case 's': return &class_bodies().space;
    case 'S': return &class_bodies().not_space;
    case 'w': return &class_bodies().word;
    case 'W': return &class_bodies().not_word;
    default: return nullptr;
  }
}

}  // namespace

Result<std::string> translate_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::set<std::string> names;
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) {  // a trailing backslash: RE2 reports it
        out.push_back(c);
        break;
      }
      const char e = p[i + 1];
      if (const auto* body = perl_class_body(e)) {
        // Inside brackets the set joins the class; outside it becomes one.
        if (in_class) {
          out += *body;
        } else {
          out.push_back('[');
          out += *body;
          out.push_back(']');
        }
        i += 2;
        continue;
      }
      if (e == 'C') return make_error("\\C matches single bytes, which may split a character");
      if (e == 'Q') {
        // Quoted text is literal: nothing in it is translated.
        const auto close = p.find("\\E", i + 2);
        const std::size_t stop = close == std::string_view::npos ? n : close + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
      out.append(p.substr(i, 2));
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < n && p[i + 1] == ':') {
        // A POSIX class such as [:alpha:] stays whole.
        const auto close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(p.substr(i, close + 2 - i));
          i = close + 2;
          continue;
        }
      }
      if (c == ']') in_class = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out.push_back(c);
      ++i;
      if (i < n && p[i] == '^') out.push_back(p[i++]);
      // A "]" right after the opening bracket is a member, not the end.
      if (i < n && p[i] == ']') out.push_back(p[i++]);
      continue;
    }
    const bool angle_name = p.substr(i, 3) == "(?<" && i + 3 < n && p[i + 3] != '=' && p[i + 3] != '!';
    if (angle_name || p.substr(i, 4) == "(?P<") {
      const std::size_t name_start = i + (angle_name ? 3 : 4);
      const auto close = p.find('>', name_start);
      if (close != std::string_view::npos) {
        // A name that starts with a digit would be read as a group number by
        // replacements, and one name for two groups is ambiguous; RE2 lets both pass.
        const auto name = p.substr(name_start, close - name_start);
        if (!name.empty() && name.front() >= '0' && name.front() <= '9') {
          return make_error("group names must not start with a digit");
        }
        if (!names.insert(std::string(name)).second) return make_error("duplicate group name");
      }
      out.append("(?P<");
      i = name_start;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace lorvo::core
