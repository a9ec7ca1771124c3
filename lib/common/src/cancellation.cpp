#include "lorvo/cancellation.h"

#include <atomic>

namespace lorvo {

namespace {

// A signal handler may touch only a lock-free atomic.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_cancel_requested{false};

}  // namespace

void request_cancel() noexcept { g_cancel_requested.store(true, std::memory_order_relaxed); }

void clear_cancel() noexcept { g_cancel_requested.store(false, std::memory_order_relaxed); }

bool cancel_requested() noexcept { return g_cancel_requested.load(std::memory_order_relaxed); }

}  // namespace lorvo
