/*
 * Turns raw terminal input bytes into Key values. feed appends bytes to pending_ and takes keys
 * from its front with decode_one, which returns how many bytes it used. It returns 0 when the
 * bytes may be the start of a longer sequence, and those bytes stay in pending_ for the next feed.
 * flush decodes whatever is left as if nothing more would come, so a lone Esc or a cut-short
 * sequence still becomes a key. describe_key gives a readable name for a key, with its modifiers
 * first.
 */
#include "lorvo/editor/keys.h"

#include <charconv>
#include <optional>

#include "lorvo/unicode.h"

namespace lorvo::editor {

namespace {

constexpr char kEsc = '\x1b';
constexpr char32_t kReplacement = U'\uFFFD';

// xterm encodes modifiers as 1 + a bit set: 1 Shift, 2 Alt, 4 Control.
Modifiers modifiers_from_parameter(int parameter) {
  // Example: parameter 6 gives bits 5, which is Shift with Control. From 9 to 16 a fourth bit is
  // present, and it is ignored here.
  if (parameter < 2 || parameter > 16) return Modifiers::None;
  const int bits = parameter - 1;
  Modifiers result = Modifiers::None;
  if (bits & 1) result = result | Modifiers::Shift;
  if (bits & 2) result = result | Modifiers::Alt;
  if (bits & 4) result = result | Modifiers::Control;
  return result;
}

// Splits on ';' and reads each piece as a number; an empty or non-numeric piece counts as 0. The
// <= lets an empty text or a trailing ';' yield a final 0, e.g. "1;5" gives {1,5}, "" gives {0}
// and "1;" gives {1,0}.
std::vector<int> split_parameters(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    int number = 0;
    const auto piece = text.substr(start, end - start);
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    numbers.push_back(ec == std::errc{} && ptr == piece.data() + piece.size() ? number : 0);
    start = end + 1;
  }
  return numbers;
}

Key csi_key(std::string_view parameters, char final_byte) {
  const std::vector<int> numbers = split_parameters(parameters);
  // The second parameter holds the modifiers, as in ESC [ 1 ; 5 C for Control-Right.
  const Modifiers modifiers = numbers.size() >= 2 ? modifiers_from_parameter(numbers[1]) : Modifiers::None;
  switch (final_byte) {
    case 'A': return key(KeyCode::Up, modifiers);
    case 'B': return key(KeyCode::Down, modifiers);
    case 'C': return key(KeyCode::Right, modifiers);
    case 'D': return key(KeyCode::Left, modifiers);
    case 'H': return key(KeyCode::Home, modifiers);
    case 'F': return key(KeyCode::End, modifiers);
    // Back-tab is always Shift-Tab, whatever parameters came with it.
    case 'Z': return key(KeyCode::Tab, Modifiers::Shift);
    case '~':
      // With '~' the first parameter names the key: 1 and 7 both give Home, and 4 and 8 both give
      // End.
      switch (numbers.empty() ? 0 : numbers[0]) {
        case 1:
        case 7: return key(KeyCode::Home, modifiers);
        case 2: return key(KeyCode::Insert, modifiers);
        case 3: return key(KeyCode::Delete, modifiers);
        case 4:
        case 8: return key(KeyCode::End, modifiers);
        case 5: return key(KeyCode::PageUp, modifiers);
        case 6: return key(KeyCode::PageDown, modifiers);
        default: return key(KeyCode::Unknown);
      }
    default: return key(KeyCode::Unknown);
  }
}

// ESC O sequences carry no parameters here, so they never yield modifiers.
Key ss3_key(char final_byte) {
  switch (final_byte) {
    case 'A': return key(KeyCode::Up);
    case 'B': return key(KeyCode::Down);
    case 'C': return key(KeyCode::Right);
    case 'D': return key(KeyCode::Left);
    case 'H': return key(KeyCode::Home);
    case 'F': return key(KeyCode::End);
    default: return key(KeyCode::Unknown);
  }
}

// Bytes a UTF-8 sequence starting with `lead` takes; 0 for a byte that cannot lead.
std::size_t utf8_length(unsigned char lead) {
  // 0xC0 and 0xC1 could only start an overlong two-byte form, and leads above 0xF4 would go past
  // U+10FFFF, so all of them count as invalid.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string describe_key(const Key& k) {
  std::string text;
  // Each modifier flag adds a prefix in the fixed order Ctrl, Alt, Shift, e.g. Control and Shift
  // with Left give "Ctrl-Shift-Left".
  const auto bits = static_cast<std::uint8_t>(k.modifiers);
  if (bits & static_cast<std::uint8_t>(Modifiers::Control)) text += "Ctrl-";
  if (bits & static_cast<std::uint8_t>(Modifiers::Alt)) text += "Alt-";
  if (bits & static_cast<std::uint8_t>(Modifiers::Shift)) text += "Shift-";
  switch (k.code) {
    case KeyCode::Char: {
      text += "Char '";
      unicode::append_utf8(text, k.ch);
      return text + "'";
    }
    case KeyCode::Enter: return text + "Enter";
    case KeyCode::Esc: return text + "Esc";
    case KeyCode::Tab: return text + "Tab";
    case KeyCode::Backspace: return text + "Backspace";
    case KeyCode::Delete: return text + "Delete";
    case KeyCode::Insert: return text + "Insert";
    case KeyCode::Up: return text + "Up";
    case KeyCode::Down: return text + "Down";
    case KeyCode::Left: return text + "Left";
    case KeyCode::Right: return text + "Right";
    case KeyCode::Home: return text + "Home";
    case KeyCode::End: return text + "End";
    case KeyCode::PageUp: return text + "PageUp";
    case KeyCode::PageDown: return text + "PageDown";
    case KeyCode::Unknown: return text + "Unknown";
  }
  // Reached only for a code value outside the listed cases.
  return text + "?";
}

// bytes must not be empty. A return of 0 happens only when at_end is false; with at_end true at
// least one byte is always used and one key pushed.
std::size_t KeyDecoder::decode_one(std::string_view bytes, std::vector<Key>& out, bool at_end) {
  const auto first = static_cast<unsigned char>(bytes[0]);

  if (first == static_cast<unsigned char>(kEsc)) {
    // A lone Esc may be the start of a sequence still on its way, so it waits for more input
    // unless at_end is set.
    if (bytes.size() == 1) {
      if (!at_end) return 0;
      out.push_back(key(KeyCode::Esc));
      return 1;
    }
    const char second = bytes[1];
    if (second == '[') {
      // CSI layout: parameter bytes in 0x30–0x3F, then intermediate bytes in 0x20–0x2F, then one
      // final byte in 0x40–0x7E.
      std::size_t i = 2;
      while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
      const std::size_t parameters_end = i;
      while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
      if (i == bytes.size()) {
        if (!at_end) return 0;
        // A sequence cut short stays unknown rather than turning into typed text.
        out.push_back(key(KeyCode::Unknown));
        return bytes.size();
      }
      const auto final_byte = static_cast<unsigned char>(bytes[i]);
      if (final_byte < 0x40 || final_byte > 0x7E) {
        out.push_back(key(KeyCode::Unknown));
        return i;  // the odd byte is decoded on its own
      }
      const bool has_intermediates = i != parameters_end;
      // A sequence with intermediate bytes is consumed whole but not interpreted.
      out.push_back(has_intermediates ? key(KeyCode::Unknown)
                                      : csi_key(bytes.substr(2, parameters_end - 2), static_cast<char>(final_byte)));
      return i + 1;
    }
    if (second == 'O') {
      // ESC O with nothing after it reads as Alt-O once no more input can come.
      if (bytes.size() == 2) {
        if (!at_end) return 0;
        out.push_back(char_key(U'O', Modifiers::Alt));
        return 2;
      }
      // The third byte is taken as the final byte, whatever it is, and an unknown one gives
      // Unknown.
      out.push_back(ss3_key(bytes[2]));
      return 3;
    }
    // Terminals send Esc before the key's own byte for Alt; Alt-Enter starts a new
    // line of a statement, so it must not come apart into Esc and Enter.
    if (second == '\r' || second == '\n') {
      out.push_back(key(KeyCode::Enter, Modifiers::Alt));
      return 2;
    }
    const auto second_byte = static_cast<unsigned char>(second);
    // Esc before a printable ASCII byte is Alt with that character, e.g. ESC x gives Alt-x.
    if (second_byte >= 0x20 && second_byte <= 0x7E) {
      out.push_back(char_key(second_byte, Modifiers::Alt));
      return 2;
    }
    // Any other byte after Esc leaves a plain Esc, and that byte is decoded on the next call.
    out.push_back(key(KeyCode::Esc));
    return 1;
  }

  // In raw mode Enter sends a carriage return, but Enter typed ahead while the
  // terminal was in its own mode (a query running) arrives as a line feed.
  if (first == '\r' || first == '\n') {
    out.push_back(key(KeyCode::Enter));
    return 1;
  }
  if (first == '\t') {
    out.push_back(key(KeyCode::Tab));
    return 1;
  }
  // Both DEL and BS count as Backspace, so 0x08 never reaches the Control-letter range below.
  if (first == 0x7F || first == 0x08) {
    out.push_back(key(KeyCode::Backspace));
    return 1;
  }
  // The remaining bytes 0x01–0x1A map to Control with a letter, e.g. 0x01 gives Control-a. Tab,
  // CR, LF and BS were already taken above.
  if (first >= 0x01 && first <= 0x1A) {
    out.push_back(control(static_cast<char>('a' + first - 1)));
    return 1;
  }
  // NUL and 0x1C–0x1F are left; 0x1B was handled as Esc.
  if (first < 0x20) {
    out.push_back(key(KeyCode::Unknown));
    return 1;
  }
  if (first < 0x80) {
    out.push_back(char_key(first));
    return 1;
  }

  const std::size_t length = utf8_length(first);
  // A stray continuation byte or an invalid lead byte becomes one U+FFFD and uses one byte.
  if (length == 0) {
    out.push_back(char_key(kReplacement));
    return 1;
  }
  std::size_t available = 1;
  while (available < length && available < bytes.size() &&
         is_continuation(static_cast<unsigned char>(bytes[available])))
    ++available;
  // Too few continuation bytes. If the input simply ran out, they may still come. Otherwise the
  // broken prefix becomes one U+FFFD, and the byte that broke it is decoded on its own.
  if (available < length) {
    if (available == bytes.size() && !at_end) return 0;
    out.push_back(char_key(kReplacement));
    return available;
  }
  const std::u32string decoded = unicode::decode_utf8(bytes.substr(0, length));
  // decode_utf8 may reject a sequence that the checks above let through; anything other than
  // exactly one character becomes U+FFFD.
  out.push_back(char_key(decoded.size() == 1 ? decoded[0] : kReplacement));
  return length;
}

// The decoded bytes are dropped once at the end: dropping them key by key would
// move the rest of a long paste for every character.
std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Key> keys;
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::size_t used = decode_one(std::string_view(pending_).substr(done), keys, false);
    // An unfinished sequence stays in pending_ for the next feed.
    if (used == 0) break;
    done += used;
  }
  pending_.erase(0, done);
  return keys;
}

std::vector<Key> KeyDecoder::flush() {
  std::vector<Key> keys;
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::size_t used = decode_one(std::string_view(pending_).substr(done), keys, true);
    // Should decode_one return 0 here, the loop still ends instead of repeating forever.
    done = used == 0 ? pending_.size() : done + used;
  }
  pending_.clear();
  return keys;
}

}  // namespace lorvo::editor
