// A record one thread publishes and one other thread takes, wait-free on both sides.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qm {

// Three copies of the record: the writer fills its own and swaps it with the middle one; the reader
// swaps its own with the middle one when a fresh one waits there, then reads its copy as long as it
// likes. Neither side waits, locks or allocates.
// Thread-safe: publish from one thread at a time, read from one (other) thread at a time.
// Realtime-safe: yes, both sides.
template <class T> class TripleBuffer
{
  public:
    void publish(const T& value)
    {
        buffers_[back_] = value;
        back_ =
            middle_.exchange(static_cast<std::uint8_t>(back_ | kFresh), std::memory_order_acq_rel) & kIndex;
    }

    // The newest record published (the initial record before any publish).
    const T& read()
    {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        }
        return buffers_[front_];
    }

  private:
    static constexpr std::uint8_t kFresh = 4;
    static constexpr std::uint8_t kIndex = 3;

    std::array<T, 3> buffers_{};
    std::uint8_t back_ = 0;  // the writer's
    std::uint8_t front_ = 2; // the reader's
    std::atomic<std::uint8_t> middle_{1};
};

} // namespace qm
