#pragma once
// A request that the running query stop, made from a signal handler (Ctrl-C in a
// session at a terminal). The reads look at it between rows and end early; the
// query then ends as cancelled and the session goes on.
#include <string_view>

namespace lorvo {

// How a query that was asked to stop ends, wherever it stopped.
inline constexpr std::string_view kQueryCancelled = "Query cancelled";

// Safe to call from a signal handler.
void request_cancel() noexcept;
void clear_cancel() noexcept;
// One relaxed load: cheap enough to ask once a row or once a commit.
bool cancel_requested() noexcept;

}  // namespace lorvo
