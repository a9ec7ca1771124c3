#include "lorvo/git/diff_settings.h"

#include <git2.h>

#include "lorvo/unicode.h"

namespace lorvo::git {

Result<DiffSettings> read_diff_settings(const Repository& repo) {
  DiffSettings settings;
  git_config* config = nullptr;
  if (git_repository_config_snapshot(&config, repo.handle()) != 0) return make_error(last_error_text());
  git_config_entry* entry = nullptr;
  if (git_config_get_entry(&entry, config, "diff.renames") == 0) {
    std::string value = entry->value ? entry->value : "";
    git_config_entry_free(entry);
    std::string lower = unicode::to_lower(value);
    int flag = 0;
    if (lower == "copy" || lower == "copies") {
      settings.renames = RenameMode::Copies;
    } else if (value.empty()) {
      settings.renames = RenameMode::Renames;
    } else if (git_config_parse_bool(&flag, value.c_str()) == 0) {
      settings.renames = flag ? RenameMode::Renames : RenameMode::Off;
    } else {
      git_config_free(config);
      return make_error(last_error_text("Invalid value for diff.renames"));
    }
  }
  if (git_config_get_entry(&entry, config, "diff.algorithm") == 0) {
    std::string lower = unicode::to_lower(entry->value ? entry->value : "");
    git_config_entry_free(entry);
    // Other names are left to Myers, like an unset value.
    if (lower == "histogram") settings.algorithm = LineAlgorithm::Histogram;
    else if (lower == "minimal") settings.algorithm = LineAlgorithm::Minimal;
  }
  std::int64_t limit = 0;
  int code = git_config_get_int64(&limit, config, "diff.renameLimit");
  if (code == 0) {
    settings.rename_limit = limit < 0 ? 0 : static_cast<std::uint64_t>(limit);
  } else if (code != GIT_ENOTFOUND) {
    git_config_free(config);
    return make_error(last_error_text("Invalid value for diff.renameLimit"));
  }
  git_config_free(config);
  return settings;
}

}  // namespace lorvo::git
