#pragma once
// Where the diff walk keeps what it computed for each commit between runs, and
// whether it does. A commit never changes, so its changes under given diff
// settings never do either: a later run reads them instead of diffing again.
#include <cstdint>
#include <optional>
#include <string>

namespace lorvo::git {

// A store that has grown to this size takes no more entries; it still serves
// the ones it holds.
inline constexpr std::uint64_t kDefaultCacheStoreBytes = std::uint64_t{1} << 30;

struct WalkCacheSettings {
  bool enabled = false;
  // The root of the stores: each repository has a directory of its own under it.
  std::string directory;
  std::uint64_t max_store_bytes = kDefaultCacheStoreBytes;
};

// The run's setting from the command line and the environment: off with
// `disabled` (--no-cache) or LORVO_CACHE=off; the root is `directory`
// (--cache-dir), else LORVO_CACHE_DIR, else $XDG_CACHE_HOME/lorvo, else
// $HOME/.cache/lorvo, and off when none of them is set.
WalkCacheSettings resolve_walk_cache_settings(bool disabled, const std::optional<std::string>& directory);

}  // namespace lorvo::git
