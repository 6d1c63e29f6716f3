// The Link controller's construction on a test io_context (its records, the tempo kept in range, a port
// held by another program, no usable interface) and the instance on its own IO thread: enable's
// generations and the moment Link turns on, disable with and without its goodbye, a second start, and a
// plain run on a LAN address that logs no warning.
#include "net/link/node/instance.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/gateway.hpp"
#include "net/link/discovery/ingress.hpp"
#include "net/link/discovery/messenger.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/discovery/payload.hpp"
#include "net/link/discovery/peers.hpp"
#include "net/link/discovery/topology_monitor.hpp"
#include "net/link/node/controller_state.hpp"
#include "net/link/node/measurement.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/platform/io_context.hpp"
#include "net/link/platform/threads.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::link;
using qm::link::test::threads_named;

namespace {

// Carries a coroutine's result out to the thread that runs the io_context. The target is shared,
// not a reference, because the waiting side may give up at its limit while this coroutine is still
// suspended and writes later.
template <typename T>
asio::awaitable<void> store(asio::awaitable<T> task, std::shared_ptr<std::optional<T>> into)
{
    into->emplace(co_await std::move(task));
}

// Runs `task` on `io` to its end, for at most `limit`.
template <typename T>
std::optional<T> finish(asio::io_context& io, asio::awaitable<T> task, std::chrono::milliseconds limit = 10s)
{
    // An empty optional means "not ended yet"; a result that holds an error still fills it, so
    // callers check twice: first whether the task ended, then whether it succeeded.
    auto result = std::make_shared<std::optional<T>>();
    // With detached, an exception out of the task is discarded. It then shows as a result that
    // never arrives, and the wait below runs to its limit.
    asio::co_spawn(io, store(std::move(task), result), asio::detached);
    // The io_context runs on the calling thread in here. EXPECT and not ASSERT, because ASSERT
    // returns without a value and this function has one to give.
    EXPECT_TRUE(qm::test::run_until(
        io, [&] { return result->has_value(); }, limit));
    // Moved out because the results can be move-only, such as one that holds a unique_ptr. After a
    // time-out this is nullopt, with the failure already recorded.
    return std::move(*result);
}

// The void counterpart of store. The flag is set after a normal end; an exception from the task
// skips the assignment and so looks like a time-out.
asio::awaitable<void> flag_end(asio::awaitable<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Unlike the template above, this overload records no failure itself when the limit passes: the
// caller has to check the returned bool, as the tests do with EXPECT_TRUE or ASSERT_TRUE.
bool finish(asio::io_context& io, asio::awaitable<void> task, std::chrono::milliseconds limit = 10s)
{
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, flag_end(std::move(task), done), asio::detached);
    return qm::test::run_until(
        io, [&] { return *done; }, limit);
}

// Starts an instance from a coroutine, its world braced inside the co_await.
asio::awaitable<void> start_with_world(std::shared_ptr<qm::io::Clock> clock,
                                       std::shared_ptr<const qm::io::InterfaceSource> interfaces,
                                       std::shared_ptr<std::unique_ptr<LinkInstance>> into)
{
    // The braced LinkWorld copies both shared pointers, so this coroutine adds references of its
    // own to the clock and the interface source. They go with its frame, which matters to the test
    // that expects use counts of 1 after the drop.
    auto started = co_await start_link_io(LinkWorld{clock, interfaces});
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) {
        *into = std::move(*started);
    }
}

// Counts the descriptors of the whole process, Linux only. Reading the directory opens a
// descriptor that is counted too, so the number is good for comparing two calls and not as an
// absolute.
std::size_t open_fds()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

bool stopped(const TaskLifecycle& lifecycle)
{
    return lifecycle.state().kind == LifecycleState::Kind::stopped;
}

// Reads the three lifecycles one after another, not as one snapshot, so it suits moments when
// nothing is starting or stopping: after the construction and after a completed disable.
bool all_stopped(const LinkLifecycles& lifecycles)
{
    return stopped(*lifecycles.measurement) && stopped(*lifecycles.gateway) &&
           stopped(*lifecycles.controller);
}

// Host time reads this much when the construction draws its identity.
constexpr std::chrono::seconds kHostTimeAtBuild{5};

// Controllers are built on an io_context that runs when the test runs it, and on a manual clock
// that stands still unless advanced. Times drawn during the construction can therefore be compared
// exactly.
class Construction : public ::testing::Test
{
  protected:
    // The controllers go first, then the io_context runs once more, so that handlers left over
    // from their tasks finish while the pool and the clock still exist. Destroying the members
    // alone would leave those handlers unrun.
    void TearDown() override
    {
        built.clear();
        qm::test::settle(io);
    }

