#pragma once
// Keys as the editor sees them, and the decoder that turns the bytes an xterm-like
// terminal sends into keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvo::editor {

enum class KeyCode : std::uint8_t {
  Char,  // a character; `ch` holds it (lower case for Control letters)
  Enter,
  Esc,
  Tab,
  Backspace,
  Delete,
  Insert,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Unknown,  // a sequence the editor does not know; ignored
};

enum class Modifiers : std::uint8_t { None = 0, Shift = 1, Alt = 2, Control = 4 };

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

struct Key {
  KeyCode code = KeyCode::Unknown;
  Modifiers modifiers = Modifiers::None;
  char32_t ch = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

constexpr Key key(KeyCode code, Modifiers modifiers = Modifiers::None) { return Key{code, modifiers, 0}; }
constexpr Key char_key(char32_t ch, Modifiers modifiers = Modifiers::None) {
  return Key{KeyCode::Char, modifiers, ch};
}
constexpr Key control(char letter) { return char_key(static_cast<char32_t>(letter), Modifiers::Control); }

// Readable form for test messages and debugging ("Ctrl-Left", "Char 'a'").
std::string describe_key(const Key& key);

// Bytes arrive in arbitrary pieces: a sequence split over two reads is completed by
// the second. A lone Esc cannot be told from the start of a sequence until the
// terminal stays quiet, so the caller calls flush() after a short wait.
class KeyDecoder {
 public:
  std::vector<Key> feed(std::string_view bytes);
  // Ends whatever is pending: a lone Esc becomes the Esc key, a cut sequence is
  // dropped, a cut UTF-8 character becomes U+FFFD.
  std::vector<Key> flush();
  bool has_pending() const { return !pending_.empty(); }

 private:
  // Decodes one key from the front of `bytes`; 0 when more bytes are needed.
  static std::size_t decode_one(std::string_view bytes, std::vector<Key>& out, bool at_end);

  std::string pending_;
};

}  // namespace lorvo::editor
