// The gateway's time-outs on a manual clock, driven through its capacity-1 channels: deadlines from the
// ttl, the order of equal deadlines, pruning, BYEBYEs of listed and unlisted nodes, events while stopped,
// and peers that all go quiet at once.
#include "net/link/discovery/gateway.hpp"

#include "support/asio_run.hpp"
#include "support/link_ids.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace qm::link;
using qm::test::node;
using qm::test::settle;

namespace {

std::string hex(char c)
{
    return fmt_node_id_hex(node(c));
}

// Apart from the ids the state keeps its defaults, so two events for the same id differ only in
// their ttl.
messenger_event::PeerStateEvent state_event(char id, std::uint8_t ttl)
{
    PeerState state;
    state.node_id = node(id);
    state.session_id = SessionId{node(id)};
    return {state, ttl};
}

// Runs the gateway's observer alone, without sockets. A test puts messenger events in through
// `events`, moves time with the manual clock, and reads the outcome from `observer`, the shared
// `timeouts` list and the log.
struct GatewayRig : ::testing::Test
{
    asio::io_context io;
    std::shared_ptr<qm::io::ManualClock> clock = std::make_shared<qm::io::ManualClock>();
    // Taken before any advance, so deadlines can be written as start plus an offset.
    const qm::io::Clock::time_point start = clock->now();
    TaskLifecycle lifecycle;
    std::shared_ptr<PeerTimeouts> timeouts = std::make_shared<PeerTimeouts>();
    qm::io::QueueSender<MessengerEvent> events{nullptr};
    std::optional<qm::io::QueueReceiver<PeerEvent>> observer;
    qm::test::LogCapture log{{qm::log::target_logger(kGatewayLogTarget)}};

    void SetUp() override
    {
        auto [event_tx, event_rx] = qm::io::make_queue<MessengerEvent>(io.get_executor(), 1);
        auto [peer_tx, peer_rx] = qm::io::make_queue<PeerEvent>(io.get_executor(), 1);
        events = std::move(event_tx);
        observer.emplace(std::move(peer_rx));
        // The epoch lies one second before the start so that logged times are not zero-based by
        // accident: a pruning 100 ms into the test must be logged as 1100ms.
        GatewayTimeouts gateway{timeouts, std::move(peer_tx), clock, start - 1s};
        asio::co_spawn(io,
                       run_gateway_observer(std::move(gateway), subscribe(lifecycle), std::move(event_rx)),
                       asio::detached);
        // The observer gets to run before the lifecycle starts; the assertion below confirms that
        // the start went through before a test feeds anything.
        settle(io);
        run(start_lifecycle(lifecycle));
        ASSERT_EQ(lifecycle.state(), LifecycleState::running());
    }

    void run(asio::awaitable<void> step)
    {
        asio::co_spawn(io, std::move(step), asio::detached);
        settle(io);
    }

