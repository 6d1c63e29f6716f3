// Each sharing path's clock against the service: the client's microsecond clock, the 9-byte probe and
// its reply, the windowed-minimum estimate, and the probe task that sends one every 50 ms.
#pragma once

#include "io/clock.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace qm::sharing {

class PathLink;

// A clock tick is 8 us; tick counts are 24 bits and wrap every 134.217728 s.
inline constexpr std::uint64_t kMicrosPerTick = 8;
inline constexpr std::uint32_t kTickMask = 0xFFFFFF;
inline constexpr auto kClockProbePeriod = std::chrono::milliseconds(50);
inline constexpr std::size_t kClockDatagramSize = 9;

// The client's monotonic microsecond clock on the clock seam: whole microseconds since the first read.
// Thread-safe: yes (the start is taken once).
class ClientClock
{
  public:
    explicit ClientClock(const io::Clock& clock);

    std::uint64_t client_clock_micros() const;

  private:
    const io::Clock& clock_;
    mutable std::once_flag started_;
    mutable io::Clock::time_point start_{};
};

// The process's client clock, over the steady clock. Thread-safe: yes.
ClientClock& process_client_clock();

// floor(micros / 8) modulo 2^24.
constexpr std::uint32_t clock_ticks(std::uint64_t micros)
{
    return static_cast<std::uint32_t>(micros / kMicrosPerTick) & kTickMask;
}

// One remembered round trip: when it was taken (client microseconds) and its length in ticks.
struct ClockSample
{
    std::uint64_t t = 0;
    std::uint32_t v = 0;
    bool operator==(const ClockSample&) const = default;
};

// One path's estimate of the service's clock. Plain data on the network thread: the path task updates
// it, the probe and the sender read it. Thread-safe: no.
struct PathClock
{
    std::array<ClockSample, 3> samples{}; // samples[0].v is the current minimum round trip
    bool has_min = false;
    std::uint32_t last_server_value = 0;
    std::int64_t offset_us = 0; // added to the client clock, gives the service's clock
    std::uint32_t bound_us = 0;
    bool has_estimate = false;

    // The minimum round trip in ticks the probe carries; 0 before the first reply.
    std::uint32_t probe_value() const { return has_min ? samples[0].v : 0; }

    // Takes one clock reply that arrived at `now_micros`; all tick arithmetic modulo 2^24.
    void on_reply(std::uint32_t echo_ticks, std::uint32_t server_value, std::uint64_t now_micros);
};

// 0x00, client_ticks (u32 LE), min_rtt_ticks (u32 LE).
std::array<std::uint8_t, kClockDatagramSize> build_clock_probe(std::uint32_t client_ticks,
                                                               std::uint32_t min_rtt_ticks);

struct ClockReply
{
    std::uint32_t echo_ticks = 0;
    std::uint32_t server_value = 0;
};
// A clock reply: 9 bytes or more whose first is 0x00 (bytes after the ninth ignored); none otherwise.
std::optional<ClockReply> parse_clock_reply(std::span<const std::uint8_t> datagram);

// The probe task of one path: a probe at once and every 50 ms after (missed ticks caught up in a row),
// each carrying the clock's current minimum. Ends quietly on the first failed send, or when cancelled.
boost::asio::awaitable<void> run_path_clock_probe(std::shared_ptr<PathLink> connection,
                                                  std::shared_ptr<PathClock> clock, io::Clock& timer_clock,
                                                  const ClientClock& client_clock);

} // namespace qm::sharing
