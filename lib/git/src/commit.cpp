/*
 * Reads commit objects as text: the header lines give the tree, parents, author and committer, and
 * the message follows the first empty line. Signatures split into name, email, seconds and offset.
 * A title is the message's first paragraph joined into one line. White space is trimmed by code
 * point while UTF-8 is decoded, and a byte outside any valid sequence counts as non-white, so it
 * is kept.
 */
#include "lorvo/git/commit.h"

#include <git2.h>

#include <algorithm>
#include <fstream>

#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

// Both checks are needed: parse_hex sees at most the first 40 characters, and the size check turns
// away a longer value, so only exactly 40 hex digits pass.
bool parse_id_line(std::string_view value, ObjectId& out) {
  return ObjectId::parse_hex(value.substr(0, std::min<std::size_t>(value.size(), 40)), out) && value.size() == 40;
}

// Decodes one code point at `i` when the bytes there form a valid sequence.
bool decode_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) { cp = c; len = 1; return true; }
  // Lead bytes 0x80 to 0xC1 get n = 0, because they are continuation bytes or would start overlong
  // two-byte forms. Leads above 0xF4 are refused because they would exceed U+10FFFF.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > s.size()) return false;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C3 A9, v starts at 0x03 and becomes 0xE9.
  char32_t v = c & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates are refused,
  // so only the shortest encoding of a scalar value decodes.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return false;
  cp = v;
  len = n;
  return true;
}

// Decoding from the front finds each sequence by its lead byte. A byte that starts no valid
// sequence moves `keep` past it, so it is never trimmed.
std::string_view trim_end_white_space(std::string_view text) {
  // Walk forward, remembering where the last non-white character ended.
  std::size_t i = 0, keep = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len;
    if (decode_at(text, i, cp, len)) {
      i += len;
      if (!unicode::is_white_space(cp)) keep = i;
    } else {
      ++i;
      keep = i;
    }
  }
  return text.substr(0, keep);
}

// Answers the length of the line break at `p`: 1 for LF, 2 for CRLF, and 0 for anything else, a
// lone CR included.
std::size_t line_break_at(std::string_view m, std::size_t p) {
  if (p < m.size() && m[p] == '\n') return 1;
  if (p + 1 < m.size() && m[p] == '\r' && m[p + 1] == '\n') return 2;
  return 0;
}

bool is_ascii_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// The leading trim stops at the first byte that is not valid UTF-8 or is not white space; the end
// is then trimmed by code point.
std::string_view trim_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len;
    if (!decode_at(text, i, cp, len) || !unicode::is_white_space(cp)) break;
    i += len;
  }
  return trim_end_white_space(text.substr(i));
}

// Without `with_message` the message is never copied. Unknown keys are ignored, and a line with no
// space has an empty value. Only the first author and committer count. A second tree, a missing
// tree, or a malformed tree or parent id yields nullopt.
std::optional<ParsedCommit> parse_commit(std::string_view bytes, bool with_message) {
  ParsedCommit commit;
  bool has_tree = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = bytes.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.empty()) {
      if (with_message && pos <= bytes.size()) commit.message.assign(bytes.substr(pos));
      break;
    }
    if (line[0] == ' ') continue;  // continuation of a multi-line header (signatures)
    std::size_t space = line.find(' ');
    std::string_view key = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "tree") {
      if (has_tree || !parse_id_line(value, commit.tree)) return std::nullopt;
      has_tree = true;
    } else if (key == "parent") {
      ObjectId parent;
      if (!parse_id_line(value, parent)) return std::nullopt;
      commit.parents.push_back(parent);
    } else if (key == "author") {
      if (!commit.author) commit.author = std::string(value);
    } else if (key == "committer") {
      if (!commit.committer) commit.committer = std::string(value);
    }
  }
  if (!has_tree) return std::nullopt;
  return commit;
}

