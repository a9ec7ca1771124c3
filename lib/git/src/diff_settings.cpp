#include "lorvo/git/diff_settings.h"

#include <git2.h>

#include <optional>
#include <string>

#include "library_handles.h"
#include "lorvo/format_message.h"
#include "lorvo/git/error_text.h"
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

// The algorithm a value of diff.algorithm names, in any case, as git reads it;
// none for a name git refuses (an empty value among them).
std::optional<LineAlgorithm> algorithm_named(std::string_view value) {
  const std::string lower = unicode::to_lower(value);
  if (lower == "myers" || lower == "default") return LineAlgorithm::Myers;
  if (lower == "minimal") return LineAlgorithm::Minimal;
  if (lower == "patience") return LineAlgorithm::Patience;
  if (lower == "histogram") return LineAlgorithm::Histogram;
  return std::nullopt;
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
  // Every value given counts, as git reads each one: a name it does not know in
  // any of the files ends the query, even where a later file sets a good one.
  struct Algorithms {
    LineAlgorithm last = LineAlgorithm::Myers;
    std::optional<std::string> refused;
  } algorithms;
  const int listed = git_config_get_multivar_foreach(
      config.get(), "diff.algorithm", nullptr,
      [](const git_config_entry* entry, void* payload) {
        auto& seen = *static_cast<Algorithms*>(payload);
        const std::string value = entry->value ? entry->value : "";
        if (auto algorithm = algorithm_named(value)) seen.last = *algorithm;
        else if (!seen.refused) seen.refused = value;
        return 0;
      },
      &algorithms);
  if (listed != 0 && listed != GIT_ENOTFOUND) return make_error(last_error_text("Could not read diff.algorithm"));
  if (algorithms.refused) {
    return make_error(
        format_message("Invalid value for diff.algorithm: {} (myers, default, minimal, patience or histogram)",
                       debug_string(*algorithms.refused)));
  }
  if (listed == 0) settings.algorithm = algorithms.last;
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
