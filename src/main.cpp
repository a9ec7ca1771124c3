#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "lorvo/cli/arguments.h"
#include "lorvo/cli/diagnostic_reporter.h"
#include "lorvo/cli/interrupts.h"
#include "lorvo/cli/memory_setting.h"
#include "lorvo/cli/output_stream.h"
#include "lorvo/cli/query_runner.h"
#include "lorvo/engine/engine.h"
#include "lorvo/git/repository.h"
#include "lorvo/provider/environment.h"
#include "lorvo/unicode.h"

namespace {

// Standard output that cannot be written ends the run with 101 and a report on
// standard error; a reader that has gone away ends it quietly.
int write_or_fail(std::string_view text) {
  if (auto written = lorvo::cli::standard_output().write(text); !written) {
    if (lorvo::cli::standard_output().reader_gone()) return 0;
    std::fprintf(stderr, "failed printing to stdout: %s\n", written.error().c_str());
    return 101;
  }
  return 0;
}

int run(const lorvo::cli::CommandLine& command) {
  using namespace lorvo;
  const cli::Mode mode = cli::choose_mode(command);
  auto reporter = cli::DiagnosticReporter::make_default();
  auto repositories = git::open_repositories(command.arguments.repos);
  if (!repositories) {
    const std::string source = mode == cli::Mode::Query ? command.query.value_or("") : "";
    // The message may name a path that is not UTF-8: it is shown with U+FFFD for such bytes.
    (void)reporter.report_diagnostic(source, parser::Diagnostic::error(unicode::to_valid_utf8(repositories.error())));
    return 1;
  }
  auto environment = provider::create_environment();
  cli::RunContext context{command.arguments, *repositories, environment, reporter,
                          cli::standard_output(), std::cin, ::isatty(STDIN_FILENO) == 1};
  // A person at a terminal stops a long query with Ctrl-C and goes on with the session.
  const bool interactive = mode == cli::Mode::Interactive || mode == cli::Mode::LineEditor;
  if (interactive && context.input_is_terminal) cli::catch_session_interrupts();
  std::optional<int> failure;
  switch (mode) {
    case cli::Mode::Script: failure = cli::run_script(*command.script, context); break;
    case cli::Mode::Query: failure = cli::execute_query(*command.query, context); break;
    case cli::Mode::Interactive: failure = cli::run_repl(context); break;
    case cli::Mode::LineEditor: failure = cli::run_line_editor_repl(context); break;
  }
  return failure.value_or(0);
}

}  // namespace

#if defined(LORVO_JEMALLOC)
// The diff walk runs a worker per CPU; with an allocator arena each, every worker
// keeps what it freed and peak memory grows with the CPUs. Each thread's cache
// serves the small allocations without a lock, so one arena shared by all the
// workers costs no measurable time at eight of them and keeps the memory close
// to one worker's.
// Freed pages go back to the system after a minute rather than ten seconds: a
// walk frees and allocates object buffers all along, and each page given back
// and taken again costs a fault and a page of zeros. Measured on git's own
// history on one CPU, that was a twentieth of the time, for a few MiB more at
// the peak.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1,dirty_decay_ms:60000";
}

namespace {
// The allocator sets up a thread's cache at its first allocation; when the
// address space runs out right then, it fails in a way no caller can catch.
// Every run needs far more room than this, so a limit that leaves less ends the
// run here, reported, before anything is allocated.
constexpr unsigned long long kRoomToStart = 32ull << 20;

__attribute__((constructor(101))) void refuse_to_start_without_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[128];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return;
  text[n] = '\0';
  const unsigned long long pages = std::strtoull(text, nullptr, 10);
  const unsigned long long mapped = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  if (mapped + kRoomToStart > limit.rlim_cur) {
    static constexpr char kReport[] = "Out of memory while starting\n";
    (void)!write(STDERR_FILENO, kReport, sizeof kReport - 1);
    _exit(1);
  }
}
}  // namespace
#endif

int main(int argc, char** argv) {
#if !defined(LORVO_JEMALLOC)
  // With the C library's allocator, whose threads share no cache: two arenas.
  mallopt(M_ARENA_MAX, 2);
#endif
  // A reader that goes away is seen as a failed write, which ends the run quietly
  // (see OutputStream::reader_gone); INTO a pipe it stays an error of the query.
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
  if (auto installed = lorvo::cli::install_memory_budget(command.arguments); !installed) {
    if (int code = write_or_fail(installed.error() + "\n"); code != 0) return code;
    return 1;
  }
  // Queries report running out of memory themselves; this is for what runs
  // around them (opening the repositories, reading a session's next line).
  try {
    return run(command);
  } catch (const std::bad_alloc&) {
    auto reporter = lorvo::cli::DiagnosticReporter::make_default();
    (void)reporter.report_diagnostic(
        "", lorvo::parser::Diagnostic::exception(std::string(lorvo::engine::kOutOfMemory)));
    return 1;
  }
}
