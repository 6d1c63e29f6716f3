// What the receive and topology tests share inside their namespace: an injector of crafted datagrams
// from a chosen address and port, and a messenger with a running gateway lifecycle and its workers on a
// test io_context and a manual clock.
#pragma once

#include "io/udp_socket.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/discovery/receive.hpp"
#include "net/link/platform/task_set.hpp"
#include "support/asio_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace qm::link::test {

namespace asio = boost::asio;
using asio::ip::udp;

inline const auto kFirst = asio::ip::make_address_v4("192.168.77.5");
inline const auto kSecond = asio::ip::make_address_v4("192.168.77.6");
inline constexpr std::uint16_t kOurMeasurementPort = 40123;

inline PeerState our_state()
{
    PeerState state;
    state.node_id.bytes = {'q', 'm', 'n', 'o', 'd', 'e', '0', '1'};
    state.session_id.node_id = state.node_id;
    state.timeline.tempo = Tempo{120.0};
    state.timeline.time_origin = TimeSpan::from_us(1'000'000);
    state.measurement_endpoint = EndpointV4{asio::ip::address_v4::any(), kOurMeasurementPort};
    return state;
}

inline PeerState peer_state(double bpm = 120.0)
{
    PeerState state;
    state.node_id.bytes = {'p', 'e', 'e', 'r', 'n', 'o', 'd', 'e'};
    state.session_id.node_id = state.node_id;
    state.timeline.tempo = Tempo{bpm};
    state.measurement_endpoint = EndpointV4{asio::ip::make_address_v4("127.0.0.2"), 40200};
    return state;
}

// A discovery datagram of `type` carrying `state`, from node `ident`.
inline std::vector<std::uint8_t> discovery(std::uint8_t type, const PeerState& state, std::uint16_t group = 0,
                                           std::uint8_t ttl = 5)
{
    auto bytes = encode_discovery_message(type, ttl, group, state.node_id, peer_state_payload(state));
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Crafted datagrams from a socket of the program's factory bound where the test says.
class Injector
{
  public:
    Injector(asio::io_context& io, udp::endpoint from)
    {
        io::UdpSocketOptions options;
        options.bind = from;
        options.close_on_exec = true;
        options.non_blocking = true;
        options.multicast_loopback = true;
        auto opened = io::open_udp_socket(io.get_executor(), options);
        EXPECT_TRUE(opened) << (opened.failure ? opened.failure->message : "");
        socket_.emplace(std::move(*opened.socket));
    }

    udp::endpoint local() const { return socket_->local_endpoint(); }

    void send(const std::vector<std::uint8_t>& bytes, const udp::endpoint& to)
    {
        boost::system::error_code ec;
        socket_->send_to(asio::buffer(bytes), to, 0, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // Everything received so far.
    std::vector<Captured> take()
    {
        std::vector<Captured> all;
        for (int i = 0; i < 1000; ++i) {
            std::array<std::uint8_t, 2048> buffer{};
            udp::endpoint from;
            boost::system::error_code ec;
            const std::size_t got = socket_->receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec) {
                break;
            }
            all.push_back({from, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got)});
        }
        return all;
    }

  private:
    std::optional<udp::socket> socket_;
};

// Takes `count` queued events (a receive of what is queued completes at once).
inline asio::awaitable<void> receive_queued(io::QueueReceiver<MessengerEvent>& events, std::size_t count,
                                            std::vector<MessengerEvent>& into)
{
    for (; count > 0; --count) {
        auto event = co_await events.receive();
        if (event) {
            into.push_back(std::move(*event));
        }
    }
}

// A messenger over the namespace's interfaces, its gateway lifecycle and a channel to the gateway.
class ReceiveRig : public ::testing::Test
{
  protected:
    asio::io_context io;
    std::shared_ptr<io::ManualClock> clock = std::make_shared<io::ManualClock>();
    std::shared_ptr<Guarded<PeerState>> node_state = std::make_shared<Guarded<PeerState>>(our_state());
    std::shared_ptr<Guarded<bool>> enabled = std::make_shared<Guarded<bool>>(true);
    std::optional<Messenger> messenger;
    std::optional<io::QueueReceiver<MessengerEvent>> events;
    TaskLifecycle lifecycle;
    std::optional<TaskSet> workers;

    void TearDown() override
    {
        if (workers) {
            bool done = false;
            asio::co_spawn(
                io, [&]() -> asio::awaitable<void> { co_await workers->shutdown(); },
                [&](std::exception_ptr) { done = true; });
            EXPECT_TRUE(qm::test::run_until(io, [&] { return done; }));
        }
        workers.reset();
        messenger.reset();
    }

    void create(std::size_t capacity = 16, const io::InterfaceSource& interfaces = io::SystemInterfaces(),
                std::shared_ptr<io::Clock> on_clock = nullptr)
    {
        auto [tx, rx] = io::make_queue<MessengerEvent>(io.get_executor(), capacity);
        events.emplace(std::move(rx));
        std::shared_ptr<io::Clock> used = on_clock ? on_clock : std::shared_ptr<io::Clock>(clock);
        auto created = create_messenger(
            io.get_executor(), {node_state, enabled, std::make_shared<PermitNotify>(), tx, used, used->now()},
            interfaces);
        ASSERT_TRUE(created) << created.error();
        messenger.emplace(std::move(*created));
        workers.emplace(io.get_executor());
    }

    // The shared socket's worker and one per registered lease.
    void start_workers()
    {
        workers->spawn(run_discovery_receive_worker(messenger->discovery_socket, std::nullopt,
                                                    subscribe(lifecycle), *messenger));
        for (const IngressLease& lease : snapshot_ingress_leases(*messenger->interfaces)) {
            workers->spawn(run_discovery_receive_worker(lease.socket, OwnLease::of(lease),
                                                        subscribe(lifecycle), *messenger));
        }
        qm::test::settle(io);
    }

    bool start()
    {
        bool done = false;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { co_await start_lifecycle(lifecycle); },
            [&](std::exception_ptr) { done = true; });
        return qm::test::run_until(io, [&] { return done; });
    }

    bool stop()
    {
        bool done = false;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { co_await stop_lifecycle(lifecycle); },
            [&](std::exception_ptr) { done = true; });
        return qm::test::run_until(io, [&] { return done; });
    }

    IngressLease lease_of(asio::ip::address_v4 address)
    {
        for (const IngressLease& lease : snapshot_ingress_leases(*messenger->interfaces)) {
            if (lease.interface.addr == address) {
                return lease;
            }
        }
        ADD_FAILURE() << "no lease of " << address;
        return {};
    }

    udp::endpoint socket_of(asio::ip::address_v4 address)
    {
        return lease_of(address).socket->local_endpoint();
    }

    std::vector<MessengerEvent> take_events()
    {
        std::vector<MessengerEvent> all;
        asio::co_spawn(io, receive_queued(*events, events->size(), all), asio::detached);
        qm::test::settle(io);
        return all;
    }

    // Lets loopback traffic arrive and everything ready run, for a short real time.
    void run_a_while(std::chrono::milliseconds span = std::chrono::milliseconds(40))
    {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            if (io.stopped()) {
                io.restart();
            }
            io.run_one_for(std::chrono::milliseconds(2));
        }
        qm::test::settle(io);
    }
};

} // namespace qm::link::test
