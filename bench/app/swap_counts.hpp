// The table of frames per X drawable that swap_counter.cpp, preloaded into the program, fills and
// bench_program reads: kSwapSlots slots, a slot's drawable 0 while it is free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::bench {

struct SwapSlot
{
    alignas(8) std::uint64_t drawable = 0;
    alignas(8) std::uint64_t swaps = 0;
};

inline constexpr std::size_t kSwapSlots = 256;

} // namespace qm::bench
