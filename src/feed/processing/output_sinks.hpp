// Outputs of the BRV processing thread that have no message type of their own yet: the TCNet feed, the
// audio beat cells, the project name and the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>


namespace qm::feed {

// The TCNet master's feed; posted only while the master runs. Thread-safe: yes.
class TcnetFeedSink
{
  public:
    virtual ~TcnetFeedSink() = default;
    virtual void post_deck_status(std::uint8_t deck, double position, double length, double bpm, double pitch,
                                  std::uint8_t beat, bool playing) = 0;
    virtual void post_levels(double upfader_a, double upfader_b, double upfader_c, double upfader_d,
                             double crossfader) = 0;
    virtual void post_track(std::string artist, std::string title, std::uint8_t deck) = 0;
};

// The audio output's beat words, written on each beat. Thread-safe: yes.
struct AudioBeatCells
{
    std::atomic<std::uint32_t> beat_period_us{0};
    std::atomic<bool> phase_flag{false};
};

// The shared project name that leader packets carry. Thread-safe: yes.
class SharedProjectName
{
  public:
    std::string get() const;
    void set(std::string name);

  private:
    mutable std::shared_mutex mutex_;
    std::string name_;
};

// Monotonic time for the title resend. Thread-safe: yes.
class MonotonicClock
{
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MonotonicClock() = default;
    virtual time_point now() const = 0;
};

class SystemMonotonicClock final : public MonotonicClock
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace qm::feed
