// The topology monitor in a namespace of its own: real address changes through ip, and deterministic
// topology events from a socketpair stand-in, with its scans on the blocking pool and its ticks on a
// manual clock.
#include "net/link/discovery/topology_monitor.hpp"

#include "net/link/discovery/receive_rig.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;
using namespace qm::link::test;

namespace {

qm::test::LogCapture topology_log()
{
    return qm::test::LogCapture({qm::log::target_logger(kTopologyLogTarget)});
}

// The namespace's two addresses of lo, counting the scans; the first scan may raise a topology event.
class CountingInterfaces final : public qm::io::InterfaceSource
{
  public:
    std::vector<qm::io::NetInterface> ipv4_interfaces() const override
    {
        ++scans;
        if (event_during_scan >= 0 && scans == 1) {
            const char message[] = "event";
            (void)::send(event_during_scan, message, sizeof(message), 0);
        }
        const unsigned lo = if_nametoindex("lo");
        return {{"lo", kFirst, make_address_v4("255.255.255.0"), false, true, lo},
                {"lo", kSecond, make_address_v4("255.255.255.0"), false, true, lo}};
    }
    mutable std::atomic<int> scans{0};
    int event_during_scan = -1;
};

// A manual clock whose 50 ms pauses can be made to throw: a worker that pauses then fails.
class BreakableClock final : public qm::io::Clock
{
  public:
    time_point now() const override { return inner.now(); }
    asio::awaitable<void> sleep_until(time_point deadline) override
    {
        if (break_pauses && deadline - now() == kReceiveRetryPause) {
            throw std::runtime_error("the pause broke");
        }
        co_await inner.sleep_until(deadline);
    }
    qm::io::ManualClock inner;
    bool break_pauses = false;
};

class MonitorRig : public ReceiveRig
{
  protected:
    BlockingPool pool;
    asio::cancellation_signal stop_monitor;
    bool monitor_running = false;
    int writer = -1;

    void TearDown() override
    {
        if (monitor_running) {
            stop_monitor.emit(asio::cancellation_type::terminal);
            EXPECT_TRUE(qm::test::run_until(io, [this] { return !monitor_running; }));
        }
        qm::test::settle(io);
        if (writer >= 0) {
            ::close(writer);
        }
        ReceiveRig::TearDown();
    }

    // A socketpair stand-in in place of the kernel's stream; the test writes its events.
    void use_stand_in_reader()
    {
        int fds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        messenger->topology = std::make_shared<TopologyReader>(asio::posix::stream_descriptor(io, fds[0]));
        writer = fds[1];
    }
    void event() const
    {
        const char message[] = "event";
        ASSERT_EQ(::send(writer, message, sizeof(message), 0), static_cast<ssize_t>(sizeof(message)));
    }

    void start_monitor(std::shared_ptr<const qm::io::InterfaceSource> interfaces)
    {
        monitor_running = true;
        asio::co_spawn(
            io, run_discovery_topology_monitor(*messenger, lifecycle.watch(), pool, std::move(interfaces)),
            asio::bind_cancellation_slot(stop_monitor.slot(),
                                         [this](std::exception_ptr) { monitor_running = false; }));
    }

    std::vector<asio::ip::address_v4> lease_addresses()
    {
        std::vector<asio::ip::address_v4> addresses;
        for (const IngressLease& lease : snapshot_ingress_leases(*messenger->interfaces)) {
            addresses.push_back(lease.interface.addr);
        }
        return addresses;
    }
};

const qm::io::FixedInterfaces
    kNoUsableInterface({{"lo", make_address_v4("127.0.0.1"), make_address_v4("255.0.0.0"), false, true, 1}});

} // namespace

