// The messenger in a namespace of its own: start-up, the ALIVE cadence and spacing on a manual clock,
// what each ALIVE carries per interface, a lease removed under a pending send, and the BYEBYE.
#include "net/link/discovery/messenger.hpp"

#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using namespace std::chrono_literals;
using qm::link::Messenger;
using qm::link::PeerState;
using qm::link::test::Captured;
using qm::link::test::GroupCapture;

namespace {

// Leases are served in ascending address order, so expected lists name kFirst before kSecond.
const auto kFirst = make_address_v4("192.168.77.5");
const auto kSecond = make_address_v4("192.168.77.6");
constexpr std::uint16_t kMeasurementPort = 40123;

// The origins differ from zero, so a timeline left at its defaults would not compare equal. The
// eight node id bytes return as the last eight of the BYEBYE.
PeerState our_state()
{
    PeerState state;
    state.node_id.bytes = {'q', 'm', 'n', 'o', 'd', 'e', '0', '1'};
    state.session_id.node_id = state.node_id;
    state.timeline.tempo = qm::link::Tempo{120.0};
    state.timeline.beat_origin = qm::link::Beats{4'000'000};
    state.timeline.time_origin = qm::link::TimeSpan::from_us(1'000'000);
    state.measurement_endpoint = qm::link::EndpointV4{asio::ip::address_v4::any(), kMeasurementPort};
    return state;
}

// Each call gives a separate capture, restricted to the messenger's log target, which collects
// while the returned object lives.
qm::test::LogCapture messenger_log()
{
    return qm::test::LogCapture({qm::log::target_logger(qm::link::kMessengerLogTarget)});
}

// One messenger on a test io_context and a manual clock; its ALIVE loop runs until the fixture goes.
class MessengerTest : public ::testing::Test
{
  protected:
    // Declared first and so destroyed last, after the messenger and its sockets that were opened
    // on its executor.
    asio::io_context io;
    // Time moves only when a test advances it, which lets the tests check single milliseconds
    // without sleeping.
    std::shared_ptr<qm::io::ManualClock> clock = std::make_shared<qm::io::ManualClock>();
    // The node state, enabled and changed are shared with the messenger by pointer, so a test can
    // alter them while the loop runs.
    std::shared_ptr<qm::link::Guarded<PeerState>> node_state =
        std::make_shared<qm::link::Guarded<PeerState>>(our_state());
    std::shared_ptr<qm::link::Guarded<bool>> enabled = std::make_shared<qm::link::Guarded<bool>>(true);
    std::shared_ptr<qm::link::PermitNotify> changed = std::make_shared<qm::link::PermitNotify>();
    std::optional<Messenger> messenger;
    asio::cancellation_signal stop_loop;
    bool loop_running = false;

    // The order matters: cancel the loop, run io until its handler has cleared the flag, and only
    // then destroy the messenger the loop was started with. Tests that never spawn the loop leave
    // the flag false and skip the wait.
    void TearDown() override
    {
        if (loop_running) {
            stop_loop.emit(asio::cancellation_type::terminal);
            EXPECT_TRUE(qm::test::run_until(io, [this] { return !loop_running; }));
        }
        messenger.reset();
    }

    // Passes the current time as the construction instant, from which the first spacing counts.
    // The receiving end of the queue is dropped on return, as these tests look at datagrams and
    // logs rather than events.
    qm::Result<Messenger> create(const qm::io::InterfaceSource& interfaces)
    {
        auto [events, receiver] = qm::io::make_queue<qm::link::MessengerEvent>(io.get_executor(), 16);
        return qm::link::create_messenger(
            io.get_executor(), {node_state, enabled, changed, events, clock, clock->now()}, interfaces);
    }

    void start(const qm::io::InterfaceSource& interfaces = qm::io::SystemInterfaces())
    {
        auto created = create(interfaces);
        ASSERT_TRUE(created) << created.error();
        messenger.emplace(std::move(*created));
        // Set before the loop is spawned, so that the handler's false is always the later write.
        // If creation fails, the function returns above and TearDown has no loop to wait for.
        loop_running = true;
        asio::co_spawn(io, qm::link::broadcast_loop(*messenger),
                       asio::bind_cancellation_slot(stop_loop.slot(),
                                                    [this](std::exception_ptr) { loop_running = false; }));
        // Takes the loop to its first wait, so that later steps of the clock meet a timer that is
        // already set.
        qm::test::settle(io);
    }

