#include "lorvo/cli/yaml_printer.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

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

bool is_quoting_control(unsigned char c) {
  return c <= 0x06 || (c >= 0x0D && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

bool needs_quotes(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return true;
  if (std::string_view("!%&*-<=>?@|").find(s.front()) != std::string_view::npos) return true;
  for (char c : s) {
    if (std::string_view(":{}[],#`\"'\\\t\n").find(c) != std::string_view::npos) return true;
    if (is_quoting_control(static_cast<unsigned char>(c))) return true;
  }
  if (std::find(kReservedWords.begin(), kReservedWords.end(), s) != kReservedWords.end()) return true;
  if (s.starts_with(".") || s.starts_with("0x")) return true;
  return reads_as_number(s);
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
}

}  // namespace

std::string yaml_scalar(std::string_view text) {
  if (!needs_quotes(text)) return std::string(text);
  std::string out = "\"";
  append_escaped(out, text);
  out.push_back('"');
  return out;
}

PrintResult YamlPrinter::print(const core::ResultTable& table) {
  std::string text = "---\n";
  const std::vector<core::Row>* rows = table.groups.empty() ? nullptr : &table.groups.front().rows;
  if (rows == nullptr || rows->empty()) {
    text.append("[]");
  } else {
    // Every row has the same titles, so the keys are laid out and quoted once: a
    // title given twice keeps one key, at the place of its last column.
    std::unordered_map<std::string_view, std::size_t> last_column;
    for (std::size_t i = 0; i < table.titles.size(); ++i) last_column[table.titles[i]] = i;
    std::vector<std::pair<std::string, std::size_t>> members;  // key text, column
    for (std::size_t i = 0; i < table.titles.size(); ++i) {
      if (last_column[table.titles[i]] == i) members.emplace_back(yaml_scalar(table.titles[i]) + ": ", i);
    }

    for (std::size_t r = 0; r < rows->size(); ++r) {
      const core::Row& row = (*rows)[r];
      if (r > 0) text.push_back('\n');
      text.append("- ");
      bool first = true;
      for (const auto& [key, column] : members) {
        if (column >= row.size()) continue;
        if (!first) text.append("\n  ");
        first = false;
        text.append(key);
        text.append(yaml_scalar(row.literal(column)));
      }
      if (first) text.append("{}");
    }
  }
  text.push_back('\n');
  if (auto written = out_.write(text); !written) return std::unexpected(PrintFailure{written.error(), 1});
  if (auto flushed = out_.flush(); !flushed) return std::unexpected(PrintFailure{flushed.error(), 1});
  return {};
}

}  // namespace lorvo::cli
