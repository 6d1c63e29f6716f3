// Captures UDP datagrams on lo inside a test's private network namespace (tests/support/netns-run),
// including those no socket may bind for (a port another socket holds, a group nobody joined).
#pragma once

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {

struct CapturedDatagram
{
    std::chrono::nanoseconds at{}; // kernel receive time (CLOCK_REALTIME); from LoCapture only
    bool outgoing = false;         // lo shows each datagram twice: as it is sent, and as it is delivered
    std::uint32_t source = 0;      // host order
    std::uint32_t destination = 0; // host order
    std::uint16_t source_port = 0;
    std::uint16_t destination_port = 0;
    std::vector<std::uint8_t> payload;
};

// Reads one IPv4 packet as a UDP datagram; nothing for anything else or a truncated packet.
inline std::optional<CapturedDatagram> parse_ipv4_udp(const std::uint8_t* p, ssize_t n)
{
    if (n < 20 || (p[0] >> 4) != 4 || p[9] != IPPROTO_UDP) {
        return std::nullopt;
    }
    const std::size_t header = static_cast<std::size_t>(p[0] & 0x0f) * 4;
    if (static_cast<std::size_t>(n) < header + 8) {
        return std::nullopt;
    }
    auto u16 = [](const std::uint8_t* q) { return static_cast<std::uint16_t>((q[0] << 8) | q[1]); };
    auto u32 = [](const std::uint8_t* q) {
        return (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) | q[3];
    };
    CapturedDatagram datagram;
    datagram.source = u32(p + 12);
    datagram.destination = u32(p + 16);
    const std::uint8_t* udp = p + header;
    datagram.source_port = u16(udp);
    datagram.destination_port = u16(udp + 2);
    const std::size_t length = u16(udp + 4);
    if (length < 8 || header + length > static_cast<std::size_t>(n)) {
        return std::nullopt;
    }
    datagram.payload.assign(udp + 8, udp + length);
    return datagram;
}

// A packet socket on lo that timestamps every datagram as the kernel takes it in. Needs CAP_NET_RAW,
// which the namespace's own root has.
class LoCapture
{
  public:
    LoCapture()
    {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd_ < 0) {
            throw std::runtime_error("cannot open a packet socket (run inside netns-run)");
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_IP);
        address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        const int on = 1;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot set up the packet socket on lo");
        }
        // Room for a burst (a streamed waveform, a latency run) while the test is busy elsewhere.
        const int buffer = 8 << 20;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    LoCapture(const LoCapture&) = delete;
    LoCapture& operator=(const LoCapture&) = delete;
    ~LoCapture() { ::close(fd_); }

    // The next UDP datagram to `destination`:`port` (host order), either of its copies, waiting at
    // most `timeout`.
    std::optional<CapturedDatagram> next_to(std::uint32_t destination, std::uint16_t port,
                                            std::chrono::milliseconds timeout)
    {
        return next_if(timeout, [&](const CapturedDatagram& d) {
            return d.destination == destination && d.destination_port == port;
        });
    }

    // The next UDP datagram as lo delivers it (its outgoing copy skipped), waiting at most `timeout`.
    std::optional<CapturedDatagram> next_delivered(std::chrono::milliseconds timeout)
    {
        return next_if(timeout, [](const CapturedDatagram& d) { return !d.outgoing; });
    }

    // The next UDP datagram that `wanted` takes, waiting at most `timeout`.
    template <typename Wanted>
    std::optional<CapturedDatagram> next_if(std::chrono::milliseconds timeout, Wanted wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            if (auto datagram = receive(); datagram && wanted(*datagram)) {
                return datagram;
            }
        }
    }

  private:
    std::optional<CapturedDatagram> receive()
    {
        std::uint8_t packet[65600];
        alignas(cmsghdr) char control[256];
        sockaddr_ll from{};
        iovec io{packet, sizeof packet};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        auto datagram = parse_ipv4_udp(packet, n);
        if (!datagram) {
            return std::nullopt;
        }
        datagram->outgoing = from.sll_pkttype == PACKET_OUTGOING;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                datagram->at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
            }
        }
        return datagram;
    }

    int fd_ = -1;
};

} // namespace qm::test
