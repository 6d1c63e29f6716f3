// Throughput of the network manager: SendUdp commands to loopback, on one io_context and across threads.
#include "net/brv/brv_commands.hpp"
#include "net/brv/feed_group_service.hpp"
#include "net/manager/network_manager.hpp"
#include "net/manager/network_thread.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/time.h>

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Measures how fast posted UDP sends arrive at a loopback socket, so the figures cover delivery
// and not just posting. Both benchmarks bind a receiver to a free port, post a batch through the
// feed group's service and wait for as many datagrams before the next batch. The first runs
// manager and receiver on one io_context that moves only while the benchmark drives it; the second
// posts to a separate network thread and reads with plain recv calls.
const std::vector<std::uint8_t> kPayload(16, 0x2A);

// One datagram as the program's senders post it: to the feed group's senders.
void post_send(qm::NetCommandSender& network, std::uint16_t port)
{
    (void)qm::brv::post_udp(network, qm::brv::SendUdp{port, std::nullopt, "127.0.0.1", kPayload});
}

// The manager and a counting receiver on the benchmark thread's own io_context.
void BM_SendUdpSameThread(benchmark::State& state)
{
    // Declared before the socket and queue that use it, so it is destroyed after them.
    asio::io_context io;
    udp::socket receiver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Asks for 16 MiB (1 << 24 bytes), because UDP drops what does not fit while a batch waits to
    // be read. The kernel may grant less.
    receiver.set_option(asio::socket_base::receive_buffer_size(1 << 24));
    const auto port = receiver.local_endpoint().port();
    std::int64_t received = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::vector<std::uint8_t> buffer(2048);
            for (;;) {
                // as_tuple hands the error back as a value, so a failed receive ends the coroutine
                // quietly instead of throwing.
                auto [error, n] = co_await receiver.async_receive(asio::buffer(buffer),
                                                                  asio::as_tuple(asio::use_awaitable));
                if (error) {
                    co_return;
                }
                // A plain integer is enough: this coroutine and the loop that reads the count run
                // on the same thread.
                ++received;
            }
        },
        asio::detached);

    auto [poster, queue] = qm::net::make_net_command_queue(io.get_executor());
    qm::net::NetworkManagerInputs inputs(std::move(queue));
    inputs.services.add(qm::brv::make_feed_group_service({}));
    // Only schedules the manager. It makes no progress until the loop below runs the context.
    asio::co_spawn(io, qm::net::run_network_manager(std::move(inputs)), asio::detached);

    const std::int64_t batch = state.range(0);
    for (auto _ : state) {
        // The count is never reset, so targets build up: with a batch of 1000 the first is 1000,
        // the second 2000.
        const std::int64_t target = received + batch;
        for (std::int64_t i = 0; i < batch; ++i) {
            post_send(*poster, port);
        }
        // Without a time limit, one lost datagram would keep the wait below going forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received < target && std::chrono::steady_clock::now() < deadline) {
            // Runs at most one handler and gives up after 10 ms, so both loop conditions are
            // checked again even when nothing arrives.
            io.run_one_for(std::chrono::milliseconds(10));
        }
        if (received < target) {
            state.SkipWithError("datagrams were lost on loopback");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["commands_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
    poster.reset();
    io.run_for(std::chrono::milliseconds(50));
}
BENCHMARK(BM_SendUdpSameThread)->Arg(1000)->UseRealTime();

// Posts from the benchmark thread into the real network thread; a blocking socket counts arrivals.
void BM_SendUdpNetworkThread(benchmark::State& state)
{
    asio::io_context io;
    udp::socket receiver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    receiver.set_option(asio::socket_base::receive_buffer_size(1 << 24));
    // Two seconds, after which a blocked recv returns -1; that is how a lost datagram shows up
    // below.
    timeval timeout{2, 0};
    ::setsockopt(receiver.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto port = receiver.local_endpoint().port();

    // The sends are the feed-group service's: without it registered nothing handles them.
    qm::net::NetworkThreadConfig config;
    config.make_services = [](const qm::net::NetWorld& world) {
        qm::net::NetServiceList services;
        services.add(qm::brv::make_feed_group_service(world));
        return services;
    };
    auto started = qm::net::start_network_thread(std::move(config));
    if (!started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    qm::net::NetworkHandle network = std::move(started.value());
    auto commands = network.commands();
    std::vector<std::uint8_t> buffer(2048);
    const std::int64_t batch = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i) {
            post_send(*commands, port);
        }
        // Each recv takes one datagram, so a full batch needs exactly as many calls as there were
        // posts.
        for (std::int64_t i = 0; i < batch; ++i) {
            if (::recv(receiver.native_handle(), buffer.data(), buffer.size(), 0) < 0) {
                state.SkipWithError("datagrams were lost on loopback");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["commands_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
    network.stop();
}
BENCHMARK(BM_SendUdpNetworkThread)->Arg(1000)->UseRealTime();

} // namespace
