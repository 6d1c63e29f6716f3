// LinkHut, a Link peer not written here, beside our messenger in a namespace of their own: it answers our
// ALIVE with a RESPONSE to the lease's socket, and what it announces decodes with our codec.
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/discovery/receive_rig.hpp"
#include "support/asio_run.hpp"
#include "support/build_paths.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using namespace std::chrono_literals;
using qm::link::PeerState;

namespace {

// Only announced: no socket in this file is bound to this port.
constexpr std::uint16_t kMeasurementPort = 40124;

// Gives the same value on each call, so tests call it again to recognise our own node id or to
// build a changed copy. The session id equals the node id: at the start we are in a session of our
// own.
PeerState fixed_state()
{
    PeerState state;
    state.node_id.bytes = {'q', 'm', 'l', 'i', 'n', 'k', 'h', 't'};
    state.session_id.node_id = state.node_id;
    state.timeline.tempo = qm::link::Tempo{120.0};
    state.timeline.time_origin = qm::link::TimeSpan::from_us(0);
    state.measurement_endpoint = qm::link::EndpointV4{asio::ip::address_v4::any(), kMeasurementPort};
    return state;
}

struct Heard
{
    qm::link::DiscoveryHeader header;
    PeerState state;
    asio::ip::udp::endpoint from;
};

// Separates two failures. Bytes that are no discovery message are passed over silently, since
// anything may arrive on the group. A message whose payload cannot be read fails the test, because
// reading LinkHut's payloads is what is being tested.
std::optional<Heard> decode(const std::vector<std::uint8_t>& bytes, const asio::ip::udp::endpoint& from)
{
    auto message = qm::link::parse_discovery_message(bytes);
    if (!message) {
        return std::nullopt;
    }
    auto state = qm::link::peer_state_from_payload(message->payload, message->header);
    if (!state) {
        // ADD_FAILURE does not return from the function, so it can be used where a value is
        // returned, and the caller's loop goes on with the next datagram.
        ADD_FAILURE() << "a datagram our codec cannot read: " << state.error();
        return std::nullopt;
    }
    return Heard{message->header, *state, from};
}

// What arrived on a socket of ours since the last look.
std::vector<Heard> receive(int fd)
{
    std::vector<Heard> heard;
    // The bound keeps a busy socket from holding the caller here beyond its deadline check.
    for (int i = 0; i < 100; ++i) {
        std::array<std::uint8_t, 1024> buffer{};
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        // MSG_DONTWAIT makes an empty queue return -1 at once instead of blocking the only thread,
        // which also has to run io.
        const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &size);
        // Zero is not the end here: for UDP it is an empty datagram, which goes to decode() like
        // any other.
        if (got < 0) {
            break;
        }
        // The kernel fills address and port in network byte order, while asio's constructors take
        // host order.
        const asio::ip::udp::endpoint sender(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)),
                                             ntohs(from.sin_port));
        if (auto h = decode(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got), sender)) {
            heard.push_back(*h);
        }
    }
    return heard;
}

} // namespace

