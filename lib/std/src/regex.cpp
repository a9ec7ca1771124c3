#include <re2/re2.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "lorvo/ast/types.h"
#include "lorvo/core/regex_cache.h"
#include "lorvo/core/regex_translate.h"
#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"
#include "lorvo/std/result_size.h"
#include "lorvo/unicode.h"

namespace lorvo::stdlib {

using core::ValueList;
using core::ValuePtr;

namespace {

// A pattern is nearly always the same for every row of a query. Translation can turn
// a short pattern into a long one (\w becomes a class of thousands of ranges), and the
// shared cache would hash and compare that long text on every call, under its lock; a
// refused pattern is not kept there at all and would be compiled again for each row.
// So each thread remembers, by the pattern as written, what it compiled to: the shared
// compiled form, or nothing for a bad pattern.
core::RegexPtr compile(const std::string& pattern) {
  constexpr std::size_t kMaxRemembered = 64;
  thread_local std::unordered_map<std::string, core::RegexPtr> remembered;
  if (auto found = remembered.find(pattern); found != remembered.end()) return found->second;
  core::RegexPtr compiled;
  if (const auto expression = core::translate_pattern(pattern)) {
    if (auto result = core::compile_regex(*expression)) compiled = std::move(*result);
  }
  if (remembered.size() >= kMaxRemembered) remembered.clear();
  remembered.emplace(pattern, compiled);
  return compiled;
}

// The leftmost-first match at or after byte `from`.
bool search(const RE2& re, std::string_view text, std::size_t from, re2::StringPiece* groups, int count) {
  return re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, groups, count);
}

ValuePtr fn_regexp_like(ValueList& args) {
  const auto* subject = text_arg(args, 0);
  const auto* pattern = text_arg(args, 1);
  if (!subject || !pattern) return make_null();
  const auto re = compile(*pattern);
  if (!re) return make_bool(false);
  return make_bool(search(*re, *subject, 0, nullptr, 0));
}

ValuePtr fn_regexp_instr(ValueList& args) {
  const auto* subject = text_arg(args, 0);
  const auto* pattern = text_arg(args, 1);
  if (!subject || !pattern) return make_null();
  const auto re = compile(*pattern);
  re2::StringPiece match;
  if (!re || !search(*re, *subject, 0, &match, 1)) return make_int(-1);
  const auto before = static_cast<std::size_t>(match.data() - subject->data());
  return make_int(static_cast<std::int64_t>(unicode::count_chars(std::string_view(*subject).substr(0, before))) + 1);
}

ValuePtr fn_regexp_substr(ValueList& args) {
  const auto* subject = text_arg(args, 0);
  const auto* pattern = text_arg(args, 1);
  if (!subject || !pattern) return make_null();
  const auto re = compile(*pattern);
  re2::StringPiece match;
  if (!re || !search(*re, *subject, 0, &match, 1)) return make_text("");
  return make_text(std::string(match.data(), match.size()));
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The group a reference names: a decimal number is a group number, anything else a
// group name. -1 when there is no such group.
int group_index(std::string_view name, bool braced, const RE2& re) {
  std::string_view digits = name;
  if (braced && !digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool numeric = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) {
    std::uint64_t number = 0;
    for (const char c : digits) {
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      if (number > static_cast<std::uint64_t>(re.NumberOfCapturingGroups())) return -1;
    }
    return static_cast<int>(number);
  }
  const auto& named = re.NamedCapturingGroups();
  const auto found = named.find(std::string(name));
  return found == named.end() ? -1 : found->second;
}

// Takes an expansion's bytes in place of the text, so its size is known before the
// text grows by it.
struct ExpansionSize {
  ResultSize size;
  void append(std::string_view text) { size.add(text.size()); }
  void append(const char*, std::size_t count) { size.add(count); }
  void push_back(char) { size.add(1); }
};

template <typename Out>
void append_group(Out& out, std::string_view name, bool braced, const RE2& re,
                  const std::vector<re2::StringPiece>& groups) {
  const int index = group_index(name, braced, re);
  if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return;
  const auto& group = groups[static_cast<std::size_t>(index)];
  if (group.data() != nullptr) out.append(group.data(), group.size());
}

// Appends the replacement for one match, resolving $-references.
template <typename Out>
void expand(Out& out, std::string_view replacement, const RE2& re,
            const std::vector<re2::StringPiece>& groups) {
  std::size_t i = 0;
  const std::size_t n = replacement.size();
  while (i < n) {
    const auto dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    i = dollar;
    if (i + 1 >= n) {
      out.push_back('$');
      return;
    }
    const char next = replacement[i + 1];
    if (next == '$') {
      out.push_back('$');
      i += 2;
    } else if (next == '{') {
      const auto close = replacement.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.push_back('$');
        i += 1;
        continue;
      }
      append_group(out, replacement.substr(i + 2, close - i - 2), true, re, groups);
      i = close + 1;
    } else if (is_name_char(next)) {
      std::size_t end = i + 1;
      while (end < n && is_name_char(replacement[end])) ++end;
      append_group(out, replacement.substr(i + 1, end - i - 1), false, re, groups);
      i = end;
    } else {
      out.push_back('$');
      i += 1;
    }
  }
}

std::size_t next_char_start(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

ValuePtr fn_regexp_replace(ValueList& args) {
  const auto* subject_arg = text_arg(args, 0);
  const auto* pattern = text_arg(args, 1);
  const auto* replacement = text_arg(args, 2);
  if (!subject_arg || !pattern || !replacement) return make_null();
  const std::string_view subject = *subject_arg;
  const auto re = compile(*pattern);
  if (!re) return make_text(*subject_arg);

  const bool literal = replacement->find('$') == std::string::npos;
  const int count = literal ? 1 : re->NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
  std::string out;
  std::size_t copied = 0;  // end of the text already copied or replaced
  std::size_t from = 0;
  std::size_t last_end = std::numeric_limits<std::size_t>::max();  // no match yet
  // A replacement that would grow the text past the limit is refused rather than
  // allocated: an empty pattern inserts the replacement between every two characters.
  // Each piece is measured before it is appended.
  const auto fits_with = [&](std::size_t more) { return ResultSize().add(out.size()).add(more).fits(); };
  while (from <= subject.size() && search(*re, subject, from, groups.data(), count)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - subject.data());
    const std::size_t end = start + groups[0].size();
    if (start == end && end == last_end) {
      // An empty match right after the previous match is skipped: look again from the
      // next character.
      if (from >= subject.size()) break;
      from = next_char_start(subject, from);
      continue;
    }
    std::uint64_t replaced = replacement->size();
    if (!literal) {
      ExpansionSize expansion;
      expand(expansion, *replacement, *re, groups);
      replaced = expansion.size.bytes();
    }
    if (!fits_with(ResultSize().add(start - copied).add(replaced).bytes())) return make_null();
    out.append(subject.substr(copied, start - copied));
    if (literal) {
      out.append(*replacement);
    } else {
      expand(out, *replacement, *re, groups);
    }
    copied = end;
    last_end = end;
    from = end;
  }
  if (!fits_with(subject.size() - copied)) return make_null();
  out.append(subject.substr(copied));
  return make_text(std::move(out));
}

core::Signature sig(ast::TypeList params, ast::TypePtr ret) { return core::Signature(std::move(params), std::move(ret)); }

}  // namespace

