// The feed's source list: bounded to the most recent senders with the assigned ones kept, and handed
// to the UI as a latest value with at most one wake pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "feed/events/recent_sources.hpp"
#include "feed/live/source_list.hpp"
#include "processing_fixture.hpp"

namespace qm::feed {
namespace {

using namespace testing;
namespace ac = app_command;

constexpr std::uint32_t kLoopbackBase = 0x7F000000; // 127.0.0.0

std::uint32_t loopback(std::uint32_t i)
{
    return kLoopbackBase + 1 + i; // 127.0.0.1 onwards, across the whole 127/8
}

bool has(const std::vector<std::string>& list, const std::string& address)
{
    return std::find(list.begin(), list.end(), address) != list.end();
}

TEST(RecentSources, KeepsTheMostRecentSendersInFirstSeenOrderAndEvictsTheOldestUnkept)
{
    RecentSources sources(3);
    EXPECT_TRUE(sources.seen(1, "a"));
    EXPECT_TRUE(sources.seen(2, "b"));
    EXPECT_TRUE(sources.seen(3, "c"));
    EXPECT_FALSE(sources.seen(1, "a")); // listed: now the most recent, the listing unchanged
    EXPECT_TRUE(sources.seen(4, "d"));  // evicts 2, the least recently seen
    EXPECT_EQ(sources.addresses(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(sources.evicted(), 1U);

    const RecentSources::Kept keep_c = [](std::uint32_t id) { return id == 3; };
    EXPECT_TRUE(sources.seen(5, "e", keep_c)); // 3 is the oldest but kept: 1 goes
    EXPECT_EQ(sources.ids(), (std::vector<std::uint32_t>{3, 4, 5}));

    const RecentSources::Kept keep_all = [](std::uint32_t) { return true; };
    EXPECT_FALSE(sources.seen(6, "f", keep_all)); // nothing may go: the newcomer is not listed
    EXPECT_FALSE(sources.contains(6));

    EXPECT_TRUE(sources.forget(4));
    EXPECT_FALSE(sources.forget(4));
    EXPECT_TRUE(sources.seen(4, "d")); // new again
    EXPECT_EQ(sources.size(), 3U);
}

TEST(SourceListSlot, OneWakeAtATimeAndTheUiTakesTheNewestList)
{
    SourceListSlot slot;
    std::uint64_t shown = 0;
    EXPECT_FALSE(slot.take_newer(shown)) << "nothing published yet";
    EXPECT_TRUE(slot.publish({"a"}));
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(slot.publish({"a", std::to_string(i)})) << "a wake is already pending";
    }
    const auto newest = slot.take_newer(shown);
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, (std::vector<std::string>{"a", "999"}));
    EXPECT_EQ(shown, slot.version());
    EXPECT_FALSE(slot.take_newer(shown)) << "the list shown is the newest";
    EXPECT_TRUE(slot.publish({"b"})) << "the wake was handled: the next change wakes again";
    slot.wake_failed();
    EXPECT_TRUE(slot.publish({"c"})) << "a wake that could not be posted is posted with the next change";
}

class SourceList : public ::testing::Test, public ProcessingFixture
{
  protected:
    void seen(std::uint32_t id) { EXPECT_TRUE(feed(brv_event::SourceSeen{id, source_id_to_text(id)})); }
    std::size_t wakes() { return only<ac::SourceListChanged>(app->take()).size(); }
};

// The fixture assigns 10.0.0.1 to viewer decks 1 and 2 and 10.0.0.9 to the mixer.
TEST_F(SourceList, TwentyThousandSendersKeepTheListAtItsCapWithTheAssignedSourcesKept)
{
    seen(kSource);
    seen(kMixer);
    constexpr std::uint32_t kSenders = 20000;
    for (std::uint32_t i = 0; i < kSenders; ++i) {
        seen(loopback(i));
    }
    EXPECT_EQ(processor->sources().size(), kMaxListedSources);
    const std::vector<std::string> listed = state().source_list.addresses();
    ASSERT_EQ(listed.size(), kMaxListedSources);
    EXPECT_EQ(listed[0], "10.0.0.1");
    EXPECT_EQ(listed[1], "10.0.0.9");
    // The rest are the newest senders, oldest first.
    for (std::size_t k = 2; k < kMaxListedSources; ++k) {
        const auto expected = loopback(kSenders - static_cast<std::uint32_t>(kMaxListedSources - k));
        EXPECT_EQ(listed[k], source_id_to_text(expected)) << k;
    }
    // One wake for the whole burst: nobody handled it, so every later list went into the slot.
    EXPECT_EQ(wakes(), 1U);
    EXPECT_TRUE(state().source_list.wake_pending());

    // The UI handles the wake and sees the newest list; the next sender wakes it once more.
    std::uint64_t shown = 0;
    EXPECT_EQ(state().source_list.take_newer(shown), listed);
    seen(loopback(kSenders));
    EXPECT_EQ(wakes(), 1U);
    EXPECT_TRUE(has(state().source_list.addresses(), "10.0.0.1"));
    EXPECT_TRUE(has(state().source_list.addresses(), source_id_to_text(loopback(kSenders))));
}

TEST_F(SourceList, ASenderStaysListedWhileAssignedAndAgesOutOnceUnassigned)
{
    const std::uint32_t gateway = 0x0A000042; // 10.0.0.66, seen before the crowd
    seen(gateway);
    for (std::uint32_t i = 0; i < 100; ++i) {
        seen(loopback(i));
    }
    EXPECT_FALSE(processor->sources().contains(gateway)) << "unassigned, it aged out";

    seen(gateway); // it sends again: listed as the newest
    processor->on_command(brv_event::routing_command::AssignSource{3, gateway});
    for (std::uint32_t i = 100; i < 5000; ++i) {
        seen(loopback(i));
    }
    EXPECT_TRUE(processor->sources().contains(gateway)) << "assigned to viewer deck 3";
    EXPECT_TRUE(has(state().source_list.addresses(), "10.0.0.66"));

    processor->on_command(brv_event::routing_command::AssignSource{3, 0});
    processor->on_command(brv_event::routing_command::AssignMixerSource{gateway});
    for (std::uint32_t i = 5000; i < 6000; ++i) {
        seen(loopback(i));
    }
    EXPECT_TRUE(processor->sources().contains(gateway)) << "now the mixer's";

    processor->on_command(brv_event::routing_command::AssignMixerSource{0});
    for (std::uint32_t i = 6000; i < 6000 + kMaxListedSources; ++i) {
        seen(loopback(i));
    }
    EXPECT_FALSE(processor->sources().contains(gateway));
    EXPECT_EQ(processor->sources().size(), kMaxListedSources);
}

TEST_F(SourceList, ASenderAlreadyListedWakesNobody)
{
    seen(kSource);
    EXPECT_EQ(wakes(), 1U);
    std::uint64_t shown = 0;
    ASSERT_TRUE(state().source_list.take_newer(shown));
    const std::uint64_t version = state().source_list.version();
    seen(kSource);
    EXPECT_EQ(wakes(), 0U);
    EXPECT_EQ(state().source_list.version(), version);
}

TEST_F(SourceList, ARefusedWakeIsPostedAgainWithTheNextChange)
{
    app->close();
    seen(kSource);
    EXPECT_FALSE(state().source_list.wake_pending()) << "the refused wake does not block later ones";
    EXPECT_EQ(state().source_list.addresses(), (std::vector<std::string>{"10.0.0.1"}));
}

} // namespace
} // namespace qm::feed
