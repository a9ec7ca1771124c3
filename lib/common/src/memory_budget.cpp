#include "lorvo/memory_budget.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace lorvo::memory {

namespace {

constexpr std::int64_t kUnlimited = INT64_MAX;

// Bytes held, as flushed by the threads; a thread's own batch is not in it yet.
// Can dip below zero for a moment: a block freed on one thread may have been
// counted in another thread's batch that is not flushed yet.
std::atomic<std::int64_t> g_total{0};
std::atomic<std::int64_t> g_limit{kUnlimited};

// Trivial on purpose: no guard on the allocation path, no destructor that could
// run before the thread's last release.
struct ThreadCount {
  std::int64_t delta;
  bool registered;  // the batch is flushed when the thread ends
  bool ended;       // the thread is ending: its counts go straight to the total
};
thread_local ThreadCount t_count;

pthread_key_t g_end_key;
bool g_end_key_made = false;
pthread_once_t g_end_key_once = PTHREAD_ONCE_INIT;

// Runs as the thread ends: a batch left there would stay out of the total for
// good, and each thread of every query would leave a little more.
void flush_at_thread_end(void*) {
  ThreadCount& count = t_count;
  g_total.fetch_add(count.delta, std::memory_order_relaxed);
  count.delta = 0;
  count.ended = true;
}

void make_end_key() { g_end_key_made = pthread_key_create(&g_end_key, flush_at_thread_end) == 0; }

[[gnu::noinline]] void register_thread(ThreadCount& count) {
  count.registered = true;
  pthread_once(&g_end_key_once, make_end_key);
  // Any value but null makes the key's destructor run for this thread.
  if (g_end_key_made) pthread_setspecific(g_end_key, &count);
}

std::int64_t as_count(std::uint64_t bytes) {
  return bytes >= static_cast<std::uint64_t>(kUnlimited) ? kUnlimited : static_cast<std::int64_t>(bytes);
}

// Whether `bytes` more fit, as far as the shared total and this thread's batch tell.
bool room_for(std::int64_t bytes) {
  const std::int64_t limit = g_limit.load(std::memory_order_relaxed);
  if (limit == kUnlimited) return true;
  const std::int64_t held = g_total.load(std::memory_order_relaxed) + t_count.delta;
  return bytes <= limit - std::max<std::int64_t>(held, 0);
}

// Counts a block just allocated; false (and the block uncounted) when it takes
// the total past the limit.
bool count_allocated(std::int64_t bytes) {
  ThreadCount& count = t_count;
  if (!count.registered) [[unlikely]] register_thread(count);
  if (count.ended) [[unlikely]] {
    const std::int64_t total = g_total.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (total <= g_limit.load(std::memory_order_relaxed)) return true;
    g_total.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  count.delta += bytes;
  if (count.delta < kThreadBatch) [[likely]] return true;
  const std::int64_t total = g_total.fetch_add(count.delta, std::memory_order_relaxed) + count.delta;
  count.delta = 0;
  if (total <= g_limit.load(std::memory_order_relaxed)) return true;
  g_total.fetch_sub(bytes, std::memory_order_relaxed);
  return false;
}

void count_released(std::int64_t bytes) {
  ThreadCount& count = t_count;
  if (!count.registered) [[unlikely]] register_thread(count);
  if (count.ended) [[unlikely]] {
    g_total.fetch_sub(bytes, std::memory_order_relaxed);
    return;
  }
  count.delta -= bytes;
  if (count.delta > -kThreadBatch) [[likely]] return;
  g_total.fetch_add(count.delta, std::memory_order_relaxed);
  count.delta = 0;
}

}  // namespace

}  // namespace lorvo::memory

// The allocator's own answer to what a request takes, where the program is linked with
// one that gives it (jemalloc): worked out from the size alone, it spares reading the
// block's bookkeeping on every allocation and release. Absent otherwise.
extern "C" std::size_t nallocx(std::size_t size, int flags) __attribute__((weak));

namespace lorvo::memory {

namespace {

// Whether the allocator's answer from the size is what it answers for the block once
// made, for blocks of every range of size: a block freed without its size is counted
// by the block, so the two must agree. Worked out once.
bool sizes_agree() {
  if (nallocx == nullptr) return false;
  for (const std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{24}, std::size_t{100},
                                 std::size_t{1000}, std::size_t{5000}, std::size_t{40000}, std::size_t{300000},
                                 std::size_t{5} << 20}) {
    void* block = std::malloc(size);
    if (!block) return false;
    const bool agree = malloc_usable_size(block) == nallocx(size, 0);
    std::free(block);
    if (!agree) return false;
    for (const std::size_t alignment : {std::size_t{64}, std::size_t{4096}}) {
      void* aligned = nullptr;
      if (posix_memalign(&aligned, alignment, size) != 0) return false;
      const int flags = std::countr_zero(alignment);  // the allocator's flag for this alignment
      const bool also = malloc_usable_size(aligned) == nallocx(size, flags);
      std::free(aligned);
      if (!also) return false;
    }
  }
  return true;
}

bool by_request() {
  static const bool agree = sizes_agree();
  return agree;
}

// The bytes a block of `size` takes, 0 when only the block itself can tell.
std::size_t usable_size(std::size_t size, std::size_t alignment) {
  if (!by_request()) return 0;
  if (size == 0) size = 1;
  const int flags = alignment <= alignof(std::max_align_t) ? 0 : std::countr_zero(std::max(alignment, sizeof(void*)));
  return nallocx(size, flags);
}

// One attempt: nullptr when the system has no block or the budget no room.
void* try_allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  // A large block is checked before it is asked for: the system may promise
  // far more than it has, and touching such a block is what gets a process
  // killed.
  if (size >= static_cast<std::size_t>(kThreadBatch) &&
      (size > static_cast<std::size_t>(kUnlimited) || !room_for(static_cast<std::int64_t>(size)))) {
    return nullptr;
  }
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, std::max(alignment, sizeof(void*)), size) != 0) {
    block = nullptr;
  }
  if (!block) return nullptr;
  std::size_t counted = usable_size(size, alignment);
  if (counted == 0) counted = malloc_usable_size(block);
  if (count_allocated(static_cast<std::int64_t>(counted))) return block;
  std::free(block);
  return nullptr;
}

