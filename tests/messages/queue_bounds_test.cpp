// The bounds of the cross-thread queues: droppable commands are refused at the capacity, the
// operator's data only beyond the reserve, stops never; every drop is logged, rate-limited.
#include "feed/events/brv_event.hpp"
#include "messages/bounded_queue.hpp"
#include "messages/command_queue.hpp"
#include "messages/overflow_warning.hpp"
#include "messages/script_command.hpp"
#include "messages/script_event.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <future>
#include <thread>

namespace qm {
namespace {

namespace ac = app_command;

TEST(QueueBounds, ADroppableCommandIsRefusedAtTheCapacityWithOneWarnForAFlood)
{
    test::LogCapture log({spdlog::default_logger()});
    CommandQueue<AppCommand> queue(QueueLimits{4, 2});
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(queue.post(ac::FaderLevel{0.5F, 1}));
    }
    for (int i = 0; i < 1000; ++i) {
        const auto refused = queue.post(ac::FaderLevel{0.25F, 2});
        ASSERT_TRUE(refused) << "post " << i;
        EXPECT_EQ(*refused, (AppCommand{ac::FaderLevel{0.25F, 2}})); // given back whole
    }
    EXPECT_EQ(queue.size(), 4U);
    EXPECT_EQ(queue.dropped(), 1000U);
    EXPECT_EQ(log.count_containing("warning The UI controller queue is full (4 waiting): dropped 1 since the "
                                   "last report"),
              1U);
    EXPECT_EQ(log.count_containing("is full"), 1U) << "a flood of drops writes one line per interval";
}

TEST(QueueBounds, TheOperatorsDataUsesTheReserveAndIsThenRefusedWithAnError)
{
    test::LogCapture log({spdlog::default_logger()});
    CommandQueue<AppCommand> queue(QueueLimits{2, 2});
    ASSERT_FALSE(queue.post(ac::NextCue{"a", 1, false}));
    ASSERT_FALSE(queue.post(ac::NextCue{"b", 2, false}));
    EXPECT_TRUE(queue.post(ac::NextCue{"c", 3, false})); // a display value: dropped
    EXPECT_FALSE(queue.post(ac::CopyDeck{1, 2}));        // the operator's: into the reserve
    EXPECT_FALSE(queue.post(ac::TrackChanged{"t", "", "", 1}));
    EXPECT_TRUE(queue.post(ac::SwapDecks{1, 2})); // the reserve is full too
    EXPECT_EQ(queue.size(), 4U);
    EXPECT_EQ(log.count_containing("warning The UI controller queue is full"), 1U);
    EXPECT_EQ(
        log.count_containing("error Failed to queue the operator's data: The UI controller queue is full "
                             "(4 waiting)"),
        1U);
    // What was taken comes out in order.
    EXPECT_EQ(queue.try_receive(), (AppCommand{ac::NextCue{"a", 1, false}}));
    EXPECT_EQ(queue.try_receive(), (AppCommand{ac::NextCue{"b", 2, false}}));
    EXPECT_EQ(queue.try_receive(), (AppCommand{ac::CopyDeck{1, 2}}));
}

TEST(QueueBounds, StopsAndTheShutdownAlwaysGoIn)
{
    test::LogCapture log({spdlog::default_logger()});
    // The network queue admits a service's command as its sender said: a per-frame one is droppable, a
    // start essential, a stop always.
    CommandQueue<NetCommand> net(QueueLimits{1, 0});
    ASSERT_FALSE(net.post(net_command::ToService{"web server", nullptr, QueueAdmission::droppable}));
    EXPECT_TRUE(net.post(net_command::ToService{"web server", nullptr, QueueAdmission::droppable}));
    // Essential, but no reserve here.
    EXPECT_TRUE(net.post(net_command::ToService{"web server", nullptr, QueueAdmission::essential}));
    EXPECT_FALSE(net.post(net_command::ToService{"feed listener", nullptr, QueueAdmission::always}));
    EXPECT_FALSE(net.post(net_command::Shutdown{}));
    EXPECT_EQ(net.size(), 3U);

    CommandQueue<ScriptEvent> events(QueueLimits{1, 1});
    ASSERT_FALSE(events.post(script_event::Global{global_handler_event::Live{true}, 1}));
    EXPECT_TRUE(events.post(script_event::Global{global_handler_event::Live{false}, 1}));
    EXPECT_FALSE(events.post(script_event::CueFired{7})); // a fired cue runs the operator's script
    EXPECT_TRUE(events.post(script_event::CueFired{8}));
    EXPECT_FALSE(events.post(script_event::Stop{}));

    CommandQueue<ScriptCommand> commands(QueueLimits{0, 1});
    EXPECT_FALSE(commands.post(script_command::DeleteCueScript{3}));
    EXPECT_TRUE(commands.post(script_command::DeleteCueScript{4}));
    EXPECT_FALSE(commands.post(script_command::Stop{}));
}

TEST(QueueBounds, EveryQueueTypeHasABoundOfItsOwn)
{
    EXPECT_EQ(default_queue_limits<AppCommand>().capacity, 4096U);
    EXPECT_EQ(default_queue_limits<NetCommand>().capacity, 8192U);
    EXPECT_EQ(default_queue_limits<MediatorMessage>().capacity, 8192U);
    EXPECT_EQ(default_queue_limits<feed::BrvEvent>().capacity, 16384U);
    EXPECT_EQ(default_queue_limits<ScriptEvent>().capacity, 1024U);
    EXPECT_EQ(default_queue_limits<ScriptCommand>().capacity, 1024U);

    // The mediator keeps a recorded cue and a setlist entry; a live-deck switch is replaced by the next.
    using Mediator = QueuePolicy<MediatorMessage>;
    EXPECT_EQ(Mediator::admission(mediator_message::Numeric{kMediatorKeyRecordCue, 1, 1.0}),
              QueueAdmission::essential);
    EXPECT_EQ(Mediator::admission(mediator_message::String{kMediatorKeyAddToSetlist, 0, "x"}),
              QueueAdmission::essential);
    EXPECT_EQ(Mediator::admission(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 2.0}),
              QueueAdmission::droppable);
}