TEST(LinkHutPeer, AnswersOurAliveAndAnnouncesWhatOurCodecReads)
{
    // Checked before anything is opened or started, so a skipped run leaves nothing to stop.
    if (!std::filesystem::exists("/usr/bin/LinkHut") || !std::filesystem::exists("/usr/bin/jackd")) {
        GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
    }
    asio::io_context io;
    // Set up before the messenger exists, so no ALIVE can go by unheard.
    qm::link::test::GroupCapture capture;
    auto [events, receiver] = qm::io::make_queue<qm::link::MessengerEvent>(io.get_executor(), 16);
    // Real time, because a separate process answers: the peer's own timing cannot follow a manual
    // clock.
    auto clock = std::make_shared<qm::io::SteadyClock>();
    const auto node_state = std::make_shared<qm::link::Guarded<PeerState>>(fixed_state());
    const auto changed = std::make_shared<qm::link::PermitNotify>();
    auto created = qm::link::create_messenger(
        io.get_executor(),
        {node_state, std::make_shared<qm::link::Guarded<bool>>(true), changed, events, clock, clock->now()},
        qm::io::SystemInterfaces());
    ASSERT_TRUE(created) << created.error();
    // An optional, so that the messenger can be destroyed at a chosen point at the end, while io
    // still exists.
    std::optional<qm::link::Messenger> messenger(std::move(*created));
    const auto leases = qm::link::snapshot_ingress_leases(*messenger->interfaces);
    ASSERT_EQ(leases.size(), 1U);
    const auto lease_endpoint = leases[0].socket->local_endpoint();

    // The process id keeps two runs at the same time from using the same server name.
    const std::string server = "qm-linkhut-" + std::to_string(::getpid());
    // The 30 seconds given to the driver exceed the 20 seconds the loop below may take, so the
    // loop's deadline comes first.
    auto linkhut = qm::test::ChildProcess::start(
        {"/usr/bin/python3", (qm::test::source_dir() / "tests/support/linkhut-driver").string(), "--server",
         server, "--keys", "a", "--seconds", "30"});
    ASSERT_TRUE(linkhut);

    asio::cancellation_signal stop_loop;
    // The completion handler changes this through a reference. The test therefore has to wait for
    // false before it returns, or the handler could write to a variable that is gone.
    bool loop_running = true;
    asio::co_spawn(
        io, qm::link::broadcast_loop(*messenger),
        asio::bind_cancellation_slot(stop_loop.slot(), [&](std::exception_ptr) { loop_running = false; }));

    std::optional<Heard> response;
    std::optional<Heard> alive;
    std::optional<std::string> status_with_peer;
    bool enabled_seen = false;
    std::string last_status;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Runs until all three observations are made or time is up. What is missing is reported by the
    // checks after the child has been stopped, so a timeout still cleans up.
    while ((!response || !alive || !status_with_peer) && std::chrono::steady_clock::now() < deadline) {
        // Our ALIVE loop makes progress only while io runs, so each pass gives it a slice before
        // looking at the sockets and the child.
        io.run_for(20ms);
        // This test starts no receive worker, so the socket can be read directly without taking
        // datagrams away from one.
        for (const Heard& h : receive(leases[0].socket->native_handle())) {
            if (h.header.message_type == qm::link::kResponse) {
                response = h;
            }
        }
        for (const auto& c : capture.take()) {
            auto h = decode(c.bytes, c.from);
            // The capture also hears our own ALIVEs through multicast loopback; comparing the
            // ident leaves only those of the other peer.
            if (h && h->header.message_type == qm::link::kAlive && h->header.ident != fixed_state().node_id) {
                if (!alive) {
                    // Announce ourselves as a member of its session on its timeline: a peer that reads our
                    // ALIVE counts us among its session's peers without measuring us.
                    PeerState joined = fixed_state();
                    joined.session_id = h->state.session_id;
                    joined.timeline = h->state.timeline;
                    // The new state is stored before the signal, so the ALIVE that the signal
                    // brings forward already carries the joined session.
                    node_state->set(joined);
                    changed->notify_one();
                }
                // Replaced by each later ALIVE, so the checks at the end see the latest one,
                // whereas joining happens only on the first.
                alive = h;
            }
        }
        // Takes every line that is ready and stops as soon as none arrives within 3 ms. The status
        // is searched as plain text, so the patterns include the single space after the colon.
        while (auto line = linkhut->read_line(3ms)) {
            last_status = *line;
            enabled_seen = enabled_seen || line->find("\"enabled\": true") != std::string::npos;
            if (line->find("\"peers\": 1") != std::string::npos) {
                status_with_peer = *line;
            }
        }
    }
    stop_loop.emit(asio::cancellation_type::terminal);
    // The loop ends only when io runs its cancellation, so io is driven until the handler has
    // cleared the flag. Only then may the messenger go.
    EXPECT_TRUE(qm::test::run_until(io, [&] { return !loop_running; }));
    EXPECT_TRUE(linkhut->stop(5s).has_value());

    EXPECT_TRUE(enabled_seen) << "LinkHut's last status: " << last_status << linkhut->stderr_text();
    ASSERT_TRUE(response) << "no RESPONSE on the lease's socket " << lease_endpoint;
    ASSERT_TRUE(alive) << "no ALIVE of LinkHut's";
    EXPECT_EQ(alive->header.ident, response->header.ident);
    // Pointers avoid copying. Both optionals hold a value here, as the two assertions above return
    // otherwise.
    for (const Heard* h : {&*response, &*alive}) {
        SCOPED_TRACE(h->header.message_type);
        EXPECT_EQ(h->header.group_id, 0);
        // An exact comparison works because Link sends the tempo as microseconds per beat, and 120
        // beats per minute is exactly 500,000.
        EXPECT_EQ(h->state.timeline.tempo.value, 120.0);
        ASSERT_TRUE(h->state.measurement_endpoint);
        // LinkHut announces on lo's 127.0.0.1 as well as on the namespace's address.
        const auto address = h->state.measurement_endpoint->address;
        EXPECT_TRUE(address == make_address_v4("192.168.77.5") || address == make_address_v4("127.0.0.1"))
            << address;
        EXPECT_NE(h->state.measurement_endpoint->port, 0);
    }
    // LinkHut counts us as a peer of its session: it read the session of our ALIVE.
    EXPECT_TRUE(status_with_peer) << "LinkHut never showed one peer; last status: " << last_status;
    messenger.reset();
}