    // Builds a controller and keeps a second reference in `built`, so it lives until TearDown even
    // when the test lets its own go. Both a construction that hangs and one that fails come back
    // as an error.
    qm::Result<std::shared_ptr<LinkController>>
    build(double tempo, std::shared_ptr<const qm::io::InterfaceSource> interfaces =
                            std::make_shared<qm::io::SystemInterfaces>())
    {
        // The third argument is the origin of host time. It lies 5 s before the clock's present
        // reading, and since the manual clock does not move, host time is exactly 5,000,000 us
        // throughout the construction.
        auto result = finish(io, build_link_controller(LinkWorld{clock, std::move(interfaces)}, pool,
                                                       clock->now() - kHostTimeAtBuild, tempo));
        if (!result) {
            return qm::make_error("the construction did not end");
        }
        // Two layers are unwrapped here: the first star opens the optional (it ended), the second
        // the Result (it succeeded). A failed construction puts nothing in the list.
        if (*result) {
            built.push_back(**result);
        }
        return std::move(*result);
    }

    // io first: it goes last, after the controllers whose sockets and tasks it runs.
    asio::io_context io;
    // Declared before `built`, so it is destroyed after the controllers that were constructed with
    // it.
    BlockingPool pool;
    std::shared_ptr<qm::io::ManualClock> clock = std::make_shared<qm::io::ManualClock>();
    std::vector<std::shared_ptr<LinkController>> built;
};

TEST_F(Construction, StartsInASessionOfItsOwnAtGhostTimeZeroWithTheTempoKeptInRange)
{
    const TimeSpan host = TimeSpan::from_us(std::chrono::microseconds(kHostTimeAtBuild).count());
    struct Case
    {
        double requested;
        double tempo;
    };
    std::set<NodeId> ids;
    // 10 is raised to 20 and 2000 lowered to 999, while 120 passes unchanged. The earlier
    // controllers stay in `built`, so the second and third are constructed beside them and must
    // still get their sockets.
    for (const Case& c : {Case{10.0, 20.0}, Case{120.0, 120.0}, Case{2000.0, 999.0}}) {
        SCOPED_TRACE(c.requested);
        const auto built = build(c.requested);
        ASSERT_TRUE(built) << built.error();
        const LinkController& controller = **built;
        const ControllerRecords& records = controller.records;
        // Beat 0 at ghost time 0. The session's timeline counts in ghost time, the client's
        // further down in host time, which is why that one has `host` in the last place.
        const Timeline session_timeline{Tempo{c.tempo}, Beats{}, TimeSpan{}};

        const PeerState self = records.gateway.self_peer_state->get();
        ids.insert(self.node_id);
        EXPECT_EQ(self.session_id, SessionId{self.node_id}) << "sess is the node id";
        EXPECT_EQ(self.timeline, session_timeline);
        EXPECT_EQ(self.start_stop_state, StartStopState{});
        // The peer state carries no endpoint yet, although the measurement socket is bound by now,
        // as the record checked below shows.
        EXPECT_FALSE(self.measurement_endpoint);

        const SessionState session = records.session_state->get();
        EXPECT_EQ(session.timeline, session_timeline);
        // With slope 1 this fixes the intercept at -5,000,000 us: host time 5 s is mapped to ghost
        // time 0.
        EXPECT_EQ(host_to_ghost(session.ghost_xform, host), TimeSpan{}) << "ghost time starts at 0";
        EXPECT_EQ(session.ghost_xform.slope, 1.0);
        EXPECT_EQ(session.start_stop_state, StartStopState{});

        const ClientState client = records.client_state->get();
        EXPECT_EQ(client.timeline, (Timeline{Tempo{c.tempo}, Beats{}, host}));
        EXPECT_EQ(client.session_id, self.session_id);
        EXPECT_EQ(client.start_stop_state, (ClientStartStopState{false, host, host}));

        ASSERT_TRUE(records.measurement_endpoint);
        EXPECT_TRUE(records.measurement_endpoint->address.is_unspecified());
        EXPECT_NE(records.measurement_endpoint->port, 0);

        EXPECT_TRUE(all_stopped(controller.lifecycles));
        EXPECT_FALSE(controller.link_enabled->get());
        // The tasks exist while all three lifecycles are stopped. A sixth, the gateway's, joins at
        // the first enable, as the enable test checks.
        EXPECT_EQ(controller.tasks.size(), 5U) << "peers, measurement and the controller's three";
        EXPECT_TRUE(controller.gateway.has_value()) << "kept for the first enable";
    }
    EXPECT_EQ(ids.size(), 3U) << "each controller draws its own node id";
}

