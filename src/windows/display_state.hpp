// What the display refresh keeps for itself: the count of changes with the waker that rouses a
// sleeping refresh, and the waveform views' reload requests.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qm::windows {

// The changes the display shows, counted, and the refresh's sleep: a change while it sleeps runs its
// waker once. Written by whoever changes what the windows show (the feed's listener after each batch,
// the faders' levels), read by the refresh. Thread-safe: yes.
class DisplayChanges
{
  public:
    // Counts a change and, when the refresh has gone to sleep, wakes it. Realtime-safe: yes while the
    // refresh is awake (two atomics); the waking call runs the waker once under a mutex.
    void note_change();
    std::uint64_t changes() const { return changes_.load(std::memory_order_relaxed); }
    // The refresh goes to sleep: the next note_change calls `waker` once.
    void sleep(std::function<void()> waker);
    // The refresh woke by itself: a later change needs no waker, and none runs after this returns.
    void wake();

  private:
    std::atomic<std::uint64_t> changes_{0};
    std::atomic<bool> asleep_{false};
    std::mutex waker_mutex_;
    std::function<void()> waker_;
};

// Which windows' waveform views load their decks' waveforms afresh at their next pass: raised when a
// track changes (the feed's listener, the track handlers) or a window's look or decks change, cleared
// by the views. Thread-safe: yes (each flag alone).
struct WaveformReloads
{
    std::atomic<bool> main{false};
    std::atomic<bool> monitor{false};
    std::array<std::atomic<bool>, 6> decks{}; // the deck windows
    std::atomic<bool> cue_editor{false};
};

} // namespace qm::windows
