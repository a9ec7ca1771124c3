/*
 * Turns the program's argument vector into a CommandLine and picks the run mode from it.
 * parse_command_line first looks for help and version anywhere, then walks the arguments left to
 * right: each option found in kOptionNames either sets a flag or takes the next argument as its
 * value, and -r takes every following argument up to one that starts with a dash. The first
 * problem ends the walk with a Fail action and its message. When no repository was named, the
 * directory from the given callback is used; choose_mode then prefers a script, then a query, then
 * the line editor.
 */
#include "lorvo/cli/arguments.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <vector>

#include "lorvo/format_message.h"
#include "lorvo/unicode.h"

namespace lorvo::cli {

namespace {

enum class Option : std::uint8_t { Repos, Script, Query, Pagination, PageSize, Output, Analysis, Editor, MemoryLimit, NoCache, CacheDir };

struct OptionName {
  std::string_view name;
  Option option;
};

// Names are matched whole, so "-ps" never reads as "-p", and a spelling such as "--repos=x" is not
// found and is refused as an unknown command.
constexpr OptionName kOptionNames[] = {
    {"-r", Option::Repos},       {"--repos", Option::Repos},
    {"-s", Option::Script},      {"--script", Option::Script},
    {"-q", Option::Query},       {"--query", Option::Query},
    {"-p", Option::Pagination},  {"--pagination", Option::Pagination},
    {"-ps", Option::PageSize},   {"--pagesize", Option::PageSize},
    {"-o", Option::Output},      {"--output", Option::Output},
    {"-a", Option::Analysis},    {"--analysis", Option::Analysis},
    {"-e", Option::Editor},      {"--editor", Option::Editor},
    {"--memory-limit", Option::MemoryLimit},
    {"--no-cache", Option::NoCache},             {"--cache-dir", Option::CacheDir},
};

std::optional<Option> find_option(std::string_view name) {
  for (const auto& entry : kOptionNames) {
    if (entry.name == name) return entry.option;
  }
  return std::nullopt;
}

bool any_equals(std::span<const std::string> args, std::string_view a, std::string_view b) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& s) { return s == a || s == b; });
}

bool starts_with_dash(std::string_view s) { return !s.empty() && s.front() == '-'; }

// Case is ignored, so "JSON" gives Json; "render" and "table" both give the boxed table.
std::optional<OutputFormat> parse_output_format(std::string_view value) {
  const std::string lower = unicode::to_lower(value);
  if (lower == "render" || lower == "table") return OutputFormat::Render;
  if (lower == "json") return OutputFormat::Json;
  if (lower == "csv") return OutputFormat::Csv;
  if (lower == "yaml") return OutputFormat::Yaml;
  return std::nullopt;
}

// One leading '+' is allowed, so "+12" gives 12; "", "+", "-3" and "1e3" are refused, and
// from_chars refuses a number too big for 64 bits.
std::optional<std::uint64_t> parse_page_size(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

CommandLine with_action(CommandAction action) {
  CommandLine command;
  command.action = action;
  return command;
}

CommandLine fail(std::string message) {
  CommandLine command = with_action(CommandAction::Fail);
  command.error = std::move(message);
  return command;
}

}  // namespace

// Sizes are in bytes with an optional binary suffix in either case: "512M" gives 512 * 2^20 =
// 536870912, while "M" alone or "0" is refused.
std::optional<std::uint64_t> parse_memory_size(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': unit = std::uint64_t{1} << 10; break;
      case 'm': case 'M': unit = std::uint64_t{1} << 20; break;
      case 'g': case 'G': unit = std::uint64_t{1} << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Dividing the bound by the unit before comparing keeps the product from overflowing; with "G"
  // the largest accepted number is 2^32, giving exactly 2^62 bytes.
  if (number == 0 || number > (std::uint64_t{1} << 62) / unit) return std::nullopt;
  return number * unit;
}

std::optional<std::string> process_current_directory() {
  // getcwd fails with ERANGE when the buffer is too short, so the buffer doubles until the path
  // fits; any other error, or a buffer grown past 1 MiB, answers nothing.
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  // A path that is not valid UTF-8 is answered as ".", which names the same directory without
  // carrying those bytes.
  if (!unicode::is_valid_utf8(path)) return std::string(".");
  return path;
}

