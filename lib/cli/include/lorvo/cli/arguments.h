#pragma once
// The command line: the options record of a run, the parser that fills it, and
// the help and version texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvo::cli {

enum class OutputFormat : std::uint8_t { Render = 0, Json = 1, Csv = 2, Yaml = 3 };

struct Arguments {
  std::vector<std::string> repos;
  std::uint64_t page_size = 10;
  bool analysis = false;
  bool pagination = false;
  bool enable_line_editor = false;
  OutputFormat output_format = OutputFormat::Render;
  // --memory-limit, in bytes; unset: the setting or the default (see memory_setting.h).
  std::optional<std::uint64_t> memory_limit;
  // --no-cache: no diff is read from or kept in the walk cache.
  bool no_cache = false;
  // --cache-dir, the root of the walk cache; unset: the setting or the default
  // (see lorvo/git/walk_cache.h).
  std::optional<std::string> cache_dir;
};

enum class CommandAction : std::uint8_t {
  Help,     // print kHelpText
  Version,  // print kVersionText
  Run,      // run with `arguments` in the mode chosen by choose_mode
  Fail,     // print `error` and a line feed
};

struct CommandLine {
  CommandAction action = CommandAction::Run;
  Arguments arguments;
  std::optional<std::string> query;
  std::optional<std::string> script;
  std::string error;
};

enum class Mode : std::uint8_t { Script, Query, Interactive, LineEditor };

// Answers the directory used when no repository is named, or nothing when it
// cannot be determined.
using CurrentDirectoryFn = std::function<std::optional<std::string>()>;

// The process's working directory; "." when its name is not valid UTF-8.
std::optional<std::string> process_current_directory();

// `args` holds the program's name first, then the arguments in order.
CommandLine parse_command_line(std::span<const std::string> args,
                               const CurrentDirectoryFn& current_directory = process_current_directory);

Mode choose_mode(const CommandLine& command);

// A size in bytes, with an optional K, M or G suffix (powers of 1024, either
// case): "512M", "2g", "65536". Nothing for zero, a malformed text or a size
// past 4 EiB.
std::optional<std::uint64_t> parse_memory_size(std::string_view text);

inline constexpr std::string_view kVersionText = "Lorvo version 0.43.0\n";

inline constexpr std::string_view kHelpText =
    "Lorvo is a SQL like query language to run on local repositories\n"
    "\n"
    "Usage: lorvo [OPTIONS]\n"
    "\n"
    "Options:\n"
    "-r,  --repos <REPOS>        Path for local repositories to run query on\n"
    "-s,  --script <file>        Script file contains one or more query\n"
    "-q,  --query <Lorvo Query>  Lorvo query to run on selected repositories\n"
    "-p,  --pagination           Enable print result with pagination\n"
    "-ps, --pagesize             Set pagination page size [default: 10]\n"
    "-o,  --output               Set output format [render, json, csv]\n"
    "-a,  --analysis             Print Query analysis\n"
    "-e,  --editor               Enable Lorvo Rich Line Editor\n"
    "-h,  --help                 Print Lorvo help\n"
    "-v,  --version              Print Lorvo Current Version\n";

}  // namespace lorvo::cli
