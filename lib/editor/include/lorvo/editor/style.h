#pragma once
// What the highlighters, the hinter and the completer exchange with the editor: a
// style per character and styled pieces of text.
#include <optional>
#include <string>
#include <vector>

#include "lorvo/terminal_color.h"

namespace lorvo::editor {

struct Style {
  std::optional<TerminalColor> foreground;
  std::optional<TerminalColor> background;

  friend bool operator==(const Style&, const Style&) = default;
};

struct StyledText {
  std::string text;
  Style style;

  friend bool operator==(const StyledText&, const StyledText&) = default;
};

// The characters of the line with one style each; the highlighters write the styles.
struct StyledBuffer {
  std::u32string chars;
  std::vector<Style> styles;

  explicit StyledBuffer(std::u32string text) : chars(std::move(text)), styles(chars.size()) {}

  void set_foreground(std::size_t index, TerminalColor color) {
    if (index < styles.size()) styles[index].foreground = color;
  }
};

}  // namespace lorvo::editor
