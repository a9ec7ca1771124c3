#include "lorvo/core/regex_cache.h"

#include <re2/re2.h>

#include <functional>

#include "lorvo/unicode.h"

namespace lorvo::core {

namespace {

constexpr std::string_view kMultiLineFlag = "(?m)";

std::string replace_chars(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == from) {
      out.append(to);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The lower-cased pattern with "%" as ".*" and "_" as ".", anchored at both ends;
// `quoted` makes every other character stand for itself.
std::string wildcards_to_regex(std::string_view pattern, bool quoted) {
  const std::string lowered = unicode::to_lower(pattern);
  std::string out = "^";
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i <= lowered.size(); ++i) {
    if (i < lowered.size() && lowered[i] != '%' && lowered[i] != '_') continue;
    const std::string_view piece = std::string_view(lowered).substr(piece_start, i - piece_start);
    out.append(quoted ? RE2::QuoteMeta(piece) : std::string(piece));
    if (i < lowered.size()) out.append(lowered[i] == '%' ? ".*" : ".");
    piece_start = i + 1;
  }
  return out.append("$");
}

Result<RegexPtr> compile(std::string_view pattern, PatternSyntax syntax) {
  std::string expression;
  switch (syntax) {
    case PatternSyntax::Regex:
      expression.assign(pattern);
      break;
    case PatternSyntax::Like:
    case PatternSyntax::Regexp:
      // A flag group rather than an option: RE2's multi-line mode is only reachable
      // through the syntax when Perl classes and non-greedy operators stay on.
      expression.append(kMultiLineFlag)
          .append(syntax == PatternSyntax::Like ? like_to_regex(pattern) : regexp_to_regex(pattern));
      break;
    case PatternSyntax::Glob:
      expression = glob_to_regex(pattern);
      break;
  }
  RE2::Options options;
  options.set_log_errors(false);
  auto regex = std::make_shared<const RE2>(expression, options);
  if (!regex->ok()) {
    std::string error = regex->error();
    // The flag group is ours; the user should see only the expression they wrote.
    if (syntax == PatternSyntax::Like || syntax == PatternSyntax::Regexp) {
      const std::string quoted = std::string(": ").append(kMultiLineFlag);
      if (const auto at = error.find(quoted); at != std::string::npos) error.erase(at + 2, kMultiLineFlag.size());
    }
    return make_error(std::move(error));
  }
  return regex;
}

}  // namespace

std::string like_to_regex(std::string_view pattern) {
  // Users write LIKE '%.md' or LIKE 'c++%' and mean the characters themselves.
  return wildcards_to_regex(pattern, true);
}

std::string regexp_to_regex(std::string_view pattern) {
  // Everything outside the wildcards keeps its regular-expression meaning on purpose:
  // patterns may use classes, alternatives and escapes.
  return wildcards_to_regex(pattern, false);
}

std::string glob_to_regex(std::string_view pattern) {
  // The order matters: the "." that "*" introduces must stay unescaped.
  const std::string escaped = replace_chars(pattern, '.', "\\.");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
  return "^" + replace_chars(replace_chars(escaped, '*', ".*"), '?', ".") + "$";
#pragma GCC diagnostic pop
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
