// The processing thread's loop: events in order, the end when every sender is gone, the stop flag.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "feed/processing/brv_event_channel.hpp"
#include "processing_fixture.hpp"

namespace qm::feed {
namespace {

using namespace qm::feed::testing;
using namespace std::chrono_literals;

// Runs the thread body on its own thread and reports when it returns.
class ThreadRun
{
  public:
    explicit ThreadRun(BrvThreadContext context)
        : done_(finished_.get_future()), thread_([ctx = std::move(context), this]() mutable {
              run_brv_processing_thread(std::move(ctx));
              finished_.set_value();
          })
    {
    }
    ~ThreadRun()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool ends_within(std::chrono::milliseconds limit)
    {
        return done_.wait_for(limit) == std::future_status::ready;
    }

  private:
    std::promise<void> finished_;
    std::future<void> done_;
    std::thread thread_;
};

TEST(ProcessingThread, HandlesEventsAndEndsWhenEverySenderIsGone)
{
    ProcessingFixture f;
    auto [sender, receiver] = make_brv_event_channel();
    f.context.events = receiver;
    // As start-up does before the thread runs (the thread's processor starts from this picture).
    LiveSnapshot live = f.state().live();
    live.live_deck = 1;
    f.state().publish_live(live);
    auto second_sender = std::make_optional(sender); // a copy is a sender too
    ASSERT_FALSE(sender.post(brv_event::Metadata{kSource, metadata_packet(1, "Song")}));
    ASSERT_FALSE(second_sender->post(brv_event::Time{kSource, time_packet(1, 1.5)}));
    ASSERT_FALSE(sender.post(brv_event::Time{kStranger, time_packet(1, 2.0)})); // dropped
    ThreadRun run(f.context);
    {
        BrvEventSender gone = std::move(sender);
    }
    EXPECT_FALSE(run.ends_within(50ms)); // one sender is left
    second_sender.reset();
    ASSERT_TRUE(run.ends_within(10s));

    const auto posts = f.net->posted();
    const auto titles = only<nc::DeckTitles>(posts);
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(titles[0].titles[0], "Song");
    // Two refreshes ran (the dropped event ran none), each at a new frame.
    EXPECT_EQ(only<nc::LiveTimecode>(posts).size(), 2U);
    EXPECT_EQ(f.state().deck_numbers(0).position, 1.5);
}

TEST(ProcessingThread, StopFlagEndsTheLoopAtTheNextEvent)
{
    ProcessingFixture f;
    auto [sender, receiver] = make_brv_event_channel();
    f.context.events = receiver;
    ThreadRun run(f.context);
    f.context.stop->store(true);
    ASSERT_FALSE(sender.post(brv_event::SourceSeen{kSource, "10.0.0.1"}));
    ASSERT_TRUE(run.ends_within(10s));
}

TEST(ProcessingThread, PostsAfterTheReceiverIsGoneAreGivenBack)
{
    auto [sender, receiver] = make_brv_event_channel();
    receiver.reset();
    EXPECT_TRUE(sender.post(brv_event::SourceSeen{kSource, "10.0.0.1"}));
}

} // namespace
} // namespace qm::feed
