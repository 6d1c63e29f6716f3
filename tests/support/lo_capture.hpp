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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::test {

struct CapturedDatagram
{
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
        return (std::uint32_t{q[0]} << 24) | (std::uint32_t{q[1]} << 16) | (std::uint32_t{q[2]} << 8) |
               q[3];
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

// A packet socket on lo. Needs CAP_NET_RAW, which the namespace's own root has.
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
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot bind the packet socket to lo");
        }
    }
    LoCapture(const LoCapture&) = delete;
    LoCapture& operator=(const LoCapture&) = delete;
    ~LoCapture() { ::close(fd_); }

    // The next UDP datagram to `destination`:`port` (host order), waiting at most `timeout`.
    std::optional<CapturedDatagram> next_to(std::uint32_t destination, std::uint16_t port,
                                            std::chrono::milliseconds timeout)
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
            std::uint8_t packet[65600];
            const ssize_t n = ::recv(fd_, packet, sizeof packet, 0);
            if (auto datagram = parse_ipv4_udp(packet, n);
                datagram && datagram->destination == destination && datagram->destination_port == port) {
                return datagram;
            }
        }
    }

  private:
    int fd_ = -1;
};

} // namespace qm::test
