// The command queue and the recording sender: ordering, closing, and posts after the consumer has gone.
#include "messages/command_queue.hpp"
#include "messages/osc_packet.hpp"
#include "messages/service_command.hpp"
#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qm {
namespace {

// Producer p posts CopyDeck{p, i % 256} for i = 0, 1, ... on its own thread.
std::vector<std::thread> start_producers(CommandQueue<AppCommand>& queue, int count, int per_producer)
{
    std::vector<std::thread> producers;
    for (int p = 0; p < count; ++p) {
        producers.emplace_back([&queue, p, per_producer] {
            for (int i = 0; i < per_producer; ++i) {
                EXPECT_FALSE(queue.post(
                    app_command::CopyDeck{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(i % 256)}));
            }
        });
    }
    return producers;
}

TEST(CommandQueue, DeliversEachProducersCommandsInOrder)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    // Room for every command: this test is about order, not about the bound (queue_bounds_test.cpp).
    CommandQueue<AppCommand> queue(QueueLimits{kProducers * kPerProducer, 0});
    std::vector<std::thread> producers = start_producers(queue, kProducers, kPerProducer);
    std::vector<int> next(kProducers, 0);
    for (int received = 0; received < kProducers * kPerProducer; ++received) {
        auto command = queue.receive();
        ASSERT_TRUE(command);
        const auto& copy = std::get<app_command::CopyDeck>(*command);
        ASSERT_EQ(copy.to, next[copy.from] % 256) << "producer " << int(copy.from);
        ++next[copy.from];
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_FALSE(queue.try_receive());
}

// A service's own command, as the payload of a ToService.
struct Datagram
{
    std::uint16_t port = 0;
    std::vector<std::uint8_t> payload;
    bool operator==(const Datagram&) const = default;
};

TEST(CommandQueue, ClosingRefusesPostsButKeepsWhatIsQueued)
{
    CommandQueue<NetCommand> queue;
    const NetCommand start = to_service("web server", std::uint16_t{8080}, QueueAdmission::essential);
    ASSERT_FALSE(queue.post(start));
    queue.close();

    const NetCommand late =
        to_service("feed group senders", Datagram{7000, {3, 1}}, QueueAdmission::droppable);
    const auto refused = queue.post(late);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, late); // given back whole
    const auto* datagram = service_command<Datagram>(*refused);
    ASSERT_NE(datagram, nullptr);
    EXPECT_EQ(*datagram, (Datagram{7000, {3, 1}}));

    EXPECT_EQ(queue.receive(), start);
    EXPECT_EQ(queue.receive(), std::nullopt); // closed and empty: the consumer ends
}

TEST(CommandQueue, ReceiveWakesOnPostAndOnClose)
{
    CommandQueue<MediatorMessage> queue;
    auto first = std::async(std::launch::async, [&queue] { return queue.receive(); });
    ASSERT_FALSE(queue.post(mediator_message::Numeric{1, 0, 1.0}));
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(first.get(), (MediatorMessage{mediator_message::Numeric{1, 0, 1.0}}));

    auto second = std::async(std::launch::async, [&queue] { return queue.receive(); });
    queue.close();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), std::nullopt);
}

// A consumer that drains in batches sees every producer's commands once, in order, and every
// post of a burst lands even though only the post that finds the consumer asleep wakes it.
TEST(CommandQueue, ReceiveAllDrainsBatchesInOrderUntilClosed)
{
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 4000;
    CommandQueue<AppCommand> queue(QueueLimits{kProducers * kPerProducer, 0});
    std::vector<std::thread> producers = start_producers(queue, kProducers, kPerProducer);
    auto closer = std::thread([&] {
        for (auto& producer : producers) {
            producer.join();
        }
        queue.close();
    });
    std::vector<int> next(kProducers, 0);
    int batches = 0;
    std::deque<AppCommand> batch;
    while (queue.receive_all(batch)) { // false: closed and drained
        ++batches;
        for (const auto& command : batch) {
            const auto& copy = std::get<app_command::CopyDeck>(command);
            ASSERT_EQ(copy.to, next[copy.from] % 256) << "producer " << int(copy.from);
            ++next[copy.from];
        }
    }
    closer.join();
    EXPECT_EQ(next, std::vector<int>(kProducers, kPerProducer));
    EXPECT_GE(batches, 1);
    EXPECT_FALSE(queue.receive_all(batch)); // stays ended
    EXPECT_TRUE(batch.empty());
}

TEST(RecordingSender, RecordsInOrderAndRefusesAfterClose)
{
    testing::RecordingAppSender sender;
    AppCommandSender& as_interface = sender;
    EXPECT_FALSE(as_interface.post(app_command::ReloadDeck{1}));
    EXPECT_FALSE(as_interface.post(app_command::CueFired{"x"}));
    EXPECT_EQ(sender.take(),
              (std::vector<AppCommand>{app_command::ReloadDeck{1}, app_command::CueFired{"x"}}));
    EXPECT_TRUE(sender.posted().empty());

    sender.close();
    const auto refused = as_interface.post(app_command::SwapDecks{1, 2});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (AppCommand{app_command::SwapDecks{1, 2}}));
    EXPECT_EQ(sender.refused_count(), 1U);
}

OscPacket beat_bundle(float bpm)
{
    OscPacket inner{OscMessage{"/quillmarsh/beat", {1.0F, bpm}}};
    return OscPacket{OscBundle{
        1, {OscPacket{OscMessage{"/deck/select", {std::int32_t{2}}}}, OscPacket{OscBundle{1, {inner}}}}}};
}

// A service's command is compared by value, not by the body it was posted in.
TEST(OscPacket, NestedBundlesCopyAndCompareByValue)
{
    const NetCommand command = to_service("OSC output", beat_bundle(128.0F), QueueAdmission::droppable);
    const NetCommand copy = command;
    EXPECT_EQ(copy, command);
    EXPECT_EQ(copy, NetCommand(to_service("OSC output", beat_bundle(128.0F), QueueAdmission::droppable)));
    EXPECT_NE(copy, NetCommand(to_service("OSC output", beat_bundle(129.0F), QueueAdmission::droppable)));
}

} // namespace
} // namespace qm
