// The counting global allocator: malloc underneath, with a count, the largest request and an
// out-of-memory switch.
#include "support/counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both replaced forms of new go through one function that reads two switches, updates two counters
// and calls malloc; the deletes pass the memory to free. The state is process-wide and atomic, so
// one count covers all threads, and a second begin inside it restarts it.
std::atomic<bool> g_counting{false};
std::atomic<bool> g_exhausted{false};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size)
{
    // Tested before the counting, so a refused request leaves both counters as they were.
    if (g_exhausted.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        std::size_t largest = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads `largest`, so the loop ends once another thread has stored a
        // value at least as big.
        while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
        }
    }
    // malloc(0) may return null, which would pass for out of memory here, so a request of 0 bytes
    // asks for 1.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace qm::test {

void begin_allocation_count()
{
    // The counters are cleared before the switch goes on, so the reset cannot wipe allocations of
    // the new count.
    g_allocations = 0;
    g_largest = 0;
    g_counting = true;
}

AllocationUsage end_allocation_count()
{
    g_counting = false;
    return {g_allocations.load(), g_largest.load()};
}

void set_allocation_exhausted(bool exhausted)
{
    g_exhausted = exhausted;
}

} // namespace qm::test
