// Replays seed files through the query road without a fuzzer, so every build, under the
// sanitizers too, runs the corpus as a test. A seed file holds one query text per line;
// blank lines and lines that start with "--" are headings. A query that is refused is a
// pass; the run fails only by crashing, aborting or a sanitizer's report, and then names
// the seed it was running.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "query_road.h"

#if defined(__SANITIZE_ADDRESS__)
#define LORVO_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LORVO_REPLAY_SANITIZED 1
#endif
#endif
#ifdef LORVO_REPLAY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Written before each seed runs, so a handler can print it without allocating.
std::string current_seed;
volatile std::sig_atomic_t seed_named = 0;

void name_current_seed() {
  if (seed_named) return;
  seed_named = 1;
  const char lead[] = "\nfault while replaying ";
  (void)!::write(STDERR_FILENO, lead, sizeof lead - 1);
  (void)!::write(STDERR_FILENO, current_seed.data(), current_seed.size());
  (void)!::write(STDERR_FILENO, "\n", 1);
}

extern "C" void on_fatal_signal(int signal_number) {
  name_current_seed();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void watch_for_faults() {
  // The address sanitizer reports memory faults itself and then calls back; a plain
  // build is told of them by signals. An abort is a signal either way.
#ifdef LORVO_REPLAY_SANITIZED
  __sanitizer_set_death_callback(name_current_seed);
#else
  std::signal(SIGSEGV, on_fatal_signal);
  std::signal(SIGBUS, on_fatal_signal);
  std::signal(SIGFPE, on_fatal_signal);
  std::signal(SIGILL, on_fatal_signal);
#endif
  std::signal(SIGABRT, on_fatal_signal);
}

}  // namespace

#ifdef LORVO_REPLAY_SANITIZED
// A report of the undefined-behaviour sanitizer ends the run through abort, where the
// handler above names the seed (its own exit skips the address sanitizer's callback).
// The environment's options still apply on top of this.
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEED_FILE...\n", argv[0]);
    return 2;
  }
  watch_for_faults();
  std::size_t replayed = 0;
  std::size_t ends[5] = {};
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
      if (line.empty() || line.starts_with("--")) continue;
      current_seed = std::string(argv[i]) + ":" + std::to_string(number) + ": " + line;
      ++ends[static_cast<int>(lorvo::fuzz::run_query_road(line))];
      ++replayed;
    }
  }
  using lorvo::fuzz::RoadEnd;
  const auto count = [&ends](RoadEnd end) { return ends[static_cast<int>(end)]; };
  std::printf("replayed %zu seeds from %d files: %zu refused by the tokenizer, %zu by the parser, "
              "%zu by the engine, %zu ran to the printers\n",
              replayed, argc - 1, count(RoadEnd::Tokenizer), count(RoadEnd::Parser), count(RoadEnd::Engine),
              count(RoadEnd::Printed));
  // A corpus that never gets past the front end would pass without testing the rest.
  if (count(RoadEnd::Printed) == 0 || count(RoadEnd::Engine) + count(RoadEnd::Printed) < replayed / 2) {
    std::fprintf(stderr, "too few seeds reach the engine: the tables or functions no longer fit the seeds\n");
    return 2;
  }
  return 0;
}
