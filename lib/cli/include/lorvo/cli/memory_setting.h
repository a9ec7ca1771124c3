#pragma once
// Which memory budget a run gets: the --memory-limit option, else the
// LORVO_MEMORY_LIMIT environment variable, else a share of the machine's memory.
// A repository's own configuration is not asked: what a repository holds must
// not lift the bound that protects the user from it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "lorvo/cli/arguments.h"
#include "lorvo/result.h"

namespace lorvo::cli {

inline constexpr std::string_view kMemoryLimitVariable = "LORVO_MEMORY_LIMIT";

// `setting` is the variable's value, or nothing when it is not set. Fails with
// the line to print when the variable holds no valid size.
Result<std::uint64_t> choose_memory_limit(const Arguments& arguments, std::optional<std::string_view> setting);

// Chooses the limit from the options and the process's environment and sets it.
Result<void> install_memory_budget(const Arguments& arguments);

}  // namespace lorvo::cli
