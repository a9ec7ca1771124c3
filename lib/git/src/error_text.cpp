#include "lorvo/git/error_text.h"

#include <git2.h>

#include <algorithm>

#include "lorvo/unicode.h"

namespace lorvo::git {

std::string last_error_text(std::string_view fallback) {
  const git_error* err = git_error_last();
  if (err && err->message && *err->message) return err->message;
  return std::string(fallback);
}

// Quoted like a debug string: valid characters stay as they are (controls,
// quotes and backslashes escaped), each byte that is not UTF-8 becomes \xNN.
std::string debug_string(std::string_view text) {
  static const char* digits = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::string_view rest = text.substr(i, std::min<std::size_t>(4, text.size() - i));
      std::string valid = unicode::to_valid_utf8(rest);
      // The leading character is valid when the lossy form starts with the same bytes.
      std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (c >= 0xC2 && c <= 0xF4 && len <= rest.size() && valid.compare(0, len, rest.substr(0, len)) == 0) {
        out.append(rest.substr(0, len));
        i += len;
      } else {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += digits[c >> 4];
          out += digits[c & 15];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace lorvo::git
