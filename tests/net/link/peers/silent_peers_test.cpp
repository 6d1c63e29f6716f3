// Our node beside 20 peers of the test's own, each in a session of its own, whose measurement endpoints
// never answer (what peers behind firewalls look like), with LinkHut started while they announce: our
// node keeps hearing and answering, and times them out when they stop. Judged by our RESPONSEs to
// LinkHut's ALIVEs (under that traffic LinkHut itself announces rarely: each of its RESPONSEs to the silent
// peers counts for the spacing of its ALIVEs), by our discovery sockets' receive queues and by the
// gateway's time-out list.
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/gateway.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/node/instance.hpp"
#include "net/link/peers/peer_probes.hpp"
#include "support/asio_run.hpp"
#include "support/sanitizers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

namespace qm::link::test {
namespace {

constexpr std::size_t kSilentPeers = 20;
constexpr auto kHost = "192.168.77.5";
// The silent peers announce this long; LinkHut starts this far into it; the test watches this long after.
constexpr auto kAnnouncing = 20s;
constexpr auto kLinkHutAt = 7s;
constexpr auto kAfterwards = 7s;
constexpr auto kPeerTtl = 2s;
// Functional bounds for a loaded machine: a RESPONSE within a second, a time-out within 1.5 s of its due
// time, and the receive queues at under a quarter of their default size (some 37 datagrams on lo, a
// moment's stall of our IO thread), where the fault kept them full (212,992 bytes).
const auto kAnswerBound =
    std::chrono::duration_cast<std::chrono::milliseconds>(1s * qm::test::kRealTimeBoundScale);
const auto kTimeoutSlack =
    std::chrono::duration_cast<std::chrono::milliseconds>(1500ms * qm::test::kRealTimeBoundScale);
const auto kQueueBound = static_cast<std::size_t>(48'000 * qm::test::kRealTimeBoundScale);

int open_bound(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    return fd;
}

std::uint16_t port_of(int fd)
{
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// Peers of the test's own: each a socket on the namespace's address, announcing a session of its own
// every 100 ms with its own socket as measurement endpoint, which nobody reads.
class SilentPeers
{
  public:
    SilentPeers()
    {
        for (std::size_t i = 0; i < kSilentPeers; ++i) {
            Peer peer;
            peer.fd = open_bound(kHost);
            in_addr interface {
            };
            ::inet_pton(AF_INET, kHost, &interface);
            ::setsockopt(peer.fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof(interface));
            const int ttl = 2;
            ::setsockopt(peer.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
            PeerState state;
            state.node_id.bytes = {'s', 'i', 'l', 'e', 'n', 't', static_cast<std::uint8_t>('A' + i), '!'};
            state.session_id = SessionId{state.node_id};
            state.timeline.tempo = Tempo{100.0 + static_cast<double>(i)};
            state.measurement_endpoint = EndpointV4{asio::ip::make_address_v4(kHost), port_of(peer.fd)};
            const auto alive = encode_discovery_message(kAlive, static_cast<std::uint8_t>(kPeerTtl.count()),
                                                        0, state.node_id, peer_state_payload(state));
            EXPECT_TRUE(alive);
            peer.alive = alive ? *alive : Bytes{};
            peer.node = state.node_id;
            peers_.push_back(std::move(peer));
        }
    }
    ~SilentPeers()
    {
        stop();
        for (const Peer& peer : peers_) {
            ::close(peer.fd);
        }
    }
    SilentPeers(const SilentPeers&) = delete;
    SilentPeers& operator=(const SilentPeers&) = delete;

    // Announces on a thread of its own for `period`, every peer every 100 ms.
    void announce_for(std::chrono::milliseconds period)
    {
        thread_ = std::thread([this, period] {
            sockaddr_in group{};
            group.sin_family = AF_INET;
            group.sin_port = htons(kDiscoveryPort);
            group.sin_addr.s_addr = htonl(kDiscoveryGroup.to_uint());
            const auto end = Steady::now() + period;
            // A millisecond apart in each period: a burst, as LinkHut answers each ALIVE and defers its own
            // ALIVE 50 ms past its last send, a gap for it to announce in.
            const auto spacing = std::chrono::duration_cast<Steady::duration>(1ms);
            for (auto next = Steady::now(); next < end && !stopping_; next += 100ms) {
                for (std::size_t i = 0; i < peers_.size(); ++i) {
                    std::this_thread::sleep_until(next + spacing * i);
                    ::sendto(peers_[i].fd, peers_[i].alive.data(), peers_[i].alive.size(), 0,
                             reinterpret_cast<const sockaddr*>(&group), sizeof(group));
                }
                last_sent_ = Steady::now();
            }
            done_ = true;
        });
    }
    bool done() const { return done_; }
    Steady::time_point last_sent() const { return last_sent_; }
    std::vector<NodeId> nodes() const
    {
        std::vector<NodeId> nodes;
        for (const Peer& peer : peers_) {
            nodes.push_back(peer.node);
        }
        return nodes;
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    struct Peer
    {
        int fd = -1;
        NodeId node;
        Bytes alive;
    };
    std::vector<Peer> peers_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::atomic<Steady::time_point> last_sent_{};
};

// One discovery datagram seen on lo, with the kernel's time of it.
struct Seen
{
    Wall::time_point at;
    std::uint8_t type = 0;
    NodeId node;
    asio::ip::udp::endpoint from;
    asio::ip::udp::endpoint to;
};

// Every discovery datagram crossing lo, unicast ones included, read on a thread of its own so that none is
// lost to a full capture buffer while the test looks elsewhere.
class DiscoveryCapture
{
  public:
    DiscoveryCapture()
    {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        EXPECT_GE(fd_, 0) << "a packet socket needs the namespace's capabilities";
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        const int size = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        const timeval wait{0, 20'000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        reader_ = std::thread([this] { read(); });
    }
    ~DiscoveryCapture()
    {
        stopping_ = true;
        reader_.join();
        ::close(fd_);
    }
    DiscoveryCapture(const DiscoveryCapture&) = delete;
    DiscoveryCapture& operator=(const DiscoveryCapture&) = delete;

    std::vector<Seen> all() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    void read()
    {
        while (!stopping_) {
            std::array<std::uint8_t, 2048> buffer{};
            sockaddr_ll from{};
            alignas(cmsghdr) std::array<std::uint8_t, 256> control{};
            iovec part{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof(from);
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t got = ::recvmsg(fd_, &message, 0);
            if (got < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype == PACKET_OUTGOING) {
                continue; // a loopback datagram shows twice: out and in
            }
            Wall::time_point at = Wall::now();
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                    at = Wall::time_point(std::chrono::duration_cast<Wall::duration>(
                        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
                }
            }
            iphdr ip{};
            std::memcpy(&ip, buffer.data(), sizeof(ip));
            const std::size_t header = std::size_t{ip.ihl} * 4;
            if (ip.protocol != IPPROTO_UDP || static_cast<std::size_t>(got) < header + sizeof(udphdr)) {
                continue;
            }
            udphdr udp{};
            std::memcpy(&udp, buffer.data() + header, sizeof(udp));
            const auto payload = std::span<const std::uint8_t>(
                buffer.data() + header + sizeof(udp), static_cast<std::size_t>(got) - header - sizeof(udp));
            const auto parsed = parse_discovery_message(payload);
            if (!parsed) {
                continue;
            }
            Seen seen{at,
                      parsed->header.message_type,
                      parsed->header.ident,
                      {asio::ip::address_v4(ntohl(ip.saddr)), ntohs(udp.source)},
                      {asio::ip::address_v4(ntohl(ip.daddr)), ntohs(udp.dest)}};
            std::lock_guard lock(mutex_);
            seen_.push_back(seen);
        }
    }

    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

std::uint64_t inode_of(int fd)
{
    struct stat info
    {
    };
    EXPECT_EQ(::fstat(fd, &info), 0);
    return info.st_ino;
}

// The bytes waiting in each of the given sockets' receive queues, from /proc/net/udp (the namespace's).
std::map<std::uint64_t, std::size_t> receive_queues(const std::set<std::uint64_t>& inodes)
{
    std::map<std::uint64_t, std::size_t> queues;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queue, timer, retransmits, uid, timeout;
        std::uint64_t inode = 0;
        fields >> slot >> local >> remote >> state >> queue >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (inodes.contains(inode)) {
            queues[inode] = std::stoul(queue.substr(queue.find(':') + 1), nullptr, 16);
        }
    }
    return queues;
}

double ms(Wall::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(SilentPeers, OurNodeAnswersLinkHutAtOnceAndTimesEachSilentPeerOutWhenItStops)
{
    if (!LinkHut::installed()) {
        GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
    }
    DiscoveryCapture capture;
    asio::io_context io;
    std::optional<Result<std::unique_ptr<LinkInstance>>> started;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { started.emplace(co_await start_link_io(LinkWorld{})); },
        [](std::exception_ptr e) { EXPECT_FALSE(e); });
    ASSERT_TRUE(qm::test::run_until(
        io, [&] { return started.has_value(); }, 10s));
    ASSERT_TRUE(*started) << started->error();
    std::unique_ptr<LinkInstance> node = std::move(**started);
    const LinkController& controller = *node->controller();
    const NodeId ours = node->records().gateway.self_peer_state->get().node_id;
    std::set<std::uint64_t> sockets{inode_of(controller.discovery_socket->native_handle())};
    for (const IngressLease& lease : snapshot_ingress_leases(*controller.interface_sockets)) {
        sockets.insert(inode_of(lease.socket->native_handle()));
    }
    ASSERT_EQ(sockets.size(), 2U) << "the shared socket and the lease of " << kHost;

    SilentPeers silent;
    const std::vector<NodeId> silent_nodes = silent.nodes();
    const auto begin = Steady::now();
    silent.announce_for(kAnnouncing);
    std::optional<LinkHut> hut;
    std::size_t deepest = 0;
    std::set<NodeId> listed;                         // found in the gateway's time-out list
    std::map<NodeId, Steady::time_point> dropped_at; // the first look after the stop that did not find it
    std::optional<Wall::time_point> stopped_at;
    Steady::time_point stopped_steady;
    Steady::time_point last_look;
    const auto end = begin + kAnnouncing + kAfterwards + 2s;
    while (Steady::now() < end) {
        std::this_thread::sleep_for(10ms);
        if (!hut && Steady::now() - begin >= kLinkHutAt) {
            hut = LinkHut::start("qm-linkhut-silent-" + std::to_string(::getpid()), 60s);
            ASSERT_TRUE(hut);
        }
        if (hut) {
            (void)hut->take(0ms);
        }
        for (const auto& [inode, bytes] : receive_queues(sockets)) {
            deepest = std::max(deepest, bytes);
        }
        // The gateway only tries the list's lock when it lists a peer: looked at rarely until the silent
        // peers' last ALIVEs are in, lest a look made as one of them is listed for the last time keep it out.
        const auto now = Steady::now();
        const bool watching = stopped_at && now - stopped_steady > 300ms;
        if (watching || now - last_look >= 500ms) {
            last_look = now;
            std::set<NodeId> present;
            for (const PeerTimeout& entry : controller.peer_timeouts->get()) {
                present.insert(entry.node_id);
                listed.insert(entry.node_id);
            }
            for (const NodeId& silent_node : silent_nodes) {
                if (watching && listed.contains(silent_node) && !present.contains(silent_node)) {
                    dropped_at.try_emplace(silent_node, now);
                }
            }
        }
        if (!stopped_at && silent.done()) {
            stopped_at = Wall::now() - (Steady::now() - silent.last_sent());
            stopped_steady = silent.last_sent();
        }
    }
    silent.stop();
    ASSERT_TRUE(stopped_at);
    const std::vector<Seen> seen = capture.all();
    // An ALIVE of the last moments may have its answer still on the way.
    const Wall::time_point judged_until = Wall::now() - kAnswerBound;
    hut.reset();
    node.reset();

    // LinkHut's ALIVEs, each with the RESPONSE that answered it: ours, to its sender, after it.
    std::optional<NodeId> hut_node;
    for (const Seen& s : seen) {
        if (s.type == kAlive && s.node != ours &&
            std::find(silent_nodes.begin(), silent_nodes.end(), s.node) == silent_nodes.end()) {
            hut_node = s.node;
        }
    }
    ASSERT_TRUE(hut_node) << "no ALIVE of LinkHut's among " << seen.size() << " datagrams";
    struct Answered
    {
        std::size_t alives = 0;
        std::size_t unanswered = 0;
        Wall::duration longest{};
    };
    Answered during;
    Answered after;
    for (auto alive = seen.begin(); alive != seen.end(); ++alive) {
        if (alive->type != kAlive || alive->node != *hut_node || alive->at > judged_until) {
            continue;
        }
        Answered& phase = alive->at < *stopped_at ? during : after;
        ++phase.alives;
        const auto response = std::find_if(alive, seen.end(), [&](const Seen& s) {
            return s.type == kResponse && s.node == ours && s.to == alive->from;
        });
        if (response == seen.end() || response->at - alive->at > kAnswerBound) {
            ++phase.unanswered;
            continue;
        }
        phase.longest = std::max(phase.longest, response->at - alive->at);
    }
    std::cout << "figure LinkHut ALIVEs while the silent peers announced: " << during.alives
              << ", longest answer " << ms(during.longest) << " ms; after: " << after.alives
              << ", longest answer " << ms(after.longest) << " ms\n"
              << "figure deepest receive queue of our discovery sockets: " << deepest << " bytes\n";
    EXPECT_GE(during.alives, 2U) << "LinkHut announced while the silent peers did";
    EXPECT_EQ(during.unanswered, 0U) << "ALIVEs of LinkHut's without our RESPONSE within "
                                     << kAnswerBound.count() << " ms while the silent peers announced";
    EXPECT_GE(after.alives, 10U);
    EXPECT_EQ(after.unanswered, 0U)
        << "ALIVEs of LinkHut's without our RESPONSE after the silent peers stopped";
    EXPECT_LE(deepest, kQueueBound) << "our discovery sockets held more than a few datagrams";

    // Each silent peer was listed while it announced and left the list at its time-out: not before its
    // last ALIVE's time-to-live had run out, and soon after. (A late look only makes the drop look later.)
    Steady::duration latest_drop{};
    for (const auto& [silent_node, at] : dropped_at) {
        latest_drop = std::max(latest_drop, at - stopped_steady);
    }
    std::cout << "figure silent peers out of the time-out list by " << ms(latest_drop)
              << " ms after their last ALIVE\n";
    for (const NodeId& silent_node : silent_nodes) {
        SCOPED_TRACE(fmt_node_id_hex(silent_node));
        ASSERT_TRUE(listed.contains(silent_node)) << "never in the time-out list";
        const auto dropped = dropped_at.find(silent_node);
        ASSERT_NE(dropped, dropped_at.end()) << "still in the time-out list";
        EXPECT_GE(dropped->second - stopped_steady, kPeerTtl - 100ms) << "dropped before its time-out";
        EXPECT_LE(dropped->second - stopped_steady, kPeerTtl + kTimeoutSlack)
            << "not dropped at its time-out";
    }
}

} // namespace
} // namespace qm::link::test
