#include "lorvo/git/diff_settings.h"

#include <git2.h>

#include <optional>
#include <string>

#include "library_handles.h"
#include "lorvo/unicode.h"

namespace lorvo::git {

namespace {

// The value of `name`, or none when it is not set.
std::optional<std::string> value_of(git_config* config, const char* name) {
  git_config_entry* raw = nullptr;
  if (git_config_get_entry(&raw, config, name) != 0) return std::nullopt;
  const detail::OwnedConfigEntry entry(raw);
  return std::string(entry->value ? entry->value : "");
}

}  // namespace

Result<DiffSettings> read_diff_settings(const Repository& repo) {
  DiffSettings settings;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo.handle()) != 0) return make_error(last_error_text());
  const detail::OwnedConfig config(raw);
  if (std::optional<std::string> value = value_of(config.get(), "diff.renames")) {
    std::string lower = unicode::to_lower(*value);
    int flag = 0;
    if (lower == "copy" || lower == "copies") {
      settings.renames = RenameMode::Copies;
    } else if (value->empty()) {
      settings.renames = RenameMode::Renames;
    } else if (git_config_parse_bool(&flag, value->c_str()) == 0) {
      settings.renames = flag ? RenameMode::Renames : RenameMode::Off;
    } else {
      return make_error(last_error_text("Invalid value for diff.renames"));
    }
  }
  if (std::optional<std::string> value = value_of(config.get(), "diff.algorithm")) {
    std::string lower = unicode::to_lower(*value);
    // Other names are left to Myers, like an unset value.
    if (lower == "histogram") settings.algorithm = LineAlgorithm::Histogram;
    else if (lower == "minimal") settings.algorithm = LineAlgorithm::Minimal;
  }
  std::int64_t limit = 0;
  int code = git_config_get_int64(&limit, config.get(), "diff.renameLimit");
  if (code == 0) {
    settings.rename_limit = limit < 0 ? 0 : static_cast<std::uint64_t>(limit);
  } else if (code != GIT_ENOTFOUND) {
    return make_error(last_error_text("Invalid value for diff.renameLimit"));
  }
  return settings;
}

}  // namespace lorvo::git
