// The skewed clock, the ping probe and the reading of announced timelines.
#include "net/link/peers/peer_probes.hpp"

#include "net/link/discovery/datagrams.hpp"
#include "support/build_paths.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace asio = boost::asio;

namespace qm::link::test {

using qm::test::ChildProcess;
using qm::test::source_dir;

// Measures another Link node from outside through plain UDP sockets and a child process. A probe
// starts with open_probe_socket, whose descriptor goes to probe_ghost_offset; that sends one ping,
// and pong_ghost_time picks the matching pong, while best_ghost_probe repeats this and keeps the
// quickest round trip. read_announcement works on datagrams the caller has already received, and
// LinkHut::take turns the driver's output lines into records. SkewedClock holds no changing state:
// now and steady_at are inverse mappings over three values set at construction. The closing
// helpers reduce samples to one figure.
SkewedClock::SkewedClock(duration offset, double rate)
    : base_(std::chrono::steady_clock::now()), offset_(offset), rate_(rate)
{
}

io::Clock::time_point SkewedClock::now() const
{
    // Kept in floating-point nanoseconds so that a fractional rate is applied before rounding to
    // clock ticks.
    const std::chrono::duration<double, std::nano> run = std::chrono::steady_clock::now() - base_;
    return base_ + offset_ + std::chrono::duration_cast<duration>(run * rate_);
}

// Undoes now(): with an offset of 40 s and a rate of 2, base + 3 s reads as base + 46 s, and (46 −
// 40) / 2 gives 3 s back. The rate must not be zero.
std::chrono::steady_clock::time_point SkewedClock::steady_at(time_point skewed) const
{
    // The largest time point means no deadline and passes through unchanged; a negative offset or
    // a rate below 1 would push the arithmetic past the duration's range.
    if (skewed == time_point::max()) {
        return skewed;
    }
    const std::chrono::duration<double, std::nano> run = skewed - base_ - offset_;
    return base_ + std::chrono::duration_cast<duration>(run / rate_);
}

asio::awaitable<void> SkewedClock::sleep_until(time_point deadline)
{
    // The timer runs on the real steady clock, so the deadline is converted once, which holds
    // because offset and rate never change.
    asio::steady_timer timer(co_await asio::this_coro::executor, steady_at(deadline));
    co_await timer.async_wait(asio::use_awaitable);
}

namespace {

double mid_us(TimeSpan a, TimeSpan b)
{
    // Halving and the step from nanoseconds to microseconds in one division: 1,000,000 and
    // 3,000,000 ns give 2000 µs.
    return (static_cast<double>(a.ns()) + static_cast<double>(b.ns())) / 2000.0;
}

// The ghost time of a pong that answers the ping stamped `sent` (its host time comes back unchanged).
std::optional<TimeSpan> pong_ghost_time(std::span<const std::uint8_t> datagram, TimeSpan sent)
{
    const auto message = parse_measurement_message(datagram);
    if (!message || message->message_type != kPong) {
        return std::nullopt;
    }
    std::vector<PayloadEntry> entries;
    if (!decode_payload_entries(message->payload, entries)) {
        return std::nullopt;
    }
    std::optional<TimeSpan> ghost;
    // The two entries may come in either order, so the verdict waits until all are read. A pong to
    // an earlier ping carries another host time and is refused.
    bool ours = false;
    for (const auto& entry : entries) {
        if (const auto* g = std::get_if<GhostTime>(&entry)) {
            ghost = g->time;
        } else if (const auto* host = std::get_if<HostTime>(&entry)) {
            ours = host->time == sent;
        }
    }
    return ours ? ghost : std::nullopt;
}

} // namespace

int open_probe_socket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        // A failed socket() skips the bind and returns its own −1, so callers have one failure
        // value to test.
        return -1;
    }
    return fd;
}

std::optional<GhostProbe> probe_ghost_offset(int fd, const asio::ip::udp::endpoint& peer,
                                             const std::function<TimeSpan()>& our_ghost,
                                             std::chrono::milliseconds limit)
{
    std::array<std::uint8_t, kMaxMessageSize> buffer{};
    // Empties the queue of late pongs from earlier probes; the loop ends once a non-blocking read
    // finds nothing.
    while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.port());
    // The peer must be IPv4, as to_v4() throws for any other address.
    to.sin_addr.s_addr = htonl(peer.address().to_v4().to_uint());
    const TimeSpan sent = our_ghost();
    const std::vector<PayloadEntry> ping{HostTime{sent}};
    const auto datagram = encode_measurement_message(kPing, ping);
    if (!datagram || ::sendto(fd, datagram->data(), datagram->size(), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        pollfd wait{fd, POLLIN, 0};
        // Rounded up, since a remainder of 0.3 ms cut to 0 would make poll return at once and the
        // loop spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            // A time-out and an interrupted poll both go back to the loop's deadline check.
            continue;
        }
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &size);
        // Read before the datagram is examined, so that parsing does not lengthen the measured
        // round trip.
        const TimeSpan received = our_ghost();
        if (got <= 0 || from.sin_port != to.sin_port || from.sin_addr.s_addr != to.sin_addr.s_addr) {
            continue;
        }
        if (const auto theirs =
                pong_ghost_time(std::span(buffer.data(), static_cast<std::size_t>(got)), sent)) {
            const double ours = mid_us(sent, received);
            // Sent at 1000 µs, received at 1400 and answered with 3700, the middle is 1200, the
            // offset 2500 and the round trip 400.
            return GhostProbe{static_cast<double>(theirs->ns()) / 1000.0 - ours,
                              static_cast<double>((received - sent).ns()) / 1000.0};
        }
    }
    return std::nullopt;
}