// As the standard asks: the new-handler, while there is one, is called to make room.
void* allocate(std::size_t size, std::size_t alignment) {
  while (true) {
    if (void* block = try_allocate(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void release(void* block) noexcept {
  if (!block) return;
  count_released(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}

// A release that knows the size and alignment the block was asked for.
void release(void* block, std::size_t size, std::size_t alignment) noexcept {
  if (!block) return;
  std::size_t counted = usable_size(size, alignment);
  if (counted == 0) counted = malloc_usable_size(block);
  count_released(static_cast<std::int64_t>(counted));
  std::free(block);
}

// The number a control group's limit file holds; kNoLimit for "max" (none) and for
// a file that cannot be read.
std::uint64_t read_number(const SystemFileReader& read, const std::string& path) {
  const std::optional<std::string> text = read(path);
  if (!text || text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return kNoLimit;
  return std::strtoull(text->c_str(), nullptr, 10);
}

// The smallest limit on the way from the process's control group up to the top.
std::uint64_t control_group_limit(const SystemFileReader& read) {
  std::uint64_t smallest = kNoLimit;
  const std::optional<std::string> groups = read("/proc/self/cgroup");
  if (!groups) return smallest;
  std::size_t line_start = 0;
  while (line_start < groups->size()) {
    std::size_t line_end = groups->find('\n', line_start);
    if (line_end == std::string::npos) line_end = groups->size();
    const std::string entry = groups->substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    std::string path = entry.substr(second + 1);
    std::string root, file_name;
    if (entry.compare(0, first, "0") == 0 && controllers.empty()) {
      root = "/sys/fs/cgroup";
      file_name = "/memory.max";
    } else if (controllers == "memory" || controllers.starts_with("memory,") ||
               controllers.find(",memory") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      file_name = "/memory.limit_in_bytes";
    } else {
      continue;
    }
    if (path == "/") path.clear();  // the top group's files stand in the root itself
    while (true) {
      smallest = std::min(smallest, read_number(read, root + path + file_name));
      if (path.empty()) break;
      path.erase(path.rfind('/'));
    }
  }
  return smallest;
}

// What the system could hand out now without swapping; kNoLimit when it does not say.
std::uint64_t available_memory(const SystemFileReader& read) {
  const std::optional<std::string> info = read("/proc/meminfo");
  if (!info) return kNoLimit;
  constexpr std::string_view kField = "MemAvailable:";
  std::size_t at = info->find(kField);
  // The field starts a line.
  while (at != std::string::npos && at != 0 && (*info)[at - 1] != '\n') at = info->find(kField, at + 1);
  if (at == std::string::npos) return kNoLimit;
  const char* text = info->c_str() + at + kField.size();
  char* end = nullptr;
  const unsigned long long kibibytes = std::strtoull(text, &end, 10);
  if (end == text) return kNoLimit;
  std::string_view unit(end, std::strcspn(end, "\n"));
  while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
  if (unit != "kB") return kNoLimit;
  if (kibibytes > kNoLimit / 1024) return kNoLimit;
  return static_cast<std::uint64_t>(kibibytes) * 1024;
}

std::optional<std::string> read_system_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The files read are a few kilobytes at most; a bound keeps a strange one small.
  while (text.size() < (std::size_t{1} << 20)) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kNoLimit;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::uint64_t set_limit(std::uint64_t bytes) noexcept {
  const std::int64_t before = g_limit.exchange(as_count(bytes), std::memory_order_relaxed);
  return before == kUnlimited ? kNoLimit : static_cast<std::uint64_t>(before);
}

std::uint64_t limit() noexcept {
  const std::int64_t now = g_limit.load(std::memory_order_relaxed);
  return now == kUnlimited ? kNoLimit : static_cast<std::uint64_t>(now);
}

std::uint64_t in_use() noexcept {
  const std::int64_t held = g_total.load(std::memory_order_relaxed) + t_count.delta;
  return held < 0 ? 0 : static_cast<std::uint64_t>(held);
}

bool fits(std::uint64_t bytes) noexcept { return bytes < static_cast<std::uint64_t>(kUnlimited) && room_for(as_count(bytes)); }

std::uint64_t default_limit(const SystemFileReader& read, std::uint64_t physical) {
  const std::uint64_t memory = std::min({physical, control_group_limit(read), available_memory(read)});
  if (memory == kNoLimit) return kNoLimit;
  return memory / 4 * 3;
}

std::uint64_t default_limit() {
  // Worked out once: the memory available moves all the time, and the budget of a
  // session must not move with it.
  static const std::uint64_t chosen = default_limit(read_system_file, physical_memory());
  return chosen;
}

}  // namespace lorvo::memory

// Every form of the global allocation functions, so that no allocation escapes
// the count and every release is taken off it.
using lorvo::memory::allocate;
using lorvo::memory::allocate_nothrow;
using lorvo::memory::release;

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t size) noexcept { release(block, size, 0); }
void operator delete[](void* block, std::size_t size) noexcept { release(block, size, 0); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {
  release(block, size, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t size, std::align_val_t alignment) noexcept {
  release(block, size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
