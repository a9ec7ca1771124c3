// Turning the bytes of an xterm-like terminal into keys.
#include <gtest/gtest.h>

#include "lorvo/editor/keys.h"

namespace lorvo::editor {

// Readable failures instead of the bytes of the record.
inline void PrintTo(const Key& k, std::ostream* out) { *out << describe_key(k); }

namespace {

// Flushing after feeding turns bytes still pending at the end, such as a lone Esc or a cut
// sequence, into keys.
std::vector<Key> decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys = decoder.feed(bytes);
  for (const Key& k : decoder.flush()) keys.push_back(k);
  return keys;
}

std::string describe(const std::vector<Key>& keys) {
  std::string text;
  // Joins the descriptions with ", " and puts no separator before the first.
  for (const Key& k : keys) text += (text.empty() ? "" : ", ") + describe_key(k);
  return text;
}

TEST(LineEditorKeys, DecodesSingleKeysAndSequences) {
  struct Case {
    std::string_view bytes;
    Key expected;
  };
  const Case cases[] = {
      {"a", char_key(U'a')},
      {"A", char_key(U'A')},
      {"\r", key(KeyCode::Enter)},
      {"\n", key(KeyCode::Enter)},  // Enter typed ahead in the terminal's own mode
      {"\x1b\r", key(KeyCode::Enter, Modifiers::Alt)},
      {"\x1b\n", key(KeyCode::Enter, Modifiers::Alt)},
      {"\t", key(KeyCode::Tab)},
      {"\x7f", key(KeyCode::Backspace)},
      {"\x08", key(KeyCode::Backspace)},
      {"\x01", control('a')},
      {"\x03", control('c')},
      {"\x04", control('d')},
      {"\x1b", key(KeyCode::Esc)},
      {"\x1b[A", key(KeyCode::Up)},
      {"\x1b[B", key(KeyCode::Down)},
      {"\x1b[C", key(KeyCode::Right)},
      {"\x1b[D", key(KeyCode::Left)},
      {"\x1bOA", key(KeyCode::Up)},
      {"\x1bOD", key(KeyCode::Left)},
      {"\x1b[H", key(KeyCode::Home)},
      {"\x1b[F", key(KeyCode::End)},
      {"\x1bOH", key(KeyCode::Home)},
      {"\x1bOF", key(KeyCode::End)},
      {"\x1b[1~", key(KeyCode::Home)},
      {"\x1b[7~", key(KeyCode::Home)},
      {"\x1b[4~", key(KeyCode::End)},
      {"\x1b[8~", key(KeyCode::End)},
      {"\x1b[3~", key(KeyCode::Delete)},
      {"\x1b[2~", key(KeyCode::Insert)},
      {"\x1b[5~", key(KeyCode::PageUp)},
      {"\x1b[1;5D", key(KeyCode::Left, Modifiers::Control)},
      {"\x1b[1;5C", key(KeyCode::Right, Modifiers::Control)},
      {"\x1b[1;2D", key(KeyCode::Left, Modifiers::Shift)},
      {"\x1b[1;2C", key(KeyCode::Right, Modifiers::Shift)},
      {"\x1b[1;3C", key(KeyCode::Right, Modifiers::Alt)},
      {"\x1b[1;6C", key(KeyCode::Right, Modifiers::Shift | Modifiers::Control)},
      {"\x1b[3;5~", key(KeyCode::Delete, Modifiers::Control)},
      {"\x1b[Z", key(KeyCode::Tab, Modifiers::Shift)},
      {"\x1b" "b", char_key(U'b', Modifiers::Alt)},
      {"\x1b[15~", key(KeyCode::Unknown)},
      {"\x1b[?1;2c", key(KeyCode::Unknown)},
      {"é", char_key(U'é')},
      {"漢", char_key(U'漢')},
      {"😀", char_key(U'😀')},
      {"\xff", char_key(U'\uFFFD')},
      {"\xc0\xaf", char_key(U'\uFFFD')},  // overlong
  };
  // A case may decode to more than one key, for example a replacement character and then more, so
  // only the first key is compared.
  for (const Case& c : cases) {
    const std::vector<Key> keys = decode_all(c.bytes);
    // A fatal assertion returns from the test, so keys.front() is never read on an empty result.
    ASSERT_GE(keys.size(), 1u) << describe_key(c.expected);
    EXPECT_EQ(keys.front(), c.expected) << describe(keys);
  }
}

TEST(LineEditorKeys, DecodesARunOfKeys) {
  EXPECT_EQ(decode_all("s\x1b[1;5Dé\x1b[3~\r"),
            (std::vector<Key>{char_key(U's'), key(KeyCode::Left, Modifiers::Control), char_key(U'é'),
                              key(KeyCode::Delete), key(KeyCode::Enter)}));
  // Two Escs in a row are two keys; an odd byte inside a sequence is not swallowed.
  EXPECT_EQ(decode_all("\x1b\x1b[A"), (std::vector<Key>{key(KeyCode::Esc), key(KeyCode::Up)}));
  // "\r" cuts the sequence short: the cut sequence becomes Unknown, and the byte itself is still
  // decoded as Enter.
  EXPECT_EQ(decode_all("\x1b[1\r"), (std::vector<Key>{key(KeyCode::Unknown), key(KeyCode::Enter)}));
  // "a" ends the cut multibyte character, which becomes U+FFFD, and is then decoded on its own.
  EXPECT_EQ(decode_all("\xe6\x97" "a"), (std::vector<Key>{char_key(U'\uFFFD'), char_key(U'a')}));
}

TEST(LineEditorKeys, SequencesSplitOverReadsWaitForTheRest) {
  KeyDecoder decoder;
  // A lone Esc may still start a sequence, so no key comes out yet and the byte is held.
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.has_pending());
  // "[1;" still leaves the sequence open.
  EXPECT_TRUE(decoder.feed("[1;").empty());
  EXPECT_EQ(decoder.feed("5C"), (std::vector<Key>{key(KeyCode::Right, Modifiers::Control)}));
  EXPECT_FALSE(decoder.has_pending());

  // These two bytes do not finish a character, and the third byte completes it.
  EXPECT_TRUE(decoder.feed("\xe6\xbc").empty());
  EXPECT_EQ(decoder.feed("\xa2"), (std::vector<Key>{char_key(U'漢')}));

  // After a quiet moment what is pending is ended: a lone Esc, a cut sequence, a cut character.
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  // Flushing ends the held Esc as the Esc key itself.
  EXPECT_EQ(decoder.flush(), (std::vector<Key>{key(KeyCode::Esc)}));
  EXPECT_TRUE(decoder.feed("\x1b[1;5").empty());
  // A sequence cut short before its final byte becomes Unknown.
  EXPECT_EQ(decoder.flush(), (std::vector<Key>{key(KeyCode::Unknown)}));
  EXPECT_TRUE(decoder.feed("\xf0\x9f").empty());
  // A cut four-byte character becomes U+FFFD.
  EXPECT_EQ(decoder.flush(), (std::vector<Key>{char_key(U'\uFFFD')}));
  EXPECT_FALSE(decoder.has_pending());
  // With nothing held, flushing yields no keys.
  EXPECT_TRUE(decoder.flush().empty());
}

}  // namespace
}  // namespace lorvo::editor