std::optional<GhostProbe> best_ghost_probe(int fd, const asio::ip::udp::endpoint& peer,
                                           const std::function<TimeSpan()>& our_ghost, int tries)
{
    std::optional<GhostProbe> best;
    for (int t = 0; t < tries; ++t) {
        // Each unanswered try costs the default limit, so the whole call can last `tries` times
        // that.
        const auto probe = probe_ghost_offset(fd, peer, our_ghost);
        if (probe && (!best || probe->round_trip_us < best->round_trip_us)) {
            best = probe;
        }
    }
    return best;
}

std::optional<Announcement> read_announcement(std::span<const std::uint8_t> datagram,
                                              std::chrono::steady_clock::time_point at)
{
    const auto message = parse_discovery_message(datagram);
    if (!message) {
        return std::nullopt;
    }
    Announcement heard{at, message->header.message_type, message->header.ident, {}, {}, {}};
    // A datagram whose peer state cannot be read is still reported, with session and measurement
    // left empty.
    if (const auto state = peer_state_from_payload(message->payload, message->header)) {
        heard.session = state->session_id;
        heard.measurement = state->measurement_endpoint;
    }
    constexpr std::uint32_t kTimelineKey = payload_key("tmln");
    const auto payload = message->payload;
    for (std::size_t at_entry = 0; at_entry + kEntryHeaderSize <= payload.size();) {
        // Big-endian; each byte is widened before its shift so that a high first byte cannot land
        // in a sign bit.
        const auto word = [&](std::size_t i) {
            return static_cast<std::uint32_t>(payload[i]) << 24U |
                   static_cast<std::uint32_t>(payload[i + 1]) << 16U |
                   static_cast<std::uint32_t>(payload[i + 2]) << 8U |
                   static_cast<std::uint32_t>(payload[i + 3]);
        };
        const std::size_t size = word(at_entry + 4);
        // The size field leaves out the entry's own header, so even an entry of size 0 moves the
        // walk forward.
        const std::size_t end = at_entry + kEntryHeaderSize + size;
        if (end > payload.size()) {
            // An entry claiming more bytes than remain ends the walk; a timeline found before it
            // is kept.
            break;
        }
        if (word(at_entry) == kTimelineKey) {
            // Should the key occur twice, the later entry replaces the earlier.
            heard.timeline.assign(payload.begin() + static_cast<std::ptrdiff_t>(at_entry),
                                  payload.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at_entry = end;
    }
    return heard;
}

bool LinkHut::installed()
{
    return std::filesystem::exists("/usr/bin/LinkHut") && std::filesystem::exists("/usr/bin/jackd");
}

std::optional<LinkHut> LinkHut::start(const std::string& server, std::chrono::seconds longest)
{
    if (!installed()) {
        return std::nullopt;
    }
    auto process = ChildProcess::start({"/usr/bin/python3",
                                        (source_dir() / "tests/support/linkhut-driver").string(), "--server",
                                        server, "--keys", "a", "--seconds", std::to_string(longest.count())});
    if (!process) {
        return std::nullopt;
    }
    return LinkHut(std::move(*process));
}

std::vector<HutStatus> LinkHut::take(std::chrono::milliseconds wait)
{
    std::vector<HutStatus> lines;
    for (auto line = process_.read_line(wait); line;
         line = process_.read_line(std::chrono::milliseconds(0))) {
        // Parsing without exceptions: a line that is not JSON comes back discarded and is skipped.
        const auto status = nlohmann::json::parse(*line, nullptr, false);
        if (status.is_discarded()) {
            continue;
        }
        // Taken as seconds since the steady clock's epoch, so `at` can be compared directly with
        // this process's steady readings.
        const std::chrono::duration<double> t(status.value("t", 0.0));
        lines.push_back({std::chrono::steady_clock::time_point(
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(t)),
                         status.value("enabled", false), status.value("peers", 0), status.value("tempo", 0.0),
                         status.value("beats", 0.0), status.value("last", false)});
    }
    return lines;
}

double phase_difference(double beats, double reference)
{
    // fmod keeps the sign of its first argument, so d lies between −4 and 4 and one correction is
    // enough: 3.5 becomes −0.5, and −3.25 becomes 0.75. Exactly 2 becomes −2, while −2 stays.
    const double d = std::fmod(beats - reference, 4.0);
    if (d >= 2.0) {
        return d - 4.0;
    }
    if (d < -2.0) {
        return d + 4.0;
    }
    return d;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0.0;
    }
    // Sorts the by-value copy, leaving the caller's samples in their order.
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: of 20 values, 0.5 gives index 9 and 0.99 gives
    // ceil(19.8) − 1 = 19, the largest.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

} // namespace qm::link::test
