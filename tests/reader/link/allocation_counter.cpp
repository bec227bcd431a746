/*
 * Replaces the program's global new and delete to observe them. The new side counts calls while
 * the thread's flag is set, and each delete goes through Release, which copies the watched bytes
 * before freeing. The state is thread-local, so a thread sees only its own calls and can have one
 * counter and one watch alive at a time.
 */
#include "tests/reader/link/allocation_counter.h"

// Every plain form of new and delete is replaced, so that memory always goes
// back the way it came (the sanitizer checks that).
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;

struct Watch {
  const void* block = nullptr;
  size_t offset = 0;
  std::vector<uint8_t> bytes;
  bool freed = false;
};
thread_local Watch* g_watch = nullptr;

void Release(void* p) noexcept {
  // Only the first free counts, as the allocator may hand the same address out again.
  if (g_watch != nullptr && p != nullptr && p == g_watch->block && !g_watch->freed) {
    const auto* start = static_cast<const uint8_t*>(p) + g_watch->offset;
    // The vector got its size at construction, so nothing is allocated here. The block must hold
    // offset plus count bytes.
    std::memcpy(g_watch->bytes.data(), start, g_watch->bytes.size());
    g_watch->freed = true;
  }
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace corvane::test {

AllocationCounter::AllocationCounter() {
  g_allocations = 0;
  g_counting = true;
}
AllocationCounter::~AllocationCounter() { g_counting = false; }
long AllocationCounter::count() const { return g_allocations; }

FreedBytesWatch::FreedBytesWatch(const void* block, size_t offset, size_t count) {
  g_watch = new Watch{block, offset, std::vector<uint8_t>(count), false};
}
FreedBytesWatch::~FreedBytesWatch() {
  Watch* w = g_watch;
  // Cleared first, because deleting the watch runs through Release, which would otherwise read the
  // object being destroyed.
  g_watch = nullptr;
  delete w;
}
bool FreedBytesWatch::freed() const { return g_watch->freed; }
const std::vector<uint8_t>& FreedBytesWatch::bytes() const { return g_watch->bytes; }

}  // namespace corvane::test