    // What the peers task gets, taken one at a time as it would.
    std::vector<PeerEvent> take()
    {
        std::vector<PeerEvent> got;
        settle(io);
        // The outgoing channel holds one event, so a gateway with several to report waits after
        // the first. Settling after each one taken lets it send the next, and the loop ends when
        // nothing more arrives.
        while (auto event = observer->try_receive()) {
            got.push_back(std::move(*event));
            settle(io);
        }
        return got;
    }
    std::vector<PeerEvent> feed(MessengerEvent event)
    {
        // The incoming channel holds one event too. A failed try_send here would mean that the
        // gateway had not yet consumed the previous one.
        EXPECT_FALSE(events.try_send(std::move(event)).has_value());
        return take();
    }
    std::vector<PeerEvent> advance(std::chrono::nanoseconds by)
    {
        clock->advance(by);
        return take();
    }
    std::vector<PeerTimeout> list() const { return timeouts->get(); }
};

PeerEvent saw(char id)
{
    // SawPeer carries only the state, so the ttl passed here has no influence.
    return peer_event::SawPeer{state_event(id, 0).peer_state};
}
PeerEvent timed_out(char id)
{
    return peer_event::PeerTimedOut{node(id)};
}

TEST_F(GatewayRig, DeadlinesComeFromTheTtlCutToThreeSeconds)
{
    struct Case
    {
        std::uint8_t ttl;
        std::chrono::seconds timeout;
    };
    // The clock stands still through all four cases, so each deadline is now plus min(ttl, 3)
    // seconds. The ttl of 0 has to be last: the pruning checked after the loop relies on a
    // deadline equal to now.
    for (const Case c : {Case{5, 3s}, Case{255, 3s}, Case{2, 2s}, Case{0, 0s}}) {
        SCOPED_TRACE(int{c.ttl});
        EXPECT_EQ(feed(state_event('A', c.ttl)), std::vector<PeerEvent>{saw('A')});
        EXPECT_EQ(list(), (std::vector<PeerTimeout>{{clock->now() + c.timeout, node('A')}}))
            << "a repeated state moves the node's single entry";
        EXPECT_EQ(log.count("debug updating peer timeout status for peer " + hex('A') + " with TTL " +
                            std::to_string(c.ttl) + " seconds (capped at 3)"),
                  1U);
    }
    // ttl 0: the deadline is now, and the pruning 100 ms later reports it.
    EXPECT_EQ(
        log.count(
            "debug scheduling next pruning for 1100ms since gateway initialization epoch because of peer " +
            hex('A')),
        1U);
    // Nothing may happen at 99 ms; the next millisecond completes the 100 ms between a deadline
    // and its pruning.
    EXPECT_TRUE(advance(99ms).empty());
    EXPECT_EQ(advance(1ms), std::vector<PeerEvent>{timed_out('A')});
    EXPECT_EQ(log.count("info pruning peers @ 1100ms since gateway initialization epoch"), 1U);
    EXPECT_EQ(log.count("info pruning peer " + hex('A')), 1U);
    EXPECT_TRUE(list().empty());
}

TEST_F(GatewayRig, EqualDeadlinesPutTheLaterHandledFirstAndExpireTogether)
{
    feed(state_event('A', 1));
    feed(state_event('B', 1));
    // The later event goes in front of an entry with the same deadline, and the time-outs below
    // are reported in list order, so B comes before A there too.
    EXPECT_EQ(list(), (std::vector<PeerTimeout>{{start + 1s, node('B')}, {start + 1s, node('A')}}));
    EXPECT_TRUE(advance(1099ms).empty());
    // The deadline of 1 s plus 100 ms gives 1100 ms after the start, logged as 2100ms because the
    // epoch is a second earlier.
    EXPECT_EQ(advance(1ms), (std::vector<PeerEvent>{timed_out('B'), timed_out('A')}));
    EXPECT_EQ(log.count("info pruning peers @ 2100ms since gateway initialization epoch"), 1U) << "one run";
}

TEST(PeerTimeoutList, ADeadlineEqualToNowStaysAndOneANanosecondEarlierGoes)
{
    qm::io::ManualClock clock;
    const auto now = clock.now();
    PeerTimeouts timeouts(
        std::vector<PeerTimeout>{{now - 1ns, node('A')}, {now, node('B')}, {now + 1s, node('C')}});
    // The comparison is strict: only deadlines before now are removed, and the removed entries are
    // the return value.
    EXPECT_EQ(prune_peers(timeouts, clock, now), (std::vector<PeerTimeout>{{now - 1ns, node('A')}}));
    EXPECT_EQ(timeouts.get(), (std::vector<PeerTimeout>{{now, node('B')}, {now + 1s, node('C')}}));
    EXPECT_TRUE(find_peer(timeouts, node('B')));
    EXPECT_FALSE(find_peer(timeouts, node('A')));
}

TEST_F(GatewayRig, AByebyeOfAListedNodeGivesPeerLeftAndOfAnUnlistedOneOnlyTheInfoLine)
{
    feed(state_event('A', 1));
    EXPECT_EQ(feed(messenger_event::ByeBye{node('A')}),
              std::vector<PeerEvent>{peer_event::PeerLeft{node('A')}});
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(log.count("info Removed peer " + hex('A') + " from timeout list"), 1U);

    EXPECT_TRUE(feed(messenger_event::ByeBye{node('Z')}).empty());
    EXPECT_EQ(
        log.count("info Peer " + hex('Z') + " not found in timeout list (may have already been removed)"),
        1U);
    // The pruning scheduled for A at 1100 ms falls within these two seconds and must find nothing
    // left to report.
    EXPECT_TRUE(advance(2s).empty()) << "no PeerTimedOut for the node that left";
}

TEST_F(GatewayRig, AByebyeWithAClosedObserverChannelStillRemovesTheEntry)
{
    feed(state_event('A', 1));
    observer.reset();
    // feed() and advance() read from the observer, which is gone here, so this test sends and
    // settles by hand.
    EXPECT_FALSE(events.try_send(messenger_event::ByeBye{node('A')}).has_value());
    settle(io);
    EXPECT_EQ(log.count("debug Failed to send PeerLeft event: channel closed"), 1U);
    // The entry must go even though the PeerLeft could not be delivered, or the node would be
    // pruned later on.
    EXPECT_TRUE(list().empty());
    clock->advance(2s);
    settle(io);
    EXPECT_EQ(log.count_containing("pruning peer"), 0U);
}

TEST_F(GatewayRig, EventsWhileNotRunningChangeNothingAndAClearEmptiesTheList)
{
    feed(state_event('A', 3));
    // This one call both stops the lifecycle and empties the list.
    run(clear_peer_timeouts(lifecycle, *timeouts));
    EXPECT_EQ(lifecycle.state(), LifecycleState::stopped());
    EXPECT_TRUE(list().empty());
    // The gateway still takes events off the channel while stopped, which is why the next feed
    // finds room, but it neither lists nor reports them.
    EXPECT_TRUE(feed(state_event('B', 3)).empty());
    EXPECT_TRUE(feed(messenger_event::ByeBye{node('B')}).empty());
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(advance(5s).empty()) << "the pruning of the stopped generation is dropped";
    EXPECT_EQ(log.count_containing("Processing BYEBYE"), 0U);
}

TEST_F(GatewayRig, PeersThatAllGoQuietAtOnceAllTimeOut)
{
    feed(state_event('A', 1));
    advance(150ms);
    feed(state_event('B', 1));
    advance(750ms);
    feed(state_event('C', 1));
    std::vector<PeerEvent> gone;
    // A's deadline is 1000 ms, B's 1150 and C's 1900, so the prunings fall at 1100, 1250 and 2000
    // ms. No event arrives after 900 ms, so each pruning has to schedule the next one itself. The
    // 60 steps of 50 ms bound the loop at 3 s if one never comes.
    for (int step = 0; step < 60 && gone.size() < 3; ++step) {
        const auto got = advance(50ms);
        gone.insert(gone.end(), got.begin(), got.end());
    }
    EXPECT_EQ(gone, (std::vector<PeerEvent>{timed_out('A'), timed_out('B'), timed_out('C')}));
    EXPECT_TRUE(list().empty());
}

} // namespace
