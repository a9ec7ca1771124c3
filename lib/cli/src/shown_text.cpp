/*
 * Appends text in its shown form and counts the terminal columns it takes; shown_text does the
 * same into a fresh string.
 */
#include "lorvo/cli/shown_text.h"

#include <algorithm>

namespace lorvo::cli {

std::size_t append_shown(std::string& out, std::string_view text) {
  // Most texts are printable ASCII throughout and go over in one piece.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
  // Printable ASCII takes one column per byte, so the byte count is the width.
  if (plain) {
    out.append(text);
    return text.size();
  }
  std::size_t width = 0;
  for_each_shown(text, [&](std::string_view shown, std::size_t columns, bool) {
    out.append(shown);
    width += columns;
  });
  return width;
}

std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_shown(out, text);
  return out;
}

}  // namespace lorvo::cli