namespace {

// Our receive side beside LinkHut: the shared socket's worker and the lease's, under a running lifecycle,
// with the ALIVE loop announcing us so that LinkHut answers.
class LinkHutReceive : public qm::link::test::ReceiveRig
{
};

} // namespace

TEST_F(LinkHutReceive, ItsAlivesAndItsResponseReachTheGateway)
{
    if (!std::filesystem::exists("/usr/bin/LinkHut") || !std::filesystem::exists("/usr/bin/jackd")) {
        GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
    }
    create(16, qm::io::SystemInterfaces(), std::make_shared<qm::io::SteadyClock>());
    // Set before the ALIVE loop starts, so the first announcement already carries this node id.
    node_state->set(fixed_state());
    start_workers();
    ASSERT_TRUE(start());
    // The RESPONSE is recognised by its debug line alone, so the capture has to exist before the
    // loop sends the first ALIVE.
    const qm::test::LogCapture log({qm::log::target_logger(qm::link::kMessengerLogTarget)}, 10'000);
    asio::cancellation_signal stop_loop;
    bool loop_running = true;
    asio::co_spawn(
        io, qm::link::broadcast_loop(*messenger),
        asio::bind_cancellation_slot(stop_loop.slot(), [&](std::exception_ptr) { loop_running = false; }));

    const std::string server = "qm-linkhut-rx-" + std::to_string(::getpid());
    auto linkhut = qm::test::ChildProcess::start(
        {"/usr/bin/python3", (qm::test::source_dir() / "tests/support/linkhut-driver").string(), "--server",
         server, "--keys", "a", "--seconds", "30"});
    ASSERT_TRUE(linkhut);

    std::optional<qm::link::messenger_event::PeerStateEvent> state;
    std::string response_line;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((!state || response_line.empty()) && std::chrono::steady_clock::now() < deadline) {
        io.run_for(20ms);
        for (const auto& event : take_events()) {
            if (const auto* s = std::get_if<qm::link::messenger_event::PeerStateEvent>(&event)) {
                state = *s;
            }
        }
        // The line to look for contains the peer's node id, known only once a state has arrived. A
        // RESPONSE logged earlier is not lost, since log.lines() still holds it.
        if (state && response_line.empty()) {
            const std::string prefix = "debug received message type RESPONSE from peer " +
                                       qm::link::fmt_node_id_hex(state->peer_state.node_id) + " at ";
            for (const std::string& line : log.lines()) {
                // rfind with position 0 tries only the start of the line, so this is a prefix
                // test.
                if (line.rfind(prefix, 0) == 0) {
                    response_line = line;
                }
            }
        }
        // The status lines are not needed here, but are read so that the child's output does not
        // pile up.
        while (linkhut->read_line(1ms)) {
        }
    }
    stop_loop.emit(asio::cancellation_type::terminal);
    // The handler refers to loop_running on this stack, so the loop must have ended before the
    // test returns.
    EXPECT_TRUE(qm::test::run_until(io, [&] { return !loop_running; }));
    EXPECT_TRUE(linkhut->stop(5s).has_value());

    ASSERT_TRUE(state) << "no state of LinkHut's reached the gateway channel" << linkhut->stderr_text();
    EXPECT_EQ(state->peer_state.timeline.tempo.value, 120.0);
    ASSERT_TRUE(state->peer_state.measurement_endpoint);
    EXPECT_NE(state->peer_state.measurement_endpoint->port, 0);
    EXPECT_GT(state->ttl, 0);
    // Its RESPONSE to our ALIVE came to the lease's own socket, which only the lease's worker reads.
    EXPECT_FALSE(response_line.empty()) << "no RESPONSE of LinkHut's was received";
}
