// The fan-out: every subscribed receiver gets each message once, shared; a lagging one resumes at the
// oldest kept with the count it lost; the end comes once every sender has gone and it has drained.
#include "io/broadcast_channel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using qm::io::BroadcastReceiver;
using qm::io::BroadcastSender;

namespace {

// What one receiver took: each message, "lost N" before one that followed a lag, and "end".
asio::awaitable<void> collect(BroadcastReceiver<int> receiver, std::vector<std::string>& got)
{
    for (;;) {
        auto next = co_await receiver.receive();
        if (!next) {
            got.push_back("end");
            co_return;
        }
        if (next->lost != 0) {
            got.push_back("lost " + std::to_string(next->lost));
        }
        got.push_back(std::to_string(*next->message));
    }
}

void run_ready(asio::io_context& io)
{
    io.restart();
    io.poll();
}

TEST(BroadcastChannel, EveryReceiverGetsEachLaterMessageSharedAndSeesTheEndAfterDraining)
{
    asio::io_context io;
    std::optional<BroadcastSender<int>> sender(std::in_place, io.get_executor(), 4);
    sender->send(0); // nobody subscribed: dropped
    std::vector<std::string> a;
    std::vector<std::string> b;
    asio::co_spawn(io, collect(sender->subscribe(), a), asio::detached);
    asio::co_spawn(io, collect(sender->subscribe(), b), asio::detached);
    run_ready(io);
    EXPECT_EQ(sender->receiver_count(), 2U);

    auto copy = *sender; // a second sending handle keeps the channel open
    sender->send(1);
    copy.send(2);
    run_ready(io);
    sender.reset();
    copy.send(3);
    {
        auto gone = std::move(copy);
    }
    run_ready(io);
    const std::vector<std::string> expected{"1", "2", "3", "end"};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

TEST(BroadcastChannel, ALaggingReceiverResumesAtTheOldestKeptAndLearnsHowManyItLost)
{
    asio::io_context io;
    BroadcastSender<std::string> sender(io.get_executor(), 3);
    auto slow = sender.subscribe();
    auto fast = sender.subscribe();
    std::vector<std::shared_ptr<const std::string>> fast_got;
    for (int i = 1; i <= 5; ++i) {
        sender.send(std::to_string(i));
        auto taken = fast.try_receive();
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->lost, 0U);
        EXPECT_EQ(*taken->message, std::to_string(i));
        fast_got.push_back(taken->message);
    }
    // Room for 3: "1" and "2" fell out; the message object is the one the fast receiver got.
    auto first = slow.try_receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lost, 2U);
    EXPECT_EQ(*first->message, "3");
    EXPECT_EQ(first->message, fast_got[2]); // one object for every receiver
    auto second = slow.try_receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lost, 0U);
    EXPECT_EQ(*second->message, "4");
    EXPECT_TRUE(slow.try_receive());
    EXPECT_FALSE(slow.try_receive());
    EXPECT_FALSE(fast.try_receive());

    // A late subscriber gets only what is sent after it.
    auto late = sender.subscribe();
    EXPECT_FALSE(late.try_receive());
    sender.send("6");
    auto sixth = late.try_receive();
    ASSERT_TRUE(sixth);
    EXPECT_EQ(*sixth->message, "6");
}

TEST(BroadcastChannel, SendsNeverWaitAndAGoneReceiverFreesItsPlace)
{
    asio::io_context io;
    BroadcastSender<int> sender(io.get_executor(), qm::io::kBroadcastCapacity);
    {
        auto parked = sender.subscribe();
        for (int i = 0; i < 10 * static_cast<int>(qm::io::kBroadcastCapacity); ++i) {
            sender.send(i); // nothing takes them: the oldest fall out, the send goes on
        }
        auto oldest = parked.try_receive();
        ASSERT_TRUE(oldest);
        EXPECT_EQ(oldest->lost, 9 * qm::io::kBroadcastCapacity);
    }
    EXPECT_EQ(sender.receiver_count(), 0U);

    // A receiver parked in receive() is woken by a send.
    std::vector<std::string> got;
    asio::co_spawn(io, collect(sender.subscribe(), got), asio::detached);
    run_ready(io);
    sender.send(7);
    run_ready(io);
    EXPECT_EQ(got, (std::vector<std::string>{"7"}));
}

} // namespace

// A waiter on several sources parks the receiver and waits on its wakeup alone: signalled by the next
// message and by the last sender's going, once per park; ended only once drained.
TEST(BroadcastChannel, AParkedReceiversWakeupIsSignalledOncePerParkByMessagesAndTheEnd)
{
    asio::io_context io;
    std::optional<BroadcastSender<int>> sender(std::in_place, io.get_executor(), 4);
    auto receiver = sender->subscribe();
    const auto signalled = [&] { return receiver.wakeup().try_receive([](boost::system::error_code) {}); };

    sender->send(1); // not parked: no signal
    EXPECT_FALSE(signalled());
    receiver.park();
    receiver.park(); // twice is once
    sender->send(2);
    EXPECT_TRUE(signalled());
    sender->send(3); // the park was used up
    EXPECT_FALSE(signalled());

    receiver.park();
    sender.reset();
    EXPECT_TRUE(signalled());
    EXPECT_FALSE(receiver.ended()); // three still kept for it
    for (const int expected : {1, 2, 3}) {
        const auto taken = receiver.try_receive();
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken->message, expected);
    }
    EXPECT_TRUE(receiver.ended());
}

// A receiver that goes while parked leaves nothing behind for the next send to signal.
TEST(BroadcastChannel, AReceiverGoneWhileParkedIsNotSignalled)
{
    asio::io_context io;
    BroadcastSender<int> sender(io.get_executor(), 4);
    auto kept = sender.subscribe();
    {
        auto gone = sender.subscribe();
        gone.park();
    }
    kept.park();
    sender.send(1); // would touch the gone receiver's wakeup if it were still parked
    EXPECT_TRUE(kept.wakeup().try_receive([](boost::system::error_code) {}));
    EXPECT_EQ(sender.receiver_count(), 1U);
}