TEST_F(Construction, ADiscoveryPortHeldWithoutReuseFailsWithTheBindErrorAndLeavesNothingOpenOrRunning)
{
    // Bound without address reuse. On Linux a second bind to the port then fails even if that
    // socket asks for reuse, because both sides have to allow it.
    udp::socket holder(io, udp::endpoint(asio::ip::address_v4::any(), kDiscoveryPort));
    // Counted after the holder is open, so its descriptor is in both readings and a difference can
    // come from the failed construction alone.
    const std::size_t fds = open_fds();
    const auto built = build(120.0);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "failed to bind Ableton Link multicast socket on 0.0.0.0:20808: Address already in use");
    EXPECT_EQ(open_fds(), fds) << "the measurement socket and the topology reader are closed";
    // The context may have stopped during the build, so it is restarted before the poll. After a
    // poll, stopped() is true when no work is outstanding; the holder has no operation pending and
    // does not count as work.
    io.restart();
    io.poll();
    EXPECT_TRUE(io.stopped()) << "no task or operation is left on the runtime";
    EXPECT_EQ(clock->sleepers(), 0U);
}

TEST_F(Construction, SucceedsWithAWarningWhenNoInterfaceIsUsable)
{
    // In place before the build, since the warning is logged during the construction.
    const qm::test::LogCapture log({qm::log::target_logger(kMessengerLogTarget)});
    const auto built =
        build(120.0, std::make_shared<qm::io::FixedInterfaces>(std::vector<qm::io::NetInterface>{}));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(log.count("warning no identified discovery interface available; waiting for an interface scan"),
              1U);
    // The controller exists without a single lease: with an empty interface list there was nothing
    // to open a socket on.
    EXPECT_TRUE(snapshot_ingress_leases(*(*built)->interface_sockets).empty());
}

// The network thread's part is played by the test's io_context; each instance runs on its own IO thread.
class Instance : public ::testing::Test
{
  protected:
    // An instance that is created but not enabled, for tests that watch the enable itself. On
    // failure the expectation is recorded and nullptr returned, so callers must assert the pointer
    // before use.
    std::unique_ptr<LinkInstance> created()
    {
        auto result = finish(io, create_link_instance(LinkWorld{}, kStartTempo));
        // The message is evaluated when the expectation fails. At that point either the optional
        // is empty or the Result holds an error, so error() is asked of a failed result.
        EXPECT_TRUE(result && *result) << (result ? result->error() : "not ended");
        return result && *result ? std::move(**result) : nullptr;
    }

    // Like created(), but through start_link_io, after which Link is already enabled.
    std::unique_ptr<LinkInstance> started()
    {
        auto result = finish(io, start_link_io(LinkWorld{}));
        EXPECT_TRUE(result && *result) << (result ? result->error() : "not ended");
        return result && *result ? std::move(**result) : nullptr;
    }

    asio::io_context io;
};

TEST_F(Instance, EnableRaisesEachGenerationByOneAndTurnsLinkOnOnlyOnceEveryGatewayTaskHasAcknowledged)
{
    auto instance = created();
    ASSERT_TRUE(instance);
    const LinkController& controller = *instance->controller();
    const LinkLifecycles& lifecycles = controller.lifecycles;
    // Plain pointers into the controller's lifecycles, valid while `instance` lives. The index
    // ties each one to its entry in `before`.
    const std::array<const TaskLifecycle*, 3> each{lifecycles.measurement.get(), lifecycles.gateway.get(),
                                                   lifecycles.controller.get()};
    // Generations are compared with their values before the enable, so the test does not depend on
    // the number a new lifecycle begins with.
    std::array<std::uint64_t, 3> before{};
    for (std::size_t i = 0; i < each.size(); ++i) {
        before[i] = each[i]->generation();
    }
    EXPECT_FALSE(controller.link_enabled->get());

    // A gateway task that has not acknowledged yet holds the gateway's start.
    std::optional<Subscription> late(std::in_place, *lifecycles.gateway);
    auto enabled = std::make_shared<bool>(false);
    // Spawned instead of finished, because the enable cannot end while `late` withholds its
    // acknowledgement. That subscription is taken beforehand, so the start counts it among those
    // it waits for.
    asio::co_spawn(io, flag_end(enable_link(*instance), enabled), asio::detached);
    ASSERT_TRUE(qm::test::run_until(
        io, [&] { return lifecycles.gateway->state().kind == LifecycleState::Kind::starting; }));
    // The condition is never true, so this simply runs the context for 50 ms: time in which a
    // premature "running" or an early switch-on would show.
    qm::test::run_until(
        io, [] { return false; }, 50ms);
    EXPECT_EQ(lifecycles.gateway->state().kind, LifecycleState::Kind::starting);
    EXPECT_EQ(lifecycles.measurement->state().kind, LifecycleState::Kind::running);
    EXPECT_EQ(lifecycles.controller->state().kind, LifecycleState::Kind::running);
    EXPECT_FALSE(controller.link_enabled->get()) << "on before every gateway task has acknowledged";
    EXPECT_FALSE(*enabled);

    // The acknowledgement names the generation now starting. It is the last one missing, so the
    // gateway's start can complete and the enable goes on to turn Link on.
    late->acknowledge(lifecycles.gateway->state().generation);
    ASSERT_TRUE(qm::test::run_until(io, [&] { return *enabled; }));
    EXPECT_TRUE(controller.link_enabled->get());
    for (std::size_t i = 0; i < each.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(each[i]->generation(), before[i] + 1);
        EXPECT_EQ(each[i]->state().kind, LifecycleState::Kind::running);
    }
    EXPECT_EQ(controller.tasks.size(), 6U) << "the gateway task joins the five";
}

