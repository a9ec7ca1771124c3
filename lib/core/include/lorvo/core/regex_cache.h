#pragma once
// Compiled regular expressions, shared process-wide. Patterns are nearly always
// constant over a query while they run once per row, so each distinct pattern is
// translated and compiled once and then reused. The cache is bounded (least recently
// used entries go first) and safe to use from several threads; an entry handed out
// stays valid after it leaves the cache.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lorvo/result.h"

namespace re2 {
class RE2;
}

namespace lorvo::core {

// How the pattern text is read before it is compiled.
enum class PatternSyntax : std::uint8_t {
  // RE2's own syntax, unanchored.
  Regex = 0,
  // LIKE: lower-cased, "%" -> ".*", "_" -> ".", every other character itself,
  // anchored, multi-line.
  Like = 1,
  // GLOB: "*" any text, "?" one character, "[...]" and "[^...]" one character of a
  // class, every other character itself; letter case kept, the whole text matched.
  Glob = 2,
  // REGEXP: the query language's regular expressions (translate_pattern), letter case
  // ignored, unanchored; "^" and "$" hold at the ends of the whole text.
  Regexp = 3,
};

using RegexPtr = std::shared_ptr<const re2::RE2>;

// The expression text that a LIKE or GLOB pattern becomes (without LIKE's multi-line
// flag).
std::string like_to_regex(std::string_view pattern);
std::string glob_to_regex(std::string_view pattern);

class RegexCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 256;

  explicit RegexCache(std::size_t capacity = kDefaultCapacity);

  // The compiled expression of `pattern` read with `syntax`, or the engine's
  // description of why it does not compile (failures are not cached).
  Result<RegexPtr> get_or_compile(std::string_view pattern, PatternSyntax syntax = PatternSyntax::Regex);

  std::size_t size() const;

  // The one cache the whole program shares.
  static RegexCache& shared();

 private:
  using Key = std::pair<PatternSyntax, std::string>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Entry {
    RegexPtr regex;
    std::list<Key>::iterator recency;
  };

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Key> recency_;  // most recently used first
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

// RegexCache::shared().get_or_compile(pattern, syntax).
Result<RegexPtr> compile_regex(std::string_view pattern, PatternSyntax syntax = PatternSyntax::Regex);

}  // namespace lorvo::core