// Only the first line counts. For 'Name <mail> 1700000000 +0130' the result is name 'Name', email
// 'mail', time 1700000000 and offset 90 minutes. With no '<', or with the last '>' before it, the
// result is nullopt.
std::optional<Signature> decode_signature(std::string_view raw) {
  raw = raw.substr(0, raw.find('\n'));
  std::size_t lt = raw.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  std::size_t gt = raw.rfind('>');
  if (gt == std::string_view::npos || gt < lt) return std::nullopt;
  std::size_t name_end = lt;
  if (name_end > 0 && raw[name_end - 1] == ' ') --name_end;
  std::size_t email_start = lt;
  while (email_start < gt && raw[email_start] == '<') ++email_start;
  std::size_t email_end = gt;
  while (email_end > email_start && raw[email_end - 1] == '>') --email_end;
  Signature sig;
  sig.name = unicode::to_valid_utf8(trim_white_space(raw.substr(0, name_end)));
  sig.email = unicode::to_valid_utf8(trim_white_space(raw.substr(email_start, email_end - email_start)));
  std::string_view rest = raw.substr(gt + 1);
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  bool negative = i < rest.size() && rest[i] == '-';
  if (negative) ++i;
  std::uint64_t seconds = 0;
  std::size_t digits = 0;
  // At most 18 digits are read, so the value stays below 10^18 and fits in int64_t without
  // overflow.
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 18) {
    seconds = seconds * 10 + static_cast<unsigned>(rest[i] - '0');
    ++i;
    ++digits;
  }
  sig.time = negative ? -static_cast<std::int64_t>(seconds) : static_cast<std::int64_t>(seconds);
  while (i < rest.size() && rest[i] == ' ') ++i;
  // An offset is a sign and four digits, hhmm. Anything else leaves offset_minutes as it was.
  if (i + 5 <= rest.size() && (rest[i] == '+' || rest[i] == '-')) {
    bool ok = true;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      char c = rest[i + 1 + k];
      ok = ok && c >= '0' && c <= '9';
      v[k] = c - '0';
    }
    if (ok) {
      int minutes = (v[0] * 10 + v[1]) * 60 + v[2] * 10 + v[3];
      sig.offset_minutes = rest[i] == '-' ? -minutes : minutes;
    }
  }
  return sig;
}

std::int64_t signature_time(std::string_view raw) {
  auto sig = decode_signature(raw);
  return sig ? sig->time : 0;
}

// The first paragraph ends at two line breaks in a row, each either LF or CRLF. For 'Fix' LF LF
// 'Body', the cut keeps 'Fix'.
std::string commit_title(std::string_view m) {
  // Cut at the first blank line.
  std::string_view cut = m;
  std::size_t p = 0;
  while (p < m.size()) {
    std::size_t q = p;
    while (q < m.size() && m[q] != '\r' && m[q] != '\n') ++q;
    if (q == p) {
      ++p;
      continue;
    }
    p = q;
    std::size_t first = line_break_at(m, p);
    if (first != 0 && line_break_at(m, p + first) != 0) {
      cut = m.substr(0, q);
      break;
    }
    p += first;
    if (p < m.size()) ++p;  // this character is skipped unexamined
  }
  std::string_view trimmed = trim_white_space(cut);
  if (trimmed.find('\n') == std::string_view::npos) return unicode::to_valid_utf8(trimmed);
  // Several lines are joined with one space each, after their trailing ASCII white space is
  // dropped: 'Fix the' LF 'parser' gives 'Fix the parser'.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = trimmed.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(trimmed.substr(start));
      break;
    }
    lines.push_back(trimmed.substr(start, lf - start));
    start = lf + 1;
  }
  // A line of nothing but spaces, tabs and carriage returns ends the paragraph, as
  // an empty one does: git reads it as blank.
  const auto blank = [](std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
  };
  std::string title;
  // The cut above only sees truly empty lines, so a line of spaces between paragraphs is caught
  // here and the title ends before it. The last line is appended as is because trim_white_space
  // already trimmed its end.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (blank(line)) return unicode::to_valid_utf8(trim_end_white_space(title));
    while (!line.empty() && is_ascii_white(line.back())) line.remove_suffix(1);
    title.append(line);
    title.push_back(' ');
  }
  title.append(lines.back());
  return unicode::to_valid_utf8(title);
}

int read_object(const Repository& repo, const ObjectId& id, std::string& bytes) {
  return make_cursor(repo)->read(id, bytes);
}

// On failure, `error` names the id and the cause: the cursor's failure for a negative type, the
// object's kind for a non-commit, or the parse failure. The result is then nullopt.
std::optional<ParsedCommit> read_commit(ObjectCursor& cursor, const ObjectId& id, std::string& buffer,
                                        bool with_message, std::string& error) {
  const int type = cursor.read(id, buffer);
  std::optional<ParsedCommit> parsed;
  if (type == GIT_OBJECT_COMMIT) parsed = parse_commit(buffer, with_message);
  if (parsed) return parsed;
  const std::string cause = type < 0                    ? cursor.failure()
                            : type != GIT_OBJECT_COMMIT ? "the object is a " + object_kind_name(type)
                                                        : std::string("it does not parse as a commit");
  error = format_message("Could not read commit {}: {}", id.to_hex(), cause);
  return std::nullopt;
}

// A missing or unreadable shallow file gives an empty set, and lines that do not parse as ids are
// skipped.
ObjectIdSet read_shallow_commits(const Repository& repo) {
  ObjectIdSet ids;
  std::ifstream in(std::string(git_repository_commondir(repo.handle())) + "shallow", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    ObjectId id;
    if (ObjectId::parse_hex(line, id)) ids.insert(id);
  }
  return ids;
}

}  // namespace lorvo::git
