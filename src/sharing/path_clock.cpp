// Each sharing path's clock against the service.
#include "sharing/path_clock.hpp"

#include "io/ticker.hpp"
#include "sharing/path_link.hpp"

#include <mutex>

namespace qm::sharing {

namespace {

// Ten seconds, in the client clock's microseconds: how long a minimum may stand before a later
// sample replaces it.
constexpr std::uint64_t kWindowUs = 10'000'000;
constexpr std::uint32_t kTickSign = 0x800000;
constexpr std::int64_t kTickRange = std::int64_t{1} << 24;

// Circular a <= b: bit 23 of (b - a) modulo 2^24 is clear.
constexpr bool ticks_le(std::uint32_t a, std::uint32_t b)
{
    // With a = 0xFFFFFE and b = 1 the difference is 3, so a counts as earlier although its number
    // is larger.
    return ((b - a) & kTickMask & kTickSign) == 0;
}

void put_u32_le(std::uint8_t* out, std::uint32_t value)
{
    // Lowest byte first: 0x00012345 is written as 45 23 01 00.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t get_u32_le(const std::uint8_t* in)
{
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
           std::uint32_t{in[3]} << 24;
}

} // namespace

ClientClock::ClientClock(const io::Clock& clock) : clock_(clock) {}

std::uint64_t ClientClock::client_clock_micros() const
{
    // The start must be taken before `now` is read below, so the first call counts from about
    // zero.
    std::call_once(started_, [this] { start_ = clock_.now(); });
    const auto now = clock_.now();
    // A negative difference cast to unsigned would become a huge time.
    if (now < start_) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count());
}

ClientClock& process_client_clock()
{
    static const io::SteadyClock steady;
    // `clock` keeps a reference to `steady`, so `steady` must be declared first; statics are
    // destroyed in reverse order.
    static ClientClock clock(steady);
    return clock;
}

// Keeps a minimum over a sliding window: s0 is the best round trip, s1 and s2 are later samples
// that step up when s0 grows too old. The offset and the bound are then worked out anew from s0.
void PathClock::on_reply(std::uint32_t echo_ticks, std::uint32_t server_value, std::uint64_t now)
{
    // An echo of 0xFFFFF0 received at tick 0x000010 gives 0x20, 32 ticks or 256 us, across the
    // wrap.
    const std::uint32_t sample = (clock_ticks(now) - echo_ticks) & kTickMask;
    auto& [s0, s1, s2] = samples;
    const ClockSample fresh{now, sample};
    // An equal sample also restarts all three, which renews the minimum's age.
    if (!has_min || ticks_le(sample, s0.v) || now - s2.t > kWindowUs) {
        s0 = s1 = s2 = fresh;
        has_min = true;
    } else {
        if (ticks_le(sample, s1.v)) {
            s1 = s2 = fresh;
        } else if (ticks_le(sample, s2.v)) {
            s2 = fresh;
        }
        if (now - s0.t > kWindowUs) {
            s0 = s1;
            s1 = s2;
            s2 = fresh;
            // The sample just moved up may be too old as well, so the shift is done a second time.
            if (now - s0.t > kWindowUs) {
                s0 = s1;
                s1 = s2;
                s2 = fresh;
            }
        } else if (s1.v == s0.v && now - s1.t > kWindowUs / 4) {
            // After 2.5 s with s1 still equal to s0, a later sample is taken as the successor,
            // even if longer; otherwise s0 would age out with nothing newer behind it. The next
            // branch does the same for s2 after 5 s.
            s1 = s2 = fresh;
        } else if (now - s2.t > kWindowUs / 2 && s2.v == s1.v) {
            s2 = fresh;
        }
    }
    const std::uint32_t min = s0.v;
    last_server_value = server_value;

    // With server_value 100 and min 300 the masked difference is 16777016; bit 23 is set, so it
    // becomes -200, and the offset is -100 ticks or -800 us.
    std::int64_t d = (server_value - min) & kTickMask;
    if ((d & kTickSign) != 0) {
        d -= kTickRange;
    }
    // An arithmetic shift halves towards minus infinity.
    offset_us = (d >> 1) * static_cast<std::int64_t>(kMicrosPerTick);

    // The same numbers give s = 400 and a bound of 200 ticks, 1600 us. A sum with bit 23 set is
    // taken as negative and gives 0.
    const std::uint32_t s = (min + server_value) & kTickMask;
    bound_us = s < kTickSign ? (s / 2) * static_cast<std::uint32_t>(kMicrosPerTick) : 0;
    has_estimate = true;
}

std::array<std::uint8_t, kClockDatagramSize> build_clock_probe(std::uint32_t client_ticks,
                                                               std::uint32_t min_rtt_ticks)
{
    std::array<std::uint8_t, kClockDatagramSize> out{};
    out[0] = 0x00;
    put_u32_le(out.data() + 1, client_ticks);
    put_u32_le(out.data() + 5, min_rtt_ticks);
    return out;
}

std::optional<ClockReply> parse_clock_reply(std::span<const std::uint8_t> datagram)
{
    // The size is tested first, so an empty datagram is refused before its first byte is read.
    if (datagram.size() < kClockDatagramSize || datagram[0] != 0x00) {
        return std::nullopt;
    }
    return ClockReply{get_u32_le(datagram.data() + 1) & kTickMask, get_u32_le(datagram.data() + 5)};
}

boost::asio::awaitable<void> run_path_clock_probe(std::shared_ptr<PathLink> connection,
                                                  std::shared_ptr<PathClock> clock, io::Clock& timer_clock,
                                                  const ClientClock& client_clock)
{
    io::CatchUpTicker ticker(timer_clock, kClockProbePeriod);
    for (;;) {
        co_await ticker.tick();
        // The ticks are read after the wait and just before the send, so the echoed value does not
        // count time spent waiting for the tick.
        const auto probe =
            build_clock_probe(clock_ticks(client_clock.client_clock_micros()), clock->probe_value());
        if (connection->send_datagram(probe)) {
            // The path task watches the connection; a probe that cannot go ends quietly.
            co_return;
        }
    }
}

} // namespace qm::sharing
