/*
 * Counts removed and inserted lines between two texts with the chosen search, reusing per-thread
 * buffers, and treats bytes as binary when a zero byte appears early.
 */
#include "lorvo/git/line_count.h"

#include <algorithm>
#include <cstring>

#include "histogram.h"
#include "line_scratch.h"
#include "myers.h"
#include "patience.h"

namespace lorvo::git {

bool looks_binary(std::string_view bytes) {
  if (bytes.empty()) return false;
  // Only the first 8000 bytes are searched, so a zero byte after them leaves the bytes counted as
  // text.
  return std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), 8000)) != nullptr;
}

LineCounts count_changed_lines(std::string_view old_text, std::string_view new_text, LineAlgorithm algorithm) {
  thread_local detail::Scratch scratch;
  LineCounts counts;
  switch (algorithm) {
    case LineAlgorithm::Myers:
    case LineAlgorithm::Minimal:
      counts = detail::myers_counts(old_text, new_text, algorithm == LineAlgorithm::Minimal, scratch);
      break;
    case LineAlgorithm::Histogram: counts = detail::histogram_counts(old_text, new_text, scratch); break;
    case LineAlgorithm::Patience: counts = detail::patience_counts(old_text, new_text, scratch); break;
  }
  // Trimmed after each count, so one long change does not keep large buffers on this thread for
  // good.
  scratch.release_if_large();
  return counts;
}

}  // namespace lorvo::git
