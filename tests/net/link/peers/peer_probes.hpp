// What the tests beside other Link nodes measure with: a clock running off the steady clock by an offset
// and a rate, the ping probe that reads a node's ghost time against ours, the timeline bytes a discovery
// datagram announces, and the median and p99 of a run's samples.
#pragma once

#include "io/clock.hpp"
#include "net/link/discovery/node_id.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/node/timeline.hpp"
#include "support/child_process.hpp"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qm::link::test {

// Reads base + offset + (steady − base) × rate, base being the steady clock at construction: another
// machine's clock, set `offset` apart and running `rate` times as fast. Thread-safe: yes.
class SkewedClock final : public io::Clock
{
  public:
    explicit SkewedClock(duration offset, double rate = 1.0);
    time_point now() const override;
    boost::asio::awaitable<void> sleep_until(time_point deadline) override;

  private:
    std::chrono::steady_clock::time_point steady_at(time_point skewed) const;
    std::chrono::steady_clock::time_point base_;
    duration offset_;
    double rate_;
};

struct GhostProbe
{
    double offset_us = 0.0;     // the peer's ghost time minus ours at the middle of the round trip
    double round_trip_us = 0.0; // on our clock
};

// Sends one ping to `peer` (a node's measurement endpoint) from `fd`, a UDP socket of the caller's, and
// compares the pong's ghost time with `our_ghost`, read just before the send and just after the pong;
// nothing when no pong came within `limit`. Other datagrams on `fd` are dropped.
std::optional<GhostProbe>
probe_ghost_offset(int fd, const boost::asio::ip::udp::endpoint& peer,
                   const std::function<TimeSpan()>& our_ghost,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(200));

// The probe of `tries` whose round trip was shortest: the reading least disturbed by either side's
// scheduling (a round trip r bounds the error by r / 2); nothing when no pong came.
std::optional<GhostProbe> best_ghost_probe(int fd, const boost::asio::ip::udp::endpoint& peer,
                                           const std::function<TimeSpan()>& our_ghost, int tries);

// A bound, non-blocking UDP socket on 0.0.0.0 with a port of the system's; closed by the caller.
int open_probe_socket();

// One discovery datagram as it was heard on the group.
struct Announcement
{
    std::chrono::steady_clock::time_point at;
    std::uint8_t message_type = 0;
    NodeId node;
    std::vector<std::uint8_t> timeline; // the tmln entry's bytes, key and size included; empty: none
    std::optional<SessionId> session;
    std::optional<EndpointV4> measurement;
};

// The datagram read as an announcement; nothing when it is no discovery datagram.
std::optional<Announcement> read_announcement(std::span<const std::uint8_t> datagram,
                                              std::chrono::steady_clock::time_point at);

// One status line of LinkHut's, as tests/support/linkhut-driver prints it.
struct HutStatus
{
    std::chrono::steady_clock::time_point at; // when the driver read the line
    bool enabled = false;
    int peers = 0;
    double tempo = 0.0;
    double beats = 0.0;
    bool last = false; // the last line of one read: `at` is about when LinkHut wrote it
};

// LinkHut under a JACK dummy server of its own (the driver), enabled; run only inside a private network
// namespace. Ended by its id when dropped.
class LinkHut
{
  public:
    // None when LinkHut or jackd is not installed or the driver cannot start.
    static std::optional<LinkHut> start(const std::string& server, std::chrono::seconds longest);
    static bool installed();
    // The status lines read within `wait`; the first waits at most that long, the rest are what is ready.
    std::vector<HutStatus> take(std::chrono::milliseconds wait);
    qm::test::ChildProcess& process() { return process_; }

  private:
    explicit LinkHut(qm::test::ChildProcess process) : process_(std::move(process)) {}
    qm::test::ChildProcess process_;
};

// `beats` minus `reference` within one quantum of 4 beats, in −2..2.
double phase_difference(double beats, double reference);

// The sample at `fraction` of the sorted values (0.5 the median, 0.99 the p99); 0 for none.
double percentile(std::vector<double> values, double fraction);

} // namespace qm::link::test