CommandLine parse_command_line(std::span<const std::string> args, const CurrentDirectoryFn& current_directory) {
  // Help and version are looked for before anything else, so they win over every
  // error wherever they stand, even as the value of another option.
  if (any_equals(args, "-h", "--help")) return with_action(CommandAction::Help);
  if (any_equals(args, "-v", "--version")) return with_action(CommandAction::Version);

  // Query texts and the other values are UTF-8 text; repository paths are not held to it.
  // An argument is checked only when the walk reaches it, so the first error on
  // the line is the one reported.
  auto invalid_utf8 = [&](std::size_t k) -> std::optional<CommandLine> {
    if (unicode::is_valid_utf8(args[k])) return std::nullopt;
    return fail(format_message("Argument {} is not valid UTF-8", unicode::to_valid_utf8(args[k])));
  };

  CommandLine command;
  Arguments& arguments = command.arguments;
  // Index 0 is the program's name and is never checked or parsed.
  std::size_t i = 1;
  while (i < args.size()) {
    // Only arguments reached here, as option names, are checked; the paths after -r are taken
    // inside their own case and never reach this check.
    if (auto refused = invalid_utf8(i)) return std::move(*refused);
    const std::string& arg = args[i];
    // A plain word here is one no option consumed, such as a second word after -q.
    if (!starts_with_dash(arg)) return fail(format_message("Unknown argument {}", arg));
    const std::optional<Option> option = find_option(arg);
    if (!option) return fail(format_message("Unknown command {}", arg));

    // The next argument is taken as the value even when it starts with a dash: "-q -a" runs the
    // query text "-a".
    const bool has_value = i + 1 < args.size();
    const bool takes_one_value = *option == Option::Script || *option == Option::Query ||
                                 *option == Option::PageSize || *option == Option::Output ||
                                 *option == Option::MemoryLimit;
    // --cache-dir's value is not among them: a directory is bytes, as the system takes it.
    if (has_value && takes_one_value) {
      if (auto refused = invalid_utf8(i + 1)) return std::move(*refused);
    }
    switch (*option) {
      case Option::Pagination:
        arguments.pagination = true;
        ++i;
        break;
      case Option::Analysis:
        arguments.analysis = true;
        ++i;
        break;
      case Option::Editor:
        arguments.enable_line_editor = true;
        ++i;
        break;
      case Option::NoCache:
        arguments.no_cache = true;
        ++i;
        break;
      case Option::CacheDir:
        if (!has_value) return fail(format_message("Argument {} must be followed by the directory", arg));
        // The directory is taken verbatim, with no UTF-8 check and no test for a leading dash.
        arguments.cache_dir = args[i + 1];
        i += 2;
        break;
      case Option::Repos:
        if (!has_value) return fail(format_message("Argument {} must be followed by one or more path", arg));
        ++i;
        // An empty argument is a path too; only a non-empty "-..." ends the run. A
        // path is bytes, as the system and git take it: it need not be UTF-8 (the
        // repo column and messages show such bytes as U+FFFD).
        while (i < args.size() && !starts_with_dash(args[i])) arguments.repos.push_back(args[i++]);
        break;
      case Option::Script:
        if (!has_value) return fail(format_message("Argument {} must be followed by the file", arg));
        // Each single-value option keeps the last value given when it is repeated; only -r
        // accumulates.
        command.script = args[i + 1];
        i += 2;
        break;
      case Option::Query:
        if (!has_value) return fail(format_message("Argument {} must be followed by the query", arg));
        command.query = args[i + 1];
        i += 2;
        break;
      case Option::PageSize: {
        if (!has_value) return fail(format_message("Argument {} must be followed by the page size", arg));
        const auto size = parse_page_size(args[i + 1]);
        // Parse failures of a value name no argument, unlike a missing value, which names the
        // option.
        if (!size) return fail("Invalid page size");
        arguments.page_size = *size;
        i += 2;
        break;
      }
      case Option::Output: {
        if (!has_value) return fail(format_message("Argument {} must be followed by output format", arg));
        const auto format = parse_output_format(args[i + 1]);
        if (!format) return fail("Invalid output format");
        arguments.output_format = *format;
        i += 2;
        break;
      }
      case Option::MemoryLimit: {
        if (!has_value) return fail(format_message("Argument {} must be followed by the size", arg));
        const auto size = parse_memory_size(args[i + 1]);
        if (!size) return fail("Invalid memory limit");
        arguments.memory_limit = *size;
        i += 2;
        break;
      }
    }
  }

  // The callback is asked only when no -r path was gathered; an empty callback, or one that
  // answers nothing, makes this a failure.
  if (arguments.repos.empty()) {
    std::optional<std::string> directory = current_directory ? current_directory() : std::nullopt;
    if (!directory) return fail("Missing repositories paths");
    arguments.repos.push_back(std::move(*directory));
  }
  return command;
}

Mode choose_mode(const CommandLine& command) {
  // A script wins over -q when both are given, and -e only matters when neither is.
  if (command.script) return Mode::Script;
  if (command.query) return Mode::Query;
  return command.arguments.enable_line_editor ? Mode::LineEditor : Mode::Interactive;
}

}  // namespace lorvo::cli
