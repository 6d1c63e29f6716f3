// The ping probe against a ping responder whose ghost time runs a known span ahead of ours, on a clock of
// its own set 40 s apart: the probe reads that span, so a reading near zero between nodes means something.
#include "net/link/peers/peer_probes.hpp"

#include "net/link/node/ping_responder.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace qm::link::test {
namespace {

TEST(PingProbe, ReadsThePeersGhostTimeAgainstOurs)
{
    asio::io_context io;
    SkewedClock clock(40s);
    const auto origin = clock.now();
    const auto our_origin = std::chrono::steady_clock::now();
    qm::io::UdpSocketOptions options;
    options.bind = asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0);
    auto opened = qm::io::open_udp_socket(io.get_executor(), options);
    ASSERT_TRUE(opened);
    auto socket = std::make_shared<asio::ip::udp::socket>(std::move(*opened.socket));
    const auto peer = socket->local_endpoint();
    // Ghost time 0 at the responder's origin, plus 2.5 ms.
    PingResponder responder{std::make_shared<Guarded<SessionId>>(),
                            std::make_shared<Guarded<GhostXForm>>(GhostXForm{1.0, TimeSpan::from_us(2500)}),
                            std::make_shared<std::atomic<bool>>(false), origin};
    TaskSet tasks(io.get_executor());
    start_ping_responder(tasks, socket, std::make_shared<PongRoutes>(), responder, clock);
    std::thread runner([&] { io.run_for(5s); });

    const int fd = open_probe_socket();
    ASSERT_GE(fd, 0);
    const auto ours = [&] { return host_time_at(our_origin, std::chrono::steady_clock::now()); };
    std::vector<double> offsets;
    for (int i = 0; i < 20; ++i) {
        const auto probe = probe_ghost_offset(fd, peer, ours);
        ASSERT_TRUE(probe) << i;
        EXPECT_LT(probe->round_trip_us, 50'000.0);
        offsets.push_back(probe->offset_us);
    }
    ::close(fd);
    asio::post(io, [&] { socket->close(); });
    io.stop();
    runner.join();
    EXPECT_NEAR(percentile(offsets, 0.5), 2500.0, 200.0);
}

} // namespace
} // namespace qm::link::test
