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

// The file's whole text as one query text; the first error ends the run.
std::optional<int> run_script(const std::string& path, RunContext& context);
// One query text per line. With `input_is_terminal` an error (also a line that is
// not UTF-8) is reported and the next line is read, and the session ends normally at
// "exit" or end of input; from a pipe or a file the first error ends the run. Output
// that cannot be written ends it either way.
std::optional<int> run_repl(RunContext& context);
// The same through the line editor, which always has a person at the keyboard; where
// it cannot run, the plain loop takes over.
std::optional<int> run_line_editor_repl(RunContext& context);

}  // namespace lorvo::cli