TEST(QueueBounds, AFloodOfFeedDatagramsLeavesRoomForRoutingCommands)
{
    test::LogCapture log({spdlog::default_logger()});
    CommandQueue<feed::BrvEvent> queue;
    const std::size_t capacity = queue.limits().capacity;
    std::size_t refused = 0;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        refused += queue.post(feed::brv_event::SourceSeen{0x7F000000U + i, "x"}).has_value() ? 1 : 0;
    }
    EXPECT_EQ(queue.size(), capacity);
    EXPECT_EQ(refused, 20000 - capacity);
    EXPECT_FALSE(
        queue.post(feed::brv_event::Command{0, feed::brv_event::routing_command::AssignSource{1, 5}}));
    EXPECT_FALSE(queue.post(feed::brv_event::WaveformReady{5, "key"}));
    EXPECT_EQ(log.count_containing("The BRV event queue is full"), 1U);
}

TEST(OverflowWarning, WritesTheFirstDropAndThenOneLinePerIntervalWithTheCount)
{
    test::LogCapture log({spdlog::default_logger()});
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    OverflowWarning warning(
        "The test queue", [&now] { return now; }, std::chrono::seconds(10));
    EXPECT_TRUE(warning.note(8));
    EXPECT_FALSE(warning.note(8));
    EXPECT_FALSE(warning.note(8));
    now += std::chrono::seconds(9);
    EXPECT_FALSE(warning.note(8));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(warning.note(9));
    EXPECT_EQ(warning.total(), 5U);
    EXPECT_EQ(
        log.count_containing("warning The test queue is full (8 waiting): dropped 1 since the last report"),
        1U);
    EXPECT_EQ(
        log.count_containing("warning The test queue is full (9 waiting): dropped 4 since the last report"),
        1U);
    // Errors have an interval of their own: the first is written at once.
    EXPECT_TRUE(warning.note(9, OverflowWarning::Severity::error, "refused"));
    EXPECT_EQ(log.count_containing("error Failed to queue the operator's data: The test queue is full (9 "
                                   "waiting); refused 1 since the last report"),
              1U);
}

TEST(BoundedQueue, ATrySendIntoAFullQueueIsDroppedWithARateLimitedWarn)
{
    test::LogCapture log({spdlog::default_logger()});
    BoundedQueue<int> queue(2, "The test ring");
    EXPECT_TRUE(queue.try_send(1));
    EXPECT_TRUE(queue.try_send(2));
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(queue.try_send(3));
    }
    const int pair[] = {4, 5};
    EXPECT_FALSE(queue.try_send_all(pair));
    EXPECT_EQ(queue.dropped(), 101U);
    EXPECT_EQ(log.count_containing("The test ring is full (2 waiting)"), 1U);
    queue.close();
    EXPECT_FALSE(queue.try_send(6)); // closed: refused, not counted as an overflow
    EXPECT_EQ(queue.dropped(), 101U);
    EXPECT_EQ(queue.try_receive(), 1);
    EXPECT_EQ(queue.try_receive(), 2);
}

// A consumer waiting on its queue for a day is woken by another thread with nothing in the queue (it
// has another queue to look at); a wake before the wait is not lost, and one wake ends one wait.
TEST(BoundedQueue, AWakeEndsTheConsumersWaitWithoutAnItem)
{
    BoundedQueue<int> queue(4);
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(24);
    auto waiting = std::async(std::launch::async, [&] { return queue.receive_until(far); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.wake();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_FALSE(queue.is_closed());

    queue.wake();
    EXPECT_EQ(queue.receive_until(far), std::nullopt) << "the earlier wake ends this wait at once";
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_EQ(queue.receive_until(soon), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now(), soon) << "a wake counts once";
    EXPECT_TRUE(queue.try_send(7));
    EXPECT_EQ(queue.receive_until(far), 7);
}

} // namespace
} // namespace qm