TEST_F(Instance, DisableSaysGoodbyeUnlessTheNodeRecordIsBusyAndAlwaysCompletes)
{
    struct Case
    {
        bool busy;
        // The whole line when the record is busy; otherwise a prefix to which the node id is
        // appended further down.
        const char* first_line;
        std::size_t byebyes;
    };
    for (const Case& c : {Case{false, "info Disabling Link instance, sending bye-bye message for node ", 1},
                          Case{true, "info Could not read node id, skipping bye-bye message", 0}}) {
        SCOPED_TRACE(c.busy ? "node record busy" : "node record free");
        auto instance = started();
        ASSERT_TRUE(instance);
        ControllerRecords& records = instance->records();
        const NodeId node = records.gateway.self_peer_state->get().node_id;
        // Listening begins before the disable, as the goodbye is sent during it.
        qm::link::test::GroupCapture capture;
        // Created after the start, so the capture holds the disable's lines alone and the list can
        // be compared whole and in order.
        const qm::test::LogCapture log({qm::log::target_logger(kInstanceLogTarget)});

        // Created unlocked and locked in the busy case alone. The mutex then stays held by this
        // thread until disable has ended, so a disable that waited for it would hang; it has to
        // skip the goodbye instead.
        std::unique_lock other_holder(records.gateway.self_peer_state->mutex(), std::defer_lock);
        if (c.busy) {
            other_holder.lock();
        }
        EXPECT_TRUE(finish(io, disable_link(*instance)));
        if (c.busy) {
            other_holder.unlock();
        }

        const std::string first = c.busy ? c.first_line : c.first_line + fmt_node_id_hex(node);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{first, "info Notified background tasks of disable",
                                                         "info Reset session peer count to 0",
                                                         "info Reset discovery peers",
                                                         "info Completed Link disable process"}));
        std::size_t byebyes = 0;
        for (const auto& datagram : capture.take()) {
            const auto message = parse_discovery_message(datagram.bytes);
            // Other datagrams can arrive on the group as well, so type and sender are both
            // checked. The comparison adds 1 or 0, and a datagram that does not parse ends the
            // expression before the header is read.
            byebyes += message && message->header.message_type == kByeBye && message->header.ident == node;
        }
        EXPECT_EQ(byebyes, c.byebyes);
        // The same end state in both rounds: a skipped goodbye must not cut the rest of the
        // disable short.
        EXPECT_FALSE(instance->controller()->link_enabled->get());
        EXPECT_TRUE(all_stopped(instance->controller()->lifecycles));
        EXPECT_EQ(records.session_peer_count->get(), 0U);
    }
}

TEST_F(Instance, AStartAfterAStopIsANewNodeWithAnOriginOfItsOwnBesideTheSameJoiner)
{
    auto first = started();
    ASSERT_TRUE(first);
    // Node id and origin are copied now, because the first instance is gone when they are
    // compared.
    const NodeId first_node = first->records().gateway.self_peer_state->get().node_id;
    const auto first_origin = first->records().clock_origin;
    ASSERT_TRUE(finish(io, disable_link(*first)));
    first.reset();
    // Counted right after the reset with no waiting, so the thread must have ended inside the
    // destructor.
    EXPECT_EQ(threads_named("Link IO"), 0) << "the drop joins the IO thread";

    auto second = started();
    ASSERT_TRUE(second);
    EXPECT_NE(second->records().gateway.self_peer_state->get().node_id, first_node);
    EXPECT_GT(second->records().clock_origin, first_origin);
    EXPECT_TRUE(second->controller()->link_enabled->get());
    EXPECT_EQ(threads_named("Link IO"), 1);
    // Linux keeps 15 characters of a thread's name, exactly the length of this string. The joiner
    // outlives the first instance, and the second start must not add another.
    EXPECT_EQ(threads_named("Link thread joi"), 1) << "one joiner for the process";
}

