// A 32-bit word one thread sleeps on until another moves it on: the audio threads' wake-up without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qm::audio {

// Sleepers read the word, check what they wait for, then sleep while the word still reads the same;
// wakers change what the sleeper checks, then ring. A ring after the read ends the sleep at once, so
// no wake-up is lost. Thread-safe: yes, Realtime-safe: ring() (it never blocks; it enters the kernel
// only while a thread sleeps on the word).
class WakeWord
{
  public:
    using time_point = std::chrono::steady_clock::time_point;

    WakeWord() = default;
    WakeWord(const WakeWord&) = delete;
    WakeWord& operator=(const WakeWord&) = delete;

    // The rings so far (wrapping); read before checking what the sleep waits for.
    std::uint32_t value() const { return word_.load(std::memory_order_seq_cst); }
    // Moves the word on and wakes every sleeper.
    void ring();
    // Sleeps while the word reads `seen`; may return early.
    void wait(std::uint32_t seen) const;
    // As wait, and returns at `deadline` (steady clock) at the latest.
    void wait_until(std::uint32_t seen, time_point deadline) const;

  private:
    std::atomic<std::uint32_t> word_{0};
    // Threads inside a wait: a ring with none calls no kernel.
    mutable std::atomic<std::uint32_t> sleepers_{0};
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

} // namespace qm::audio
