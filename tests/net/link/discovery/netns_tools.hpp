// What the discovery socket tests do inside their namespace: run ip, count group memberships, read
// socket options back, and capture what is sent to the discovery group.
#pragma once

#include "net/link/discovery/ingress.hpp"
#include "support/child_process.hpp"

#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::link::test {

inline bool ip(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    const auto run = qm::test::run_to_end(args);
    return run && run->exit_code == 0;
}

// How many memberships of the discovery group `ip maddr` lists on the device.
inline int group_memberships(const std::string& device)
{
    const auto run = qm::test::run_to_end({"ip", "maddr", "show", "dev", device});
    if (!run || run->exit_code != 0) {
        ADD_FAILURE() << "ip maddr failed on " << device;
        return -1;
    }
    int count = 0;
    for (std::size_t at = run->output.find("224.76.78.75"); at != std::string::npos;
         at = run->output.find("224.76.78.75", at + 1)) {
        ++count;
    }
    return count;
}

inline int int_option(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof(value);
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0) << name;
    return value;
}

// A veth pair that goes with the test; its first end takes the addresses given.
class VethPair
{
  public:
    VethPair(std::string first, std::string second) : first_(std::move(first)), second_(std::move(second))
    {
        EXPECT_TRUE(ip({"link", "add", first_, "type", "veth", "peer", "name", second_}));
        EXPECT_TRUE(ip({"link", "set", first_, "up"}));
        EXPECT_TRUE(ip({"link", "set", second_, "up"}));
    }
    ~VethPair() { ip({"link", "del", first_}); }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    unsigned index() const { return if_nametoindex(first_.c_str()); }
    const std::string& name() const { return first_; }

  private:
    std::string first_;
    std::string second_;
};

struct Captured
{
    boost::asio::ip::udp::endpoint from;
    std::vector<std::uint8_t> bytes;
};

// A plain socket on the discovery port, joined to the group on lo: what leaves through lo comes back.
class GroupCapture
{
  public:
    GroupCapture()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kDiscoveryPort);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(kDiscoveryGroup.to_uint());
        request.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        EXPECT_EQ(::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)), 0);
    }
    ~GroupCapture() { ::close(fd_); }
    GroupCapture(const GroupCapture&) = delete;
    GroupCapture& operator=(const GroupCapture&) = delete;

    // Everything received so far.
    std::vector<Captured> take()
    {
        std::vector<Captured> all;
        for (int i = 0; i < 1000; ++i) {
            std::array<std::uint8_t, 2048> buffer{};
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            const ssize_t got =
                ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 0) {
                break;
            }
            all.push_back(
                {boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4(ntohl(from.sin_addr.s_addr)),
                                                ntohs(from.sin_port)),
                 std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got)});
        }
        return all;
    }

  private:
    int fd_ = -1;
};

} // namespace qm::link::test