TEST_F(Instance, AnInstanceDroppedSoonAfterItsStartGivesBackTheWorldItWasGivenWithOrWithoutDisable)
{
    const auto clock = std::make_shared<qm::io::SteadyClock>();
    const auto interfaces = std::make_shared<const qm::io::SystemInterfaces>();
    for (const bool disable_first : {false, true}) {
        SCOPED_TRACE(disable_first ? "disabled first" : "dropped enabled");
        auto instance = std::make_shared<std::unique_ptr<LinkInstance>>();
        // Going through a coroutine that is finished here leaves the instance as the one place
        // besides this test where references to the clock and the interfaces can remain.
        ASSERT_TRUE(finish(io, start_with_world(clock, interfaces, instance)));
        ASSERT_TRUE(*instance);
        // Dropped while the gateway's workers and the topology monitor's first scan are under way.
        qm::test::run_until(
            io, [] { return false; }, 10ms);
        if (disable_first) {
            ASSERT_TRUE(finish(io, disable_link(**instance)));
        }
        instance->reset();
        EXPECT_EQ(threads_named("Link IO"), 0) << "the drop joins the IO thread";
        // Read right after the drop, without running the context again: a task, handler or thread
        // still holding a copy would show as a count above 1.
        EXPECT_EQ(clock.use_count(), 1) << "the clock is the caller's alone again";
        EXPECT_EQ(interfaces.use_count(), 1) << "the interface source is the caller's alone again";
    }
}

} // namespace

namespace {

// Every logger of the Link protocol, each at trace while the capture lives.
std::unique_ptr<qm::test::LogCapture> capture_every_link_logger(std::size_t capacity)
{
    // Turns a target name into its logger, since the capture takes loggers and not names.
    const auto logger = [](std::string_view target) { return qm::log::target_logger(target); };
    return std::make_unique<qm::test::LogCapture>(
        std::initializer_list<std::shared_ptr<spdlog::logger>>{
            logger(kInstanceLogTarget), logger(kMessengerLogTarget), logger(kIngressLogTarget),
            logger(kGatewayLogTarget), logger(kTopologyLogTarget), logger(kPeersLogTarget),
            logger(kControllerLogTarget), logger(kMeasurementLogTarget), logger(kPingResponderLogTarget),
            logger(kIoContextLogTarget), logger(kDatagramLogTarget), logger(kPayloadLogTarget),
            logger("link::platform::thread")},
        capacity);
}

} // namespace

// Link on a LAN address (a veth end of the namespace's own) and nobody else: 15 s hold three interface scans
// and some 300 sends through the lease, each with its watch given up; the drop ends the topology monitor.
TEST_F(Instance, APlainRunOnALanAddressLogsNoWarningOrErrorFromStartToDrop)
{
    // The address is added before the instance starts, so the first interface scan already finds
    // it.
    const qm::link::test::VethPair lan("qm-lan", "qm-lan-peer");
    ASSERT_TRUE(qm::link::test::ip({"addr", "add", "10.9.0.2/24", "dev", lan.name()}));
    // Opened before the start and read after the drop, so lines from both ends of the instance's
    // life are included.
    const auto log = capture_every_link_logger(100'000);
    auto instance = started();
    ASSERT_TRUE(instance);
    qm::test::run_until(
        io, [] { return false; }, 15s);
    ASSERT_TRUE(finish(io, disable_link(*instance)));
    // Dropped before the log is read; otherwise whatever the destruction logs would escape the
    // check.
    instance.reset();
    std::vector<std::string> faults;
    for (const std::string& line : log->lines()) {
        // A captured line begins with its level and a space. rfind with position 0 tests the
        // beginning alone, so the word "error" later in a line does not count.
        if (line.rfind("warning ", 0) == 0 || line.rfind("error ", 0) == 0 ||
            line.rfind("critical ", 0) == 0) {
            faults.push_back(line);
        }
    }
    // front() would be invalid on an empty vector, but the message is evaluated when the
    // expectation fails, and then there is at least one line.
    EXPECT_TRUE(faults.empty()) << faults.size() << " lines, the first: " << faults.front();
}
