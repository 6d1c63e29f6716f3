// The lock-free words the output mixer shares with the settings, the feed and the LTC status log.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/wake_word.hpp"

namespace qm::audio {

// One LTC output's last frame decision, published by the mixer at each LTC frame boundary (the state
// only when it changes). Thread-safe: yes (each word alone; a reader may see two consecutive frames'
// words mixed).
struct LtcStatus
{
    std::atomic<std::int64_t> last_frame{0};
    std::atomic<std::int64_t> target_frame{0};
    std::atomic<double> speed{0.0};
    std::atomic<std::uint32_t> jump_count{0};
    // 0 off, 1 sending, 2 stopped (silent).
    std::atomic<std::uint8_t> state{0};
};

inline constexpr std::uint8_t kLtcOff = 0;
inline constexpr std::uint8_t kLtcSending = 1;
inline constexpr std::uint8_t kLtcStopped = 2;

inline constexpr std::uint32_t kAllChannels = 0xFFFFFFFFu;

// Output parameters written by the settings and the LTC status written by the mixer; every word is
// read and written relaxed. The beat period and the next beat's accent are the BeatCells the feed's
// beats write. Thread-safe: yes.
struct AudioSharedState
{
    LtcStatus ltc_a;
    LtcStatus ltc_b;
    // Rung by the mixer after a frame that changed a state or a jump count, and by the owner after
    // raising ltc_log_stop: what the "ltc-log" thread sleeps on.
    WakeWord ltc_status_changes;
    std::atomic<bool> ltc_log_stop{false};
    std::atomic<float> metronome_gain{1.0F};
    std::atomic<float> timecode_gain{1.0F};
    std::atomic<std::uint32_t> ltc_channel_mask{kAllChannels};
    std::atomic<std::uint32_t> ltc_b_channel_mask{0};
    std::atomic<std::uint32_t> metro_channel_mask{kAllChannels};
    // Click offset in frames; positive delays the click, negative plays the next beat's click early.
    std::atomic<std::int32_t> metronome_offset_samples{0};
    std::atomic<bool> ltc_enabled{false};
    std::atomic<bool> metronome_enabled{false};
};

// Both LTC outputs off, as a stream that stopped running leaves them: for an output that will not run
// its mixer again (a lost device, no stream). Rings `ltc_status_changes` when a state changed.
// Thread-safe: yes, while no mixer writes the states.
inline void publish_ltc_off(AudioSharedState& shared)
{
    bool changed = false;
    for (LtcStatus* status : {&shared.ltc_a, &shared.ltc_b}) {
        changed = status->state.exchange(kLtcOff, std::memory_order_relaxed) != kLtcOff || changed;
    }
    if (changed) {
        shared.ltc_status_changes.ring();
    }
}

// The live deck's beat words, written on each of its beats (BeatCellsWriter) and read by the mixer.
// Thread-safe: yes, Realtime-safe: yes.
struct BeatCells
{
    std::atomic<std::uint32_t> beat_period_us{0};
    std::atomic<bool> phase_flag{false};
};

// The feed's beat signal: 1 a beat that starts a bar, 2 any other beat, 0 none. The mixer exchanges
// it with 0 once per buffer, so each beat is taken once. Thread-safe: yes, Realtime-safe: yes.
using BeatTrigger = std::atomic<std::uint8_t>;

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

} // namespace qm::audio