TEST_F(MonitorRig, AddressChangesAreFollowed)
{
    create();
    ASSERT_TRUE(start());
    const IngressLease before = lease_of(kFirst);
    std::weak_ptr<udp::socket> old_socket = before.socket;
    start_workers();
    const auto log = topology_log();
    start_monitor(std::make_shared<qm::io::SystemInterfaces>());
    run_a_while(); // the first tick's scan finds the leases current
    EXPECT_EQ(messenger->interface_change_count->load(), 1U);

    VethPair veth("qm-mon", "qm-mon-peer");
    ASSERT_TRUE(ip({"addr", "add", "192.168.77.30/24", "dev", "qm-mon"}));
    const auto added = make_address_v4("192.168.77.30");
    ASSERT_TRUE(qm::test::run_until(io, [&] {
        const auto addresses = lease_addresses();
        return std::find(addresses.begin(), addresses.end(), added) != addresses.end();
    }));
    run_a_while();
    EXPECT_EQ(log.count("info joined Ableton Link multicast group on interface 192.168.77.30"), 1U);
    EXPECT_EQ(group_memberships("qm-mon"), 1);
    // The event made every lease stale: each was left and joined again with a new socket, its old worker
    // ended and the old socket closed.
    for (const char* address : {"192.168.77.5", "192.168.77.6"}) {
        EXPECT_EQ(log.count(std::string("info left Ableton Link multicast group on interface ") + address),
                  1U);
        EXPECT_EQ(log.count(std::string("info joined Ableton Link multicast group on interface ") + address),
                  1U);
    }
    EXPECT_TRUE(before.invalidated->load());
    EXPECT_NE(lease_of(kFirst).socket, before.socket);
    EXPECT_EQ(messenger->interface_change_count->load(), 2U);
    qm::test::settle(io);
    EXPECT_EQ(old_socket.use_count(), 1); // only `before` is left holding it

    // Two addresses on one index share a membership; the group is left with the last of them. (Another
    // subnet: deleting a subnet's first address would take its secondaries with it.)
    ASSERT_TRUE(ip({"addr", "add", "192.168.79.31/24", "dev", "qm-mon"}));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return lease_addresses().size() == 4; }));
    run_a_while();
    EXPECT_EQ(group_memberships("qm-mon"), 1);
    ASSERT_TRUE(ip({"addr", "del", "192.168.77.30/24", "dev", "qm-mon"}));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return lease_addresses().size() == 3; }));
    run_a_while();
    EXPECT_EQ(log.count("info left Ableton Link multicast group on interface 192.168.77.30"), 2U);
    EXPECT_EQ(group_memberships("qm-mon"), 1);
    ASSERT_TRUE(ip({"addr", "del", "192.168.79.31/24", "dev", "qm-mon"}));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return lease_addresses().size() == 2; }));
    run_a_while();
    EXPECT_EQ(group_memberships("qm-mon"), 0);
    EXPECT_EQ(group_memberships("lo"), 1);

    // The workers the monitor started answer.
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    injector.send(discovery(kAlive, peer_state()), socket_of(kSecond));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return events->size() == 1; }));
    run_a_while();
    const auto replies = injector.take();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].from, socket_of(kSecond));
}

TEST_F(MonitorRig, RemovingOneOfTwoAddressesKeepsTheMembership)
{
    create(16, kNoUsableInterface);
    VethPair veth("qm-rm", "qm-rm-peer");
    const Ipv4Interface a{make_address_v4("192.168.77.40"), veth.index(), "qm-rm"};
    const Ipv4Interface b{make_address_v4("192.168.79.41"), veth.index(), "qm-rm"};
    ASSERT_TRUE(ip({"addr", "add", "192.168.77.40/24", "dev", "qm-rm"}));
    ASSERT_TRUE(ip({"addr", "add", "192.168.79.41/24", "dev", "qm-rm"}));
    messenger->topology = nullptr;
    const auto lease_a = add_interface(*messenger, a, 0);
    ASSERT_TRUE(add_interface(*messenger, b, 0));
    ASSERT_TRUE(lease_a);
    EXPECT_EQ(group_memberships("qm-rm"), 1);
    const auto log = topology_log();
    remove_interface(*messenger, a);
    EXPECT_TRUE(lease_a->invalidated->load());
    EXPECT_EQ(group_memberships("qm-rm"), 1);
    remove_interface(*messenger, a); // gone already: nothing
    remove_interface(*messenger, b);
    EXPECT_EQ(group_memberships("qm-rm"), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "info left Ableton Link multicast group on interface 192.168.77.40",
                               "info left Ableton Link multicast group on interface 192.168.79.41"}));
}

TEST_F(MonitorRig, AnEventDuringAScanDiscardsItAndRescansAtOnce)
{
    create(16, kNoUsableInterface);
    use_stand_in_reader();
    auto interfaces = std::make_shared<CountingInterfaces>();
    interfaces->event_during_scan = writer;
    const auto log = topology_log();
    start_monitor(interfaces);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return lease_addresses().size() == 2; }));
    run_a_while();
    EXPECT_EQ(interfaces->scans.load(), 2); // no time has passed: the second came from the event
    EXPECT_EQ(log.count_starting("warning"), 0U);
    for (const IngressLease& lease : snapshot_ingress_leases(*messenger->interfaces)) {
        EXPECT_EQ(lease.generation, 1U);
    }
    EXPECT_EQ(messenger->interface_change_count->load(), 2U);
}

