#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "lorvo/cli/arguments.h"
#include "lorvo/cli/output_stream.h"

namespace {

// Standard output that cannot be written ends the run with 101 and a report on
// standard error.
int write_or_fail(std::string_view text) {
  if (auto written = lorvo::cli::standard_output().write(text); !written) {
    std::fprintf(stderr, "failed printing to stdout: %s\n", written.error().c_str());
    return 101;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must end the run with our exit code, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv, argv + argc);
  const lorvo::cli::CommandLine command = lorvo::cli::parse_command_line(args);
  switch (command.action) {
    case lorvo::cli::CommandAction::Help:
      return write_or_fail(lorvo::cli::kHelpText);
    case lorvo::cli::CommandAction::Version:
      return write_or_fail(lorvo::cli::kVersionText);
    case lorvo::cli::CommandAction::Fail:
      if (int code = write_or_fail(command.error + "\n"); code != 0) return code;
      return 1;
    case lorvo::cli::CommandAction::Run:
      break;
  }

  // The query, script and interactive modes come with the engine and the git
  // provider; until then the run refuses plainly instead of pretending.
  std::fprintf(stderr, "Running queries is not available in this build yet\n");
  return 1;
}