void register_regex_functions(ScalarRegistrar& r) {
  using namespace ast;
  auto text = [] { return make_text_type(); };
  r.add("regexp_instr", fn_regexp_instr, sig(make_type_list(text(), text()), make_int_type()),
        "The character position (from 1) where the pattern first matches in the text, case-sensitive: "
        "`regexp_instr('éa', 'a')` is 2; -1 when it does not match or the pattern is invalid. Null for a Null "
        "argument.");
  r.add("regexp_like", fn_regexp_like, sig(make_type_list(text(), text()), make_boolean_type()),
        "Whether the pattern matches anywhere in the text, case-sensitive (the REGEXP operator ignores case) and "
        "unanchored; false for an invalid pattern. Null for a Null argument.");
  r.add("regexp_replace", fn_regexp_replace, sig(make_type_list(text(), text(), text()), text()),
        "The text with every match of the pattern replaced; `$1`, `${1}` or `${name}` in the replacement insert a "
        "group and `$$` a dollar sign. The text unchanged for an invalid pattern. Null for a Null argument or a "
        "result over 1 GiB.");
  r.add("regexp_substr", fn_regexp_substr, sig(make_type_list(text(), text()), text()),
        "The first match of the pattern in the text, case-sensitive; `''` when it does not match or the pattern is "
        "invalid. Null for a Null argument.");
}

}  // namespace lorvo::stdlib