TEST_F(MonitorRig, AWorkerThatFailsIsNotReplacedUntilItsLeaseIs)
{
    auto breakable = std::make_shared<BreakableClock>();
    create(16, kNoUsableInterface, breakable);
    use_stand_in_reader();
    ASSERT_TRUE(start());
    auto interfaces = std::make_shared<CountingInterfaces>();
    const auto log = topology_log();
    start_monitor(interfaces);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return lease_addresses().size() == 2; }));
    run_a_while();

    // The first lease's socket closed under its worker: the receive fails, and the pause after it throws.
    breakable->break_pauses = true;
    lease_of(kFirst).socket->close();
    ASSERT_TRUE(qm::test::run_until(
        io, [&] { return log.count("warning interface receive worker failed: the pause broke") == 1; }));
    breakable->break_pauses = false;

    // Scans that find the lease still current start no worker for it.
    const auto changes = messenger->interface_change_count->load();
    breakable->inner.advance(10s);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return interfaces->scans.load() == 3; }));
    run_a_while();
    EXPECT_EQ(log.count("info joined Ableton Link multicast group on interface 192.168.77.5"), 1U);
    EXPECT_EQ(messenger->interface_change_count->load(), changes);

    // A topology event makes it stale: registered again with a new socket, and a new worker answers there.
    event();
    ASSERT_TRUE(qm::test::run_until(io, [&] {
        return log.count("info joined Ableton Link multicast group on interface 192.168.77.5") == 2;
    }));
    run_a_while();
    Injector injector(io, {make_address_v4("127.0.0.2"), 0});
    injector.send(discovery(kAlive, peer_state()), socket_of(kFirst));
    ASSERT_TRUE(qm::test::run_until(io, [&] { return events->size() == 1; }));
    run_a_while();
    const auto replies = injector.take();
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].from, socket_of(kFirst));
}

TEST_F(MonitorRig, WithoutAReaderScansComeEveryFiveSecondsOnly)
{
    create(16, kNoUsableInterface);
    messenger->topology = nullptr;
    auto interfaces = std::make_shared<CountingInterfaces>();
    start_monitor(interfaces);
    ASSERT_TRUE(
        qm::test::run_until(io, [&] { return interfaces->scans.load() == 1; })); // the first tick at once
    run_a_while();
    EXPECT_EQ(lease_addresses().size(), 2U);
    clock->advance(4999ms);
    run_a_while();
    EXPECT_EQ(interfaces->scans.load(), 1);
    clock->advance(1ms);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return interfaces->scans.load() == 2; }));
    // Ticks missed while the clock jumped come one after another.
    clock->advance(10s);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return interfaces->scans.load() == 4; }));
    run_a_while();
    EXPECT_EQ(interfaces->scans.load(), 4);
    EXPECT_EQ(messenger->interface_change_count->load(), 2U); // registered once, unchanged since
}

TEST_F(MonitorRig, RemovingAnAddressEntryPromotesItsLastAlternate)
{
    create(16, kNoUsableInterface);
    messenger->topology = nullptr;
    VethPair first("qm-alt1", "qm-alt1-peer");
    VethPair second("qm-alt2", "qm-alt2-peer");
    const Ipv4Interface on_lo{kFirst, if_nametoindex("lo"), "lo"};
    const Ipv4Interface on_first{kFirst, first.index(), "qm-alt1"};
    const Ipv4Interface on_second{kFirst, second.index(), "qm-alt2"};
    for (const Ipv4Interface& interface : {on_lo, on_first, on_second}) {
        ASSERT_TRUE(add_interface(*messenger, interface, 0));
    }
    const auto entry = [&] {
        std::lock_guard lock(messenger->interfaces->mutex);
        std::vector<Ipv4Interface> held{messenger->interfaces->entries.at(kFirst.to_uint()).interface};
        for (const IngressLease& alternate : messenger->interfaces->entries.at(kFirst.to_uint()).alternates) {
            held.push_back(alternate.interface);
        }
        return held;
    };
    ASSERT_EQ(entry(), (std::vector<Ipv4Interface>{on_lo, on_first, on_second}));

    const auto log = topology_log();
    remove_interface(*messenger, on_lo); // the entry: its last alternate takes its place
    EXPECT_EQ(entry(), (std::vector<Ipv4Interface>{on_second, on_first}));
    EXPECT_EQ(group_memberships("lo"), 0);
    EXPECT_EQ(group_memberships("qm-alt1"), 1);
    remove_interface(*messenger, {kFirst, if_nametoindex("lo"), "other"}); // not registered: nothing
    remove_interface(*messenger, on_first); // an alternate: taken out, the entry stays
    EXPECT_EQ(entry(), (std::vector<Ipv4Interface>{on_second}));
    EXPECT_EQ(group_memberships("qm-alt1"), 0);
    EXPECT_EQ(group_memberships("qm-alt2"), 1);
    EXPECT_EQ(log.count("info left Ableton Link multicast group on interface 192.168.77.5"), 2U);
    EXPECT_EQ(log.lines().size(), 2U);
}
