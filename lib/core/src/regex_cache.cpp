#include "lorvo/core/regex_cache.h"

#include <re2/re2.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "lorvo/core/regex_translate.h"
#include "lorvo/unicode.h"

namespace lorvo::core {

namespace {

constexpr std::string_view kMultiLineFlag = "(?m)";

// The lower-cased pattern with "%" as ".*" and "_" as ".", anchored at both ends,
// every other character standing for itself.
std::string wildcards_to_regex(std::string_view pattern) {
  const std::string lowered = unicode::to_lower(pattern);
  std::string out = "^";
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i <= lowered.size(); ++i) {
    if (i < lowered.size() && lowered[i] != '%' && lowered[i] != '_') continue;
    out.append(RE2::QuoteMeta(std::string_view(lowered).substr(piece_start, i - piece_start)));
    if (i < lowered.size()) out.append(lowered[i] == '%' ? ".*" : ".");
    piece_start = i + 1;
  }
  return out.append("$");
}

// One code point in the form RE2 reads alike inside and outside a class.
void append_code_point(std::string& out, char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  out.append(buffer);
}

// The RE2 class for the GLOB class whose "[" is at byte `open`, and the byte after its
// "]"; nothing when no "]" closes it. A "^" right after "[" negates, a "]" first in the
// class is a member, "a-z" is a range unless "-" is first or last, a range written
// backwards adds only its first character, and a backslash is an ordinary member.
std::optional<std::pair<std::string, std::size_t>> glob_class(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  std::string out = "[";
  if (i < pattern.size() && pattern[i] == '^') {
    out.push_back('^');
    ++i;
  }
  bool first = true;
  // The last single member, which a "-" may extend (while `has_prior`).
  char32_t prior = 0;
  bool has_prior = false;
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) return std::pair{out.append("]"), i + 1};
    first = false;
    const char32_t c = unicode::decode_next(pattern, i);
    if (c == '-' && has_prior && i < pattern.size() && pattern[i] != ']') {
      const char32_t last = unicode::decode_next(pattern, i);
      if (prior <= last) {
        append_code_point(out, prior);
        out.push_back('-');
        append_code_point(out, last);
      }
      has_prior = false;
      continue;
    }
    append_code_point(out, c);
    prior = c;
    has_prior = true;
  }
  return std::nullopt;
}

Result<RegexPtr> compile(std::string_view pattern, PatternSyntax syntax) {
  std::string expression;
  RE2::Options options;
  options.set_log_errors(false);
  switch (syntax) {
    case PatternSyntax::Regex:
      expression.assign(pattern);
      break;
    case PatternSyntax::Like:
      // A flag group rather than an option: RE2's multi-line mode is only reachable
      // through the syntax when Perl classes and non-greedy operators stay on.
      expression.append(kMultiLineFlag).append(like_to_regex(pattern));
      break;
    case PatternSyntax::Glob:
      expression = glob_to_regex(pattern);
      // "*" and "?" stand for any character, a line feed too.
      options.set_dot_nl(true);
      break;
    case PatternSyntax::Regexp: {
      auto translated = translate_pattern(pattern);
      if (!translated) return make_error(std::move(translated.error()));
      expression = std::move(*translated);
      options.set_case_sensitive(false);
      break;
    }
  }
  auto regex = std::make_shared<const RE2>(expression, options);
  if (!regex->ok()) {
    std::string error = regex->error();
    // The flag group is ours; the user should see only the expression they wrote.
    if (syntax == PatternSyntax::Like) {
      const std::string quoted = std::string(": ").append(kMultiLineFlag);
      if (const auto at = error.find(quoted); at != std::string::npos) error.erase(at + 2, kMultiLineFlag.size());
    }
    // RE2 quotes the failing part of what it compiled, which after translation may be a
    // class of thousands of ranges; the user's own text names the fault as well.
    if (syntax == PatternSyntax::Regexp) {
      const RE2 written(re2::StringPiece(pattern.data(), pattern.size()), options);
      if (!written.ok()) error = written.error();
    }
    return make_error(std::move(error));
  }
  return regex;
}

}  // namespace

std::string like_to_regex(std::string_view pattern) {
  // Users write LIKE '%.md' or LIKE 'c++%' and mean the characters themselves.
  return wildcards_to_regex(pattern);
}

std::string glob_to_regex(std::string_view pattern) {
  // Users write GLOB '*.c++' or GLOB 'v1.(rc)*' and mean the characters themselves:
  // only the wildcards and classes are read, everything else is quoted. A "[" that no
  // "]" closes matches nothing, so the whole pattern matches no text.
  std::string out = "^";
  std::size_t piece_start = 0;
  auto flush = [&](std::size_t end) {
    out.append(RE2::QuoteMeta(pattern.substr(piece_start, end - piece_start)));
  };
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '*' && c != '?' && c != '[') {
      ++i;
      continue;
    }
    flush(i);
    if (c == '[') {
      auto klass = glob_class(pattern, i);
      if (!klass) return "[^\\x00-\\x{10FFFF}]";
      out.append(klass->first);
      i = klass->second;
    } else {
      out.append(c == '*' ? ".*" : ".");
      ++i;
    }
    piece_start = i;
  }
  flush(pattern.size());
  return out.append("$");
}

std::size_t RegexCache::KeyHash::operator()(const Key& key) const {
  return std::hash<std::string>{}(key.second) * 31U + static_cast<std::size_t>(key.first);
}

RegexCache::RegexCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

Result<RegexPtr> RegexCache::get_or_compile(std::string_view pattern, PatternSyntax syntax) {
  Key key{syntax, std::string(pattern)};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) {
      recency_.splice(recency_.begin(), recency_, found->second.recency);
      return found->second.regex;
    }
  }
  // Compile outside the lock: a slow pattern must not hold up other threads. Two
  // threads may both compile the same new pattern; the second simply wins.
  Result<RegexPtr> compiled = compile(pattern, syntax);
  if (!compiled) return compiled;

  const std::lock_guard lock(mutex_);
  if (const auto found = entries_.find(key); found != entries_.end()) {
    recency_.erase(found->second.recency);
    entries_.erase(found);
  }
  while (entries_.size() >= capacity_) {
    entries_.erase(recency_.back());
    recency_.pop_back();
  }
  recency_.push_front(key);
  entries_.emplace(std::move(key), Entry{*compiled, recency_.begin()});
  return compiled;
}

std::size_t RegexCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

RegexCache& RegexCache::shared() {
  static RegexCache cache;
  return cache;
}

Result<RegexPtr> compile_regex(std::string_view pattern, PatternSyntax syntax) {
  return RegexCache::shared().get_or_compile(pattern, syntax);
}

}  // namespace lorvo::core
