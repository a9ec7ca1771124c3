#include "line_scratch.h"

#include <atomic>

namespace lorvo::git::detail {

namespace {

// Lines' worth of buffers that the threads counting lines keep between
// counts beyond their small ones, all of them together. Long changes (to
// translation files, say) come back often, and buffers made afresh for each
// one cost page faults and clearing; but eight workers each keeping their own
// raised the walk's peak by over 30 MiB.
constexpr std::size_t kLinesKeptByAll = 1 << 16;
std::atomic<std::size_t> lines_kept_by_all{0};

}  // namespace

Scratch::~Scratch() { lines_kept_by_all.fetch_sub(claimed, std::memory_order_relaxed); }

void Scratch::release_if_large() {
  constexpr std::size_t kAlwaysKept = 1 << 14;
  const std::size_t lines = old_lines.capacity() + new_lines.capacity() + whole_old_lines.capacity() +
                            whole_new_lines.capacity();
  if (lines <= kAlwaysKept || lines <= claimed) return;
  const std::size_t more = lines - claimed;
  if (lines_kept_by_all.fetch_add(more, std::memory_order_relaxed) + more <= kLinesKeptByAll) {
    claimed = lines;
    return;
  }
  lines_kept_by_all.fetch_sub(more + claimed, std::memory_order_relaxed);
  claimed = 0;
  *this = Scratch();
}

}  // namespace lorvo::git::detail
