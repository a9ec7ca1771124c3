#include "lorvo/git/line_count.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "line_diff.h"

namespace lorvo::git {

namespace detail {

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

}  // namespace detail

bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text, LineAlgorithm algorithm) {
  thread_local detail::Scratch scratch;
  LineCounts counts;
  if (algorithm != LineAlgorithm::Histogram) {
    counts = detail::myers_counts(old_text, new_text, algorithm == LineAlgorithm::Minimal, scratch);
  } else {
    counts = detail::histogram_counts(old_text, new_text, scratch);
  }
  scratch.release_if_large();
  return counts;
}

}  // namespace lorvo::git

