/*
 * Picks the process memory limit and installs it. A limit given in the arguments wins; otherwise
 * the environment variable named by kMemoryLimitVariable is used; otherwise
 * memory::default_limit() applies. install_memory_budget reads that variable and passes the chosen
 * limit to memory::set_limit.
 */
#include "lorvo/cli/memory_setting.h"

#include <cstdlib>
#include <string>

#include "lorvo/format_message.h"
#include "lorvo/memory_budget.h"

namespace lorvo::cli {

Result<std::uint64_t> choose_memory_limit(const Arguments& arguments, std::optional<std::string_view> setting) {
  if (arguments.memory_limit) return *arguments.memory_limit;
  if (setting) {
    if (auto size = parse_memory_size(*setting)) return *size;
    // A variable that is set but cannot be parsed is an error rather than a fall back to the
    // default.
    return make_error(format_message("Invalid memory limit in {}", kMemoryLimitVariable));
  }
  return memory::default_limit();
}

Result<void> install_memory_budget(const Arguments& arguments) {
  const std::string name(kMemoryLimitVariable);
  const char* value = std::getenv(name.c_str());
  auto limit = choose_memory_limit(arguments, value ? std::optional<std::string_view>(value) : std::nullopt);
  if (!limit) return make_error(std::move(limit.error()));
  memory::set_limit(*limit);
  return {};
}

}  // namespace lorvo::cli
