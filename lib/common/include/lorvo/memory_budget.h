#pragma once
// The memory budget: a limit on the bytes the program holds on its heap, so that
// a query that needs more ends with std::bad_alloc (reported as running out of
// memory) instead of being killed by the system.
//
// Every allocation through operator new is counted, whichever thread makes it:
// hash tables, sort buffers, groups, materialised tables and objects read from
// the repository alike. The operators are replaced in the same object as these
// functions, so a program that uses them has the count. Without a limit set
// (kNoLimit) the count only runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lorvo::memory {

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Each thread gathers its allocations and releases up to this many bytes
// before adding them to the shared count, so the count and the check against
// the limit can lag by this much per thread.
inline constexpr std::int64_t kThreadBatch = std::int64_t{256} << 10;

// Sets the limit in bytes (kNoLimit: none) and answers the one before.
std::uint64_t set_limit(std::uint64_t bytes) noexcept;
std::uint64_t limit() noexcept;

// The bytes held now, as far as the shared count and this thread know.
std::uint64_t in_use() noexcept;

// Whether `bytes` more can be allocated now without passing the limit: a
// structure whose size is known before it is built is refused up front.
bool fits(std::uint64_t bytes) noexcept;

// The limit when none is asked for: three quarters of the memory the program can
// get when it starts, that is the least of the physical memory, the limits of the
// control groups it runs in (memory.max, or memory.limit_in_bytes for the first
// version of control groups, from its own group up to the top) and the memory the
// system says is available without swapping (MemAvailable in /proc/meminfo).
// kNoLimit when none of them can be read.
std::uint64_t default_limit();

// The same worked out from given facts: `read` answers the whole text of a file of
// the system (/proc/self/cgroup, /proc/meminfo, the control groups' files) or
// nothing when it cannot be read; `physical` is the physical memory (kNoLimit:
// unknown).
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;
std::uint64_t default_limit(const SystemFileReader& read, std::uint64_t physical);

}  // namespace lorvo::memory