    // Moves the clock on and lets everything due run.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        qm::test::settle(io);
    }
};

// The sources of what was captured, in order.
std::vector<asio::ip::address> sources(const std::vector<Captured>& captured)
{
    std::vector<asio::ip::address> from;
    for (const Captured& c : captured) {
        from.push_back(c.from.address());
    }
    return from;
}

} // namespace

TEST_F(MessengerTest, AnnouncesOnEveryLeaseEvery100MsAfterTheFirstSpacing)
{
    // Joined before the start, so that a datagram sent too early would be seen.
    GroupCapture capture;
    start();
    ASSERT_EQ(qm::link::snapshot_ingress_leases(*messenger->interfaces).size(), 2U);
    const std::vector<asio::ip::address> both{kFirst, kSecond};

    // Due at once, but held until 50 ms after the construction instant.
    EXPECT_TRUE(capture.take().empty());
    // Created at 0: nothing may go out at 49 ms, and the round is due at 50 ms.
    advance(49ms);
    EXPECT_TRUE(capture.take().empty());
    advance(1ms);
    const auto first = capture.take();
    EXPECT_EQ(sources(first), both);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rounds follow at 150, 250 and 350 ms. Checking 99 ms and then one more catches a send
        // that is early as well as one that is late.
        advance(99ms);
        EXPECT_TRUE(capture.take().empty());
        advance(1ms);
        const auto captured = capture.take();
        // Also fixes the number of datagrams at two, which keeps the index into both valid below.
        ASSERT_EQ(sources(captured), both);
        for (std::size_t i = 0; i < captured.size(); ++i) {
            const Captured& c = captured[i];
            // The source port is that of the lease's own socket, not the shared discovery port, so
            // a peer that answers the sender reaches that lease.
            EXPECT_EQ(
                c.from.port(),
                messenger->interfaces->entries.at(both[i].to_v4().to_uint()).socket->local_endpoint().port());
            auto parsed = qm::link::parse_discovery_message(c.bytes);
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->header.message_type, qm::link::kAlive);
            EXPECT_EQ(parsed->header.ttl, 2);
            EXPECT_EQ(parsed->header.group_id, 0);
            EXPECT_EQ(parsed->header.ident, our_state().node_id);
            std::vector<qm::link::PayloadEntry> entries;
            ASSERT_TRUE(qm::link::decode_payload_entries(parsed->payload, entries));
            // Exactly four entries, compared by position: their order in the datagram is part of
            // what is tested.
            ASSERT_EQ(entries.size(), 4U);
            EXPECT_EQ(entries[0], qm::link::PayloadEntry(our_state().timeline));
            EXPECT_EQ(entries[1],
                      qm::link::PayloadEntry(qm::link::SessionMembership{our_state().session_id}));
            EXPECT_EQ(entries[2], qm::link::PayloadEntry(qm::link::StartStopState{}));
            // 0.0.0.0:P announced as each interface's own address with port P.
            EXPECT_EQ(entries[3], qm::link::PayloadEntry(qm::link::MeasurementEndpointV4{
                                      qm::link::EndpointV4{both[i].to_v4(), kMeasurementPort}}));
        }
    }
}

TEST_F(MessengerTest, TwoSignalsGiveOneAliveAtOnceAndTheNextAfterTheSpacing)
{
    GroupCapture capture;
    start();
    advance(50ms);
    ASSERT_EQ(capture.take().size(), 2U); // t = 50

    advance(70ms); // a quiet period: 70 ms since the last send
    // At t = 120 the last send is 70 ms back, more than the 50 ms spacing, so the signal takes
    // effect without any move of the clock.
    changed->notify_one();
    qm::test::settle(io);
    EXPECT_EQ(capture.take().size(), 2U); // at once
    advance(10ms);
    // At t = 130 only 10 ms have passed since the send at 120. The signal is kept, not dropped:
    // the send comes at 120 + 50 = 170, and 169 is still quiet.
    changed->notify_one();
    qm::test::settle(io);
    EXPECT_TRUE(capture.take().empty()); // not twice within 50 ms
    advance(39ms);
    EXPECT_TRUE(capture.take().empty());
    advance(1ms);
    EXPECT_EQ(capture.take().size(), 2U); // 50 ms after the signalled one
    // The period restarts from the delayed send: quiet at 269, sent at 270. The earlier grid of
    // 50, 150, 250 no longer matters.
    advance(99ms);
    EXPECT_TRUE(capture.take().empty());
    advance(1ms);
    EXPECT_EQ(capture.take().size(), 2U); // then the nominal period again
}

