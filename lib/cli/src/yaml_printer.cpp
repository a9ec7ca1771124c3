#include "lorvo/cli/yaml_printer.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

constexpr std::array<std::string_view, 22> kReservedWords = {
    "yes", "Yes", "YES", "no", "No", "NO", "True", "TRUE", "true", "False", "FALSE",
    "false", "on", "On", "ON", "off", "Off", "OFF", "null", "Null", "NULL", "~",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether a reader would take the text for an integer or a float rather than a string.
bool reads_as_number(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity") ||
      equals_ignoring_ascii_case(s, "nan")) {
    return true;
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// Characters a YAML reader refuses in a document as they stand (controls, DEL, the
// C1 controls, the non-characters U+FFFE and U+FFFF, and the byte order mark, which
// may only open a stream) or takes for a line break (U+2028, U+2029). They also
// drive a terminal, so a text holding one is written quoted, the character escaped.
bool must_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE ||
         c == 0xFFFF;
}

// What one pass over a text finds out about it.
struct TextScan {
  bool escapes = false;     // some character must be escaped
  bool indicators = false;  // it holds a character that has a meaning in YAML's syntax
  bool valid = true;        // the bytes are well-formed UTF-8
};

constexpr std::array<bool, 128> kIndicators = [] {
  std::array<bool, 128> table{};
  for (char c : std::string_view(":{}[],#`\"'\\")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

TextScan scan_text(std::string_view s) {
  TextScan scan;
  bool ascii = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        scan.escapes = true;
      } else if (kIndicators[byte]) {
        scan.indicators = true;
      }
      continue;
    }
    ascii = false;
    // Above ASCII only these byte sequences encode a character that must be escaped.
    const std::string_view rest = s.substr(i, 3);
    if ((byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9F) ||
        rest == "\xE2\x80\xA8" || rest == "\xE2\x80\xA9" || rest == "\xEF\xBB\xBF" || rest == "\xEF\xBF\xBE" ||
        rest == "\xEF\xBF\xBF") {
      scan.escapes = true;
    }
  }
  scan.valid = ascii || unicode::is_valid_utf8(s);
  return scan;
}

bool needs_quotes(std::string_view s, const TextScan& scan) {
  if (scan.escapes || scan.indicators) return true;
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return true;
  if (std::string_view("!%&*-<=>?@|").find(s.front()) != std::string_view::npos) return true;
  if (std::find(kReservedWords.begin(), kReservedWords.end(), s) != kReservedWords.end()) return true;
  if (s.starts_with(".") || s.starts_with("0x")) return true;
  return reads_as_number(s);
}

void append_hex(std::string& out, char32_t c, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0x0F]);
}

// Writes a character as a double-quoted YAML scalar holds it. The short escapes are
// used where YAML has one; `\xNN` and `\uNNNN` name the code point, not a byte.
void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case U'"': out.append("\\\""); return;
    case U'\\': out.append("\\\\"); return;
    case 0x00: out.append("\\0"); return;
    case 0x07: out.append("\\a"); return;
    case 0x08: out.append("\\b"); return;
    case 0x09: out.append("\\t"); return;
    case 0x0A: out.append("\\n"); return;
    case 0x0B: out.append("\\v"); return;
    case 0x0C: out.append("\\f"); return;
    case 0x0D: out.append("\\r"); return;
    case 0x1B: out.append("\\e"); return;
    case 0x2028: out.append("\\L"); return;
    case 0x2029: out.append("\\P"); return;
    default: break;
  }
  if (c <= 0xFF && must_escape(c)) {
    out.append("\\x");
    append_hex(out, c, 2);
  } else if (must_escape(c)) {
    out.append("\\u");
    append_hex(out, c, 4);
  } else {
    unicode::append_utf8(out, c);
  }
}

void append_escaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte >= 0x80) {
      append_escaped(out, unicode::decode_next(s, i));
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(s[i]);
    } else {
      append_escaped(out, static_cast<char32_t>(byte));
    }
    ++i;
  }
}

}  // namespace

std::string yaml_scalar(std::string_view text) {
  const TextScan scan = scan_text(text);
  if (!needs_quotes(text, scan)) {
    // A reader takes only UTF-8: an ill-formed sequence shows as U+FFFD.
    return scan.valid ? std::string(text) : unicode::to_valid_utf8(text);
  }
  std::string out = "\"";
  append_escaped(out, text);
  out.push_back('"');
  return out;
}

// Every row has the same titles, so the keys are laid out and quoted once: a title
// given twice keeps one key, at the place of its last column.
void YamlFormat::open(std::string& out, const std::vector<std::string>& titles) {
  std::unordered_map<std::string_view, std::size_t> last_column;
  for (std::size_t i = 0; i < titles.size(); ++i) last_column[titles[i]] = i;
  members_.clear();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (last_column[titles[i]] == i) members_.emplace_back(yaml_scalar(titles[i]) + ": ", i);
  }
  rows_ = 0;
  out.append("---\n");
}

void YamlFormat::row(std::string& out, const core::Row& row) {
  if (rows_++ > 0) out.push_back('\n');
  out.append("- ");
  bool first = true;
  for (const auto& [key, column] : members_) {
    if (column >= row.size()) continue;
    if (!first) out.append("\n  ");
    first = false;
    out.append(key);
    out.append(yaml_scalar(row.literal(column)));
  }
  if (first) out.append("{}");
}

void YamlFormat::close(std::string& out) { out.append(rows_ == 0 ? "[]\n" : "\n"); }

PrintResult YamlPrinter::print(const core::ResultTable& table) {
  YamlFormat format;
  return print_rows(format, table, out_);
}

}  // namespace lorvo::cli
