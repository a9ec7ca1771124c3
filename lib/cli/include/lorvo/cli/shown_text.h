#pragma once
// Text from a repository or a query as it is put on a terminal. Such text must never
// drive the terminal, so the controls in it are shown as visible escapes: C0
// controls other than line feed and tab, and DEL, as `\x1b`; C1 controls as
// `\u{9b}`. Invalid UTF-8 is shown as U+FFFD. Everything else is shown as it is.
#include <cstddef>
#include <string>
#include <string_view>

#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace detail {

inline char hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

}  // namespace detail

// Calls `visit(shown, width, escaped)` for every character of `text` in order:
// `shown` is what stands for it on the terminal, `width` the columns that takes,
// and `escaped` tells a control shown as its escape. `shown` lives only for the call.
template <typename Visit>
void for_each_shown(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      visit(text.substr(i, 1), std::size_t{1}, false);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      ++i;
      if (byte == '\n' || byte == '\t') {
        visit(text.substr(i - 1, 1), std::size_t{0}, false);
        continue;
      }
      const char escape[] = {'\\', 'x', detail::hex_digit(byte >> 4), detail::hex_digit(byte)};
      visit(std::string_view(escape, sizeof escape), sizeof escape, true);
      continue;
    }
    const std::size_t start = i;
    const char32_t c = unicode::decode_next(text, i);
    if (c >= 0x80 && c <= 0x9F) {
      const auto value = static_cast<unsigned>(c);
      const char escape[] = {'\\', 'u', '{', detail::hex_digit(value >> 4), detail::hex_digit(value), '}'};
      visit(std::string_view(escape, sizeof escape), sizeof escape, true);
      continue;
    }
    // A replaced invalid sequence is drawn as the replacement character itself.
    const std::string_view bytes = c == 0xFFFD ? std::string_view("\xEF\xBF\xBD") : text.substr(start, i - start);
    visit(bytes, static_cast<std::size_t>(unicode::display_width(c)), false);
  }
}

// A tab is shown as the blanks up to the next tab stop of its line, counted from the
// start of the line; raw, the terminal's own tab stops would decide its width.
inline constexpr std::size_t kTabStop = 8;

inline std::size_t tab_width(std::size_t column) { return kTabStop - column % kTabStop; }

// As for_each_shown over one line (no line feed in it), a tab given as its blanks:
// calls `visit(shown, column, width)` with the column the character begins at.
template <typename Visit>
void for_each_shown_in_line(std::string_view line, Visit&& visit) {
  static constexpr std::string_view kBlanks = "        ";
  static_assert(kBlanks.size() == kTabStop);
  std::size_t column = 0;
  for_each_shown(line, [&](std::string_view shown, std::size_t width, bool escaped) {
    if (!escaped && shown == "\t") {
      width = tab_width(column);
      shown = kBlanks.substr(0, width);
    }
    visit(shown, column, width);
    column += width;
  });
}

// Appends `text` as it is shown and answers the columns it takes.
std::size_t append_shown(std::string& out, std::string_view text);

// `text` as it is shown.
std::string shown_text(std::string_view text);

}  // namespace lorvo::cli