TEST_F(MessengerTest, DisabledOrBusyNothingIsSent)
{
    GroupCapture capture;
    // Switched off before the loop starts, so that not even the first round goes out.
    enabled->set(false);
    start();
    // 300 ms in steps, long enough for several rounds if the loop were sending.
    for (int i = 0; i < 6; ++i) {
        advance(50ms);
    }
    EXPECT_TRUE(capture.take().empty());

    // A node state another holder has locked skips the round silently.
    enabled->set(true);
    {
        // The test holds the mutex while settle() runs the loop on the same thread. This works
        // only because the loop tries the lock and gives up; a blocking lock here would never
        // return.
        std::lock_guard busy(node_state->mutex());
        changed->notify_one();
        qm::test::settle(io);
    }
    EXPECT_TRUE(capture.take().empty());

    // Enabled and signalled: at once, subject to the spacing (none sent for long).
    changed->notify_one();
    qm::test::settle(io);
    EXPECT_EQ(capture.take().size(), 2U);
}

TEST_F(MessengerTest, ALeaseRemovedWhileItsSendWaitsEndsOnlyThatSend)
{
    GroupCapture capture;
    const auto log = messenger_log();
    // Uses create() instead of start(), because this test drives one step by hand. loop_running
    // stays false, so TearDown expects no loop.
    auto created = create(qm::io::SystemInterfaces());
    ASSERT_TRUE(created) << created.error();
    messenger.emplace(std::move(*created));
    // Past the first spacing already, so the step goes straight to sending.
    clock->advance(50ms);
    // These copies keep the first lease reachable after its entry is erased; without them there
    // would be nothing to invalidate.
    const auto leases = qm::link::snapshot_ingress_leases(*messenger->interfaces);
    ASSERT_EQ(leases.size(), 2U);

    // Holds the delay the step returns. Until then it is empty, which also tells the wait below
    // that the step has not finished.
    std::optional<std::chrono::milliseconds> next;
    // The lambda is handed over uncalled: co_spawn then keeps it, and the captures the coroutine
    // uses, until the coroutine ends.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { next = co_await qm::link::broadcast_step(*messenger); },
        asio::detached);
    io.run_one(); // the step runs until the first lease's send waits for its socket
    // The topology monitor's removal: out of the map, then invalidated.
    {
        // Entries are changed under the map's mutex, and the lock is released before the lease is
        // invalidated.
        std::lock_guard lock(messenger->interfaces->mutex);
        messenger->interfaces->entries.erase(kFirst.to_uint());
    }
    // Ends the waiting send with the error whose text the log check below looks for.
    leases[0].invalidate();
    ASSERT_TRUE(qm::test::run_until(io, [&] { return next.has_value(); }));
    // A failed send neither shortens nor stops the cadence: the step still asks for the usual 100
    // ms.
    EXPECT_EQ(*next, 100ms);
    EXPECT_EQ(sources(capture.take()), (std::vector<asio::ip::address>{kSecond}));
    // One line for one lease; the send for kSecond goes out in the same step.
    EXPECT_EQ(log.count("debug Failed to send peer state message: ingress lease was invalidated"), 1U);
}

