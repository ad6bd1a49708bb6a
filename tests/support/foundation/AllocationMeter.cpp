/*
 * Replaces the global operator new and delete of the program it is linked into, so that a test can
 * measure what a stretch of code allocates. Allocations are counted only while an AllocationMeter
 * lives. The totals are shared by all meters and are never lowered by a delete: they tell what was
 * asked for, not what is still held.
 */
#include "tests/support/foundation/AllocationMeter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_meters{0};
std::atomic<std::size_t> g_bytes{0};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_largest{0};
std::atomic<bool> g_oneThread{false};
thread_local bool t_metered = false;

// Runs inside operator new, so it must not itself allocate with new, or it would call itself
// without end.
void record(std::size_t size) {
  if (g_meters.load(std::memory_order_relaxed) == 0) return;
  if (g_oneThread.load(std::memory_order_relaxed) && !t_metered) return;
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  g_count.fetch_add(1, std::memory_order_relaxed);
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange loads the current value into `seen`. With size 64 and seen 32, if another
  // thread stores 128 first, the exchange fails, seen becomes 128 and the loop ends.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
  record(size);
  // malloc(0) may return null, which the callers would take for a failure. The size was recorded
  // before this, as 0.
  if (size == 0) size = 1;
  void* memory = nullptr;
  // malloc already aligns up to max_align_t. Memory from either branch is released with free, so
  // the delete operators need not know which one was used.
  if (alignment > alignof(std::max_align_t)) {
    if (::posix_memalign(&memory, alignment, size) != 0) memory = nullptr;
  } else {
    memory = std::malloc(size);
  }
  return memory;
}

}  // namespace

AllocationMeter::AllocationMeter(Threads threads) {
  if (threads == Threads::ThisOne) {
    t_metered = true;
    g_oneThread = true;
  }
  // Only the first living meter clears the totals; one made inside another goes on from the outer
  // one's figures.
  if (g_meters.fetch_add(1) == 0) {
    g_bytes = 0;
    g_count = 0;
    g_largest = 0;
  }
}

// Clears the mark of the thread it runs on, so a meter for one thread must be destroyed on the
// thread that made it.
AllocationMeter::~AllocationMeter() {
  if (g_meters.fetch_sub(1) == 1) g_oneThread = false;
  t_metered = false;
}

std::size_t AllocationMeter::bytes() const { return g_bytes.load(); }
std::size_t AllocationMeter::count() const { return g_count.load(); }
std::size_t AllocationMeter::largest() const { return g_largest.load(); }

void* operator new(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = allocate(size, static_cast<std::size_t>(alignment))) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* memory = allocate(size, static_cast<std::size_t>(alignment))) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
