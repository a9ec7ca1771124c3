#pragma once
// Drawing the prompt, the styled line, the hint and the completion list. Rows are
// broken by the editor itself rather than by the terminal's automatic wrap, so the
// cursor is always where the layout says, whatever the character widths.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvo/editor/style.h"

namespace lorvo::editor {

struct View {
  std::string_view prompt;
  std::string_view continuation_prompt;  // starts each row after a line feed of the text
  const StyledBuffer* line = nullptr;
  std::size_t cursor = 0;
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  std::optional<StyledText> hint;
  std::vector<std::string> menu;  // completion suggestions shown under the line
  std::optional<std::size_t> menu_choice;
};

struct Frame {
  std::string bytes;
  // Where the cursor ends, counted from the prompt's row and the left edge.
  std::size_t cursor_row = 0;
  std::size_t cursor_column = 0;
};

// Redraws over a previous frame whose cursor was on `previous_cursor_row`.
Frame render(const View& view, std::size_t width, std::size_t previous_cursor_row);

// Draws frame after frame on the same rows. A frame writes only what differs from
// the one before it: from the first character that changed (in text, colour or
// place) to the end, so a line that grows at its end costs only its new part. The
// first frame, and any frame at another width, is drawn whole; with the screen's
// `height` known, a whole frame taller than the screen writes only its last `height`
// rows, which are all a screen would show of it.
class Screen {
 public:
  Screen();
  ~Screen();
  Screen(Screen&&) noexcept;
  Screen& operator=(Screen&&) noexcept;

  Frame draw(const View& view, std::size_t width, std::size_t height = 0);
  // The next frame is drawn whole, over the rows of the last one (after a resize,
  // when the terminal may have moved what it showed).
  void redraw_whole();

 private:
  struct Drawn;
  std::unique_ptr<Drawn> drawn_;
};

}  // namespace lorvo::editor