TEST_F(MessengerTest, StartsWithoutUsableInterfacesAndSendsNothing)
{
    GroupCapture capture;
    const auto log = messenger_log();
    // A loopback address is dropped by the scan, so the messenger starts with a list that was read
    // correctly but is empty.
    const qm::io::FixedInterfaces loopback_only(
        {{"lo", make_address_v4("127.0.0.1"), make_address_v4("255.0.0.0"), false, true, 1}});
    start(loopback_only);
    EXPECT_EQ(log.count("warning no identified discovery interface available; waiting for an interface scan"),
              1U);
    // The counter reads 1 even though no interface was registered.
    EXPECT_EQ(messenger->interface_change_count->load(), 1U);
    // 400 ms covers several periods, so the silence is not just the first spacing.
    for (int i = 0; i < 4; ++i) {
        advance(100ms);
    }
    EXPECT_TRUE(capture.take().empty());
}

TEST_F(MessengerTest, StartUpLogsEachJoinAndAFailedScan)
{
    const auto log = messenger_log();
    auto created = create(qm::io::SystemInterfaces());
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(
        log.count("info joined Ableton Link multicast group on interface Ipv4Interface { addr: 192.168.77.5, "
                  "index: 1, name: \"lo\" }"),
        1U);
    EXPECT_EQ(
        log.count("info joined Ableton Link multicast group on interface Ipv4Interface { addr: 192.168.77.6, "
                  "index: 1, name: \"lo\" }"),
        1U);
    // Two joins are logged but the group has one membership, since both addresses share lo's
    // index.
    EXPECT_EQ(qm::link::test::group_memberships("lo"), 1);
    EXPECT_EQ(created->discovery_socket->local_endpoint().port(), 20808);
    EXPECT_EQ(created->ttl, 2);
    EXPECT_EQ(created->ttl_ratio, 20);
    EXPECT_EQ(created->group_id, 0);
    // Assigning an error result destroys the Messenger held until now, so the second start-up does
    // not meet the sockets of the first.
    created = qm::Result<Messenger>(qm::make_error("released")); // the first messenger goes first

    // A list that cannot be read: a warning, and a start-up with no interface.
    class Unreadable final : public qm::io::InterfaceSource
    {
      public:
        // Empty without an error; the failure shows only in read_interfaces(), which is the method
        // the scan has to use.
        std::vector<qm::io::NetInterface> ipv4_interfaces() const override { return {}; }
        qm::io::InterfaceListing read_interfaces() const override
        {
            qm::io::InterfaceListing listing;
            listing.failure = qm::io::InterfaceListFailure{"getifaddrs", -1};
            return listing;
        }
    };
    auto unscanned = create(Unreadable());
    // A list that cannot be read does not fail the start-up. Compare the port that cannot be bound
    // in the Byebye tests, which does.
    ASSERT_TRUE(unscanned) << unscanned.error();
    EXPECT_EQ(
        log.count("warning initial discovery interface scan failed; periodic scan will retry: Failed to "
                  "execute `getifaddrs`. Received error code `-1`"),
        1U);
    // The capture spans both start-ups, so a count of 1 also shows that the first, which had
    // interfaces, did not log this warning.
    EXPECT_EQ(log.count("warning no identified discovery interface available; waiting for an interface scan"),
              1U);
    EXPECT_TRUE(unscanned->interfaces->entries.empty());
}

namespace {

// A socket on the discovery port without address reuse, joined to the group on lo: nobody else can bind
// the port, and it hears whatever is sent to the group.
struct PortHolder
{
    // Non-blocking, so that heard_anything() can report silence instead of waiting for a datagram.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Neither reuse option is set before bind. Linux shares a UDP port only if every socket on it
    // asked for that, so later binds fail even when they set the options themselves.
    PortHolder()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(qm::link::kDiscoveryPort);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ip_mreqn request{};
        // to_uint() gives host order, while the request wants network order.
        request.imr_multiaddr.s_addr = htonl(qm::link::kDiscoveryGroup.to_uint());
        // The index of lo, the same one the join messages above print.
        request.imr_ifindex = 1;
        EXPECT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)), 0);
    }
    // Closing frees the port for later tests and drops the membership with it.
    ~PortHolder() { ::close(fd); }
    bool heard_anything()
    {
        char buffer[64];
        // Zero counts as heard, because an empty datagram is still a datagram. The small buffer
        // does no harm: a longer one is cut, and only its arrival matters.
        return ::recv(fd, buffer, sizeof(buffer), 0) >= 0;
    }
};

} // namespace

