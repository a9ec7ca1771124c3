#pragma once
// The ways a program shapes the editor: highlighters colour the characters, a hinter
// shows grey text after the text, a completer offers replacements on Tab, and a
// continuation rule tells whether Enter submits the text or starts a new line of it.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "lorvo/editor/style.h"

namespace lorvo::editor {

class Highlighter {
 public:
  virtual ~Highlighter() = default;
  virtual void highlight(StyledBuffer& buffer) const = 0;
};

class Hinter {
 public:
  virtual ~Hinter() = default;
  virtual std::optional<StyledText> hint(std::u32string_view line) const = 0;
};

// One suggestion: the text that replaces the characters [start, end) of the line.
struct Completion {
  StyledText replacement;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const Completion&, const Completion&) = default;
};

class Completer {
 public:
  virtual ~Completer() = default;
  virtual std::vector<Completion> complete(std::u32string_view line, std::size_t cursor) const = 0;
};

class ContinuationRule {
 public:
  virtual ~ContinuationRule() = default;
  // True when the text is not finished yet, so that Enter starts a new line of it.
  virtual bool continues(std::u32string_view text) const = 0;
};

}  // namespace lorvo::editor
