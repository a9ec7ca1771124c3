#include "lorvo/cli/json_printer.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace lorvo::cli {

namespace {

// Texts from repositories are already valid UTF-8; replacing guards against a
// stray byte ending the whole output in an exception. The writer escapes only the
// C0 controls; DEL and the C1 controls would reach a terminal as they are, so they
// are escaped too. Its output is well-formed UTF-8, where C2 always leads the
// two bytes of U+0080 to U+00BF.
std::string json_string(std::string text) {
  std::string written =
      nlohmann::json(std::move(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Two scans for one byte each run far faster than one scan for either.
  if (written.find('\x7f') == std::string::npos && written.find('\xc2') == std::string::npos) return written;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(written.size() + 8);
  for (std::size_t i = 0; i < written.size(); ++i) {
    auto code = static_cast<unsigned char>(written[i]);
    const auto next = i + 1 < written.size() ? static_cast<unsigned char>(written[i + 1]) : 0;
    if (code == 0xC2 && next >= 0x80 && next <= 0x9F) {
      code = next;
      ++i;
    } else if (code != 0x7F) {
      out.push_back(written[i]);
      continue;
    }
    out.append("\\u00");
    out.push_back(kHex[code >> 4]);
    out.push_back(kHex[code & 0x0F]);
  }
  return out;
}

}  // namespace

// Every row has the same titles, so the members are laid out once: keys in byte
// order, and a title given twice takes the later column's value.
void JsonFormat::open(std::string& out, const std::vector<std::string>& titles) {
  std::map<std::string_view, std::size_t> last_column;
  for (std::size_t i = 0; i < titles.size(); ++i) last_column[titles[i]] = i;
  members_.clear();
  members_.reserve(last_column.size());
  for (const auto& [title, column] : last_column) {
    members_.push_back(Member{json_string(std::string(title)) + ":", column});
  }
  first_row_ = true;
  out.push_back('[');
}

void JsonFormat::row(std::string& out, const core::Row& row) {
  if (!first_row_) out.push_back(',');
  first_row_ = false;
  out.push_back('{');
  bool first_member = true;
  for (const Member& member : members_) {
    if (member.column >= row.size()) continue;
    if (!first_member) out.push_back(',');
    first_member = false;
    out.append(member.key);
    out.append(json_string(row.literal(member.column)));
  }
  out.push_back('}');
}

PrintResult JsonPrinter::print(const core::ResultTable& table) {
  JsonFormat format;
  return print_rows(format, table, out_);
}

}  // namespace lorvo::cli
