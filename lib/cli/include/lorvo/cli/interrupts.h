#pragma once
// Ctrl-C in an interactive session at a terminal. While a query runs it cancels the
// query, which ends as "Query cancelled" with the session and its variables intact;
// at the plain loop's prompt it drops the line being typed. Where nobody sits at a
// terminal (a pipe, a file, -q) SIGINT keeps its usual effect and ends the run.
namespace lorvo::cli {

// Takes SIGINT over for the rest of the process. A system call it interrupts is not
// restarted, so the read of the next line returns at once.
void catch_session_interrupts();

// Whether Ctrl-C came while no query ran since the last call; answers it once.
bool take_prompt_interrupt();

// While one is alive a query runs: Ctrl-C asks it to stop (lorvo/cancellation.h).
// Each starts with no request pending.
class QueryInterruptScope {
 public:
  QueryInterruptScope();
  ~QueryInterruptScope();
  QueryInterruptScope(const QueryInterruptScope&) = delete;
  QueryInterruptScope& operator=(const QueryInterruptScope&) = delete;
};

}  // namespace lorvo::cli
