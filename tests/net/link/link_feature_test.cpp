// The Link feature: its network service, the restart posts and the tempo its feed listener posts on
// every beat, each typed, addressed and admitted as the queue must treat it.
#include "net/link/link_commands.hpp"
#include "net/link/link_feature.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "services/feature_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::link {
namespace {

using Post = test::ServicePost<LinkCommand>;

// Every post, read as a LinkCommand; a post of another kind fails the test.
std::vector<Post> link_posts(const std::vector<NetCommand>& posted)
{
    return test::service_posts<LinkCommand>(posted);
}

TEST(LinkFeature, RestartStartsOrStopsTheSession)
{
    Settings on = default_settings();
    on.ableton_link_enabled = true;
    Settings off = on;
    off.ableton_link_enabled = false;

    const std::string name(kService);
    struct Case
    {
        const char* what;
        const Settings& settings;
        std::vector<Post> expected;
    };
    const std::vector<Case> cases{
        {"enabled", on, {{name, QueueAdmission::essential, StartLink{}}}},
        {"disabled", off, {{name, QueueAdmission::always, StopLink{}}}},
    };
    const auto feature = make_link_feature();
    EXPECT_EQ(feature->name(), "Link");
    net::NetServiceList net;
    feature->add_net_services({}, net);
    ASSERT_EQ(net.services().size(), 1U);
    EXPECT_EQ(net.services()[0]->name(), kService);
    services::ServiceList list;
    feature->add_services(list);
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), "Link");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sender = std::make_shared<testing::RecordingNetSender>();
        feed::LiveDeckState live;
        list.restart_all(c.settings, services::RestartContext(sender, net, live));
        EXPECT_EQ(link_posts(sender->take()), c.expected);
    }
}

TEST(LinkFeature, EachBeatPostsADroppableTempo)
{
    const auto feature = make_link_feature();
    net::NetServiceList net;
    auto sender = std::make_shared<testing::RecordingNetSender>();
    services::FeatureContext context{};
    context.network = sender;
    context.network_services = &net;
    services::FeedListeners listeners;
    feature->add_feed_listeners(context, listeners);
    ASSERT_EQ(listeners.size(), 1U);
    feed::LiveBeat beat;
    beat.beat = 3.0;
    beat.bpm = 128.0;
    listeners[0]->on_live_beat(beat);
    beat.beat = 4.0;
    listeners[0]->on_live_beat(beat);
    const std::string name(kService);
    EXPECT_EQ(link_posts(sender->take()),
              (std::vector<Post>{{name, QueueAdmission::droppable, LinkTempo{3.0, 128.0}},
                                 {name, QueueAdmission::droppable, LinkTempo{4.0, 128.0}}}));

    // Without the network thread's queue the listener is there and posts nothing.
    context.network = nullptr;
    services::FeedListeners quiet;
    feature->add_feed_listeners(context, quiet);
    ASSERT_EQ(quiet.size(), 1U);
    quiet[0]->on_live_beat(beat);
}

} // namespace
} // namespace qm::link
