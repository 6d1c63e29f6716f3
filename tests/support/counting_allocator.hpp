// A replaced global operator new that counts allocations, for binaries that prove code heap-free.
// Link qm_counting_allocator only into a test binary of its own: it replaces the allocator of the
// whole binary.
#pragma once

#include <cstddef>

namespace qm::test {

struct AllocationUsage
{
    std::size_t allocations = 0;
    std::size_t largest = 0;
};

// Starts counting every operator new (on any thread) from zero.
void begin_allocation_count();
// Stops counting and returns what was counted since the begin.
AllocationUsage end_allocation_count();

// Counts the allocations made while f runs.
template <class F> AllocationUsage measure_allocations(F&& f)
{
    begin_allocation_count();
    f();
    return end_allocation_count();
}

// While on, every operator new throws std::bad_alloc, as if memory had run out.
void set_allocation_exhausted(bool exhausted);

} // namespace qm::test
