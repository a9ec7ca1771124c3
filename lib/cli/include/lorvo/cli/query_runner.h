#pragma once
// The run of one query text, from tokens to printed results, and the three modes
// that drive it.
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvo/cli/arguments.h"
#include "lorvo/cli/diagnostic_reporter.h"
#include "lorvo/cli/output_stream.h"
#include "lorvo/core/environment.h"
#include "lorvo/git/repository.h"

namespace lorvo::cli {

// What a run needs besides the query text. The streams are the process's own in the
// program and in-memory ones in tests.
struct RunContext {
  const Arguments& arguments;
  const std::vector<git::Repository>& repositories;
  core::Environment& environment;
  DiagnosticReporter& reporter;
  OutputStream& out;
  std::istream& in;  // pager replies and interactive input
  bool input_is_terminal = false;
};

// Runs one query text. Answers nothing on success, or the exit code that ends the
// process (after the failure was reported).
std::optional<int> execute_query(std::string_view text, RunContext& context);

std::optional<int> run_script(const std::string& path, RunContext& context);
std::optional<int> run_repl(RunContext& context);
std::optional<int> run_line_editor_repl(RunContext& context);

}  // namespace lorvo::cli
