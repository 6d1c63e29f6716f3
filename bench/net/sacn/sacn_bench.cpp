// sACN output: building one packet, one send pass over 64 dirty universes (unicast to loopback), and the
// keep-alive interval of a steady universe over 10 s of the real clock.
#include "net/sacn/sacn_packet.hpp"
#include "net/sacn/sacn_sender.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace asio = boost::asio;
using namespace qm::sacn;
using asio::ip::udp;

namespace {

constexpr qm::sacn::Ipv4Number kLoopback = 0x7f000001;

void BM_BuildPacket(benchmark::State& state)
{
    Slots slots{};
    slots[17] = 200;
    SacnPacket packet;
    std::uint8_t sequence = 0;
    // Fetched once before the loop, so the timing covers the packing alone.
    const std::string name = sacn_source_name();
    for (auto _ : state) {
        build_sacn_packet(SacnHeader{Cid{1}, name, kDefaultPriority, ++sequence, 0, 1}, slots, packet);
        benchmark::DoNotOptimize(packet.data());
    }
}
BENCHMARK(BM_BuildPacket);

// A universe command as the network manager hands it on, through to the 64 datagrams of one pass.
void BM_SendPass64DirtyUniverses(benchmark::State& state)
{
    asio::io_context io;
    // Something listens, so the sends are not answered by port-unreachable errors.
    udp::socket sink(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    sink.set_option(asio::socket_base::receive_buffer_size(1 << 20));
    SacnSenderState sender(io.get_executor(), Cid{1}, sacn_source_name());
    for (std::uint16_t u = 1; u <= 64; ++u) {
        sender.apply(qm::sacn::sacn_command::SetDestination{u, kLoopback});
    }
    auto now = std::chrono::steady_clock::now();
    std::uint8_t value = 0;
    std::array<std::uint8_t, kSacnPacketSize> drain{};
    for (auto _ : state) {
        // Each pass carries a value different from the last one, which gives every universe
        // changed data to send. The wrap from 255 to 0 is a change too.
        ++value;
        for (std::uint16_t u = 1; u <= 64; ++u) {
            sender.apply(qm::sacn::sacn_command::SetValues{{value, value}, u, 1});
        }
        // Moves the sender's idea of time on by the minimum resend interval without a real wait.
        now += kMinimumResend;
        sender.send_pass(now);
        state.PauseTiming();
        boost::system::error_code ec;
        sink.non_blocking(true);
        while (sink.receive(asio::buffer(drain), 0, ec) > 0 && !ec) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SendPass64DirtyUniverses)->Unit(benchmark::kMicrosecond);

// A steady universe on the real clock for 10 s: the gaps between its packets.
void BM_KeepAliveInterval(benchmark::State& state)
{
    for (auto _ : state) {
        asio::io_context io;
        // SetDestination names an address but no port, so the receiver has to sit on the sACN port
        // itself. The constructor throws if the bind fails.
        udp::socket receiver(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), kSacnPort));
        qm::io::SteadyClock clock;
        auto [commands, queue] = qm::net::make_queue<qm::sacn::SacnCommand>(io.get_executor());
        // The sender first runs inside run_for, after both commands below have been posted.
        asio::co_spawn(io, run_sacn_sender(std::move(queue), clock, Cid{1}), asio::detached);
        (void)commands.try_send(qm::sacn::sacn_command::SetDestination{1, kLoopback});
        (void)commands.try_send(qm::sacn::sacn_command::SetValues{{1}, 1, 1});
        std::vector<std::chrono::steady_clock::time_point> arrivals;
        std::array<std::uint8_t, kSacnPacketSize> buffer{};
        // A named std::function, so that the completion handler can call it again for the next
        // packet. It must outlive run_for, as must the buffer and the arrivals, since the handlers
        // hold references to them.
        std::function<void()> receive = [&] {
            receiver.async_receive(asio::buffer(buffer), [&](boost::system::error_code ec, std::size_t) {
                if (!ec) {
                    arrivals.push_back(std::chrono::steady_clock::now());
                    receive();
                }
            });
        };
        receive();
        io.run_for(std::chrono::milliseconds(10500));
        std::vector<double> gaps;
        // Starts at the second arrival: packets at 0, 800 and 1600 ms give two gaps of 800. With
        // fewer than two packets there are no gaps, and the counters below report 0.
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
        }
        std::sort(gaps.begin(), gaps.end());
        state.counters["packets"] = static_cast<double>(arrivals.size());
        state.counters["median_ms"] = gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
        state.counters["max_ms"] = gaps.empty() ? 0.0 : gaps.back();
    }
}
BENCHMARK(BM_KeepAliveInterval)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// Defines main, which runs the benchmarks registered in the files linked with this one.
BENCHMARK_MAIN();