TEST(Byebye, IsTwentyBytesToTheGroup)
{
    GroupCapture capture;
    const auto log = messenger_log();
    // Needs no messenger and no io_context, only the node id. The datagram is read right after the
    // call, so the send has to be done when it returns.
    qm::link::send_byebye(our_state().node_id);
    const auto captured = capture.take();
    ASSERT_EQ(captured.size(), 1U);
    // Twelve bytes come before the eight of the node id, and nothing follows them: a BYEBYE has no
    // payload.
    const std::vector<std::uint8_t> golden{'_', 'a', 's', 'd', 'p', '_', 'v', 1,   3,   0,
                                           0,   0,   'q', 'm', 'n', 'o', 'd', 'e', '0', '1'};
    EXPECT_EQ(captured[0].bytes, golden);
    // Sent from the discovery port itself, which is why a socket that holds this port can stop it,
    // as in the next test.
    EXPECT_EQ(captured[0].from.port(), 20808);
    // The full list of lines is compared, so an added warning would fail here as well.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info sending bye bye"});
}

TEST(Byebye, APortHeldWithoutReuseStopsTheByebyeAndTheStartUp)
{
    PortHolder holder;
    {
        const auto log = messenger_log();
        // The failure reaches the caller only through the log.
        qm::link::send_byebye(our_state().node_id);
        EXPECT_EQ(log.count("warning Failed to create socket for BYEBYE: Address already in use"), 1U);
    }
    // Nothing is sent from some other port instead: the holder has joined the group on lo and
    // would have heard it.
    EXPECT_FALSE(holder.heard_anything());

    asio::io_context io;
    auto [events, receiver] = qm::io::make_queue<qm::link::MessengerEvent>(io.get_executor(), 16);
    auto clock = std::make_shared<qm::io::ManualClock>();
    auto created = qm::link::create_messenger(
        io.get_executor(),
        {std::make_shared<qm::link::Guarded<PeerState>>(), std::make_shared<qm::link::Guarded<bool>>(),
         std::make_shared<qm::link::PermitNotify>(), events, clock, clock->now()},
        qm::io::SystemInterfaces());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(),
              "failed to bind Ableton Link multicast socket on 0.0.0.0:20808: Address already in use");
}

TEST(BoundSocket, ReuseOnlyWithAPortAndTheMulticastInterfaceOnlyForAnAddress)
{
    asio::io_context io;
    struct Case
    {
        asio::ip::udp::endpoint address;
        int reuse;
        const char* multicast_interface;
    };
    const Case cases[] = {
        {{asio::ip::address_v4::any(), 0}, 0, "0.0.0.0"},
        {{kFirst, 0}, 0, "192.168.77.5"},
        {{kFirst, 20999}, 1, "192.168.77.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.address().to_string() + ":" + std::to_string(c.address.port()));
        auto socket = qm::link::open_bound_udp_socket(io.get_executor(), c.address);
        ASSERT_TRUE(socket) << socket.error();
        const int fd = socket->native_handle();
        EXPECT_EQ(qm::link::test::int_option(fd, SOL_SOCKET, SO_REUSEADDR), c.reuse);
        EXPECT_EQ(qm::link::test::int_option(fd, SOL_SOCKET, SO_REUSEPORT), c.reuse);
        EXPECT_EQ(qm::link::test::int_option(fd, IPPROTO_IP, IP_MULTICAST_ALL), 0);
        // Linux returns this option as an address in network order, hence the ntohl below.
        in_addr interface {
        };
        socklen_t size = sizeof(interface);
        ASSERT_EQ(::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, &size), 0);
        EXPECT_EQ(asio::ip::address_v4(ntohl(interface.s_addr)).to_string(), c.multicast_interface);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        // With port 0 the final port is known only after the bind, so the full endpoint is
        // compared only when a port was given.
        if (c.address.port() != 0) {
            EXPECT_EQ(socket->local_endpoint(), c.address);
        }
    }
    // An address set aside for documentation and not assigned here, so bind refuses it. The error
    // is the bare system text, without the prefix that create_messenger puts before a failed bind.
    const auto failed = qm::link::open_bound_udp_socket(io.get_executor(), {make_address_v4("192.0.2.1"), 0});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Cannot assign requested address");
}
