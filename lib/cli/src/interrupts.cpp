#include "lorvo/cli/interrupts.h"

#include <signal.h>

#include <atomic>

#include "lorvo/cancellation.h"

namespace lorvo::cli {

namespace {

// The handler may run on any of the process's threads, so these are lock-free atomics
// rather than plain flags.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_query_running{false};
std::atomic<bool> g_prompt_interrupted{false};

void on_interrupt(int) {
  if (g_query_running.load(std::memory_order_relaxed)) {
    request_cancel();
  } else {
    g_prompt_interrupted.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

void catch_session_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read of the prompt returns
  ::sigaction(SIGINT, &action, nullptr);
}

bool take_prompt_interrupt() { return g_prompt_interrupted.exchange(false, std::memory_order_relaxed); }

QueryInterruptScope::QueryInterruptScope() {
  clear_cancel();
  g_query_running.store(true, std::memory_order_relaxed);
}

QueryInterruptScope::~QueryInterruptScope() {
  g_query_running.store(false, std::memory_order_relaxed);
  g_prompt_interrupted.store(false, std::memory_order_relaxed);
}

}  // namespace lorvo::cli
