// The TCNet feature: its network service, the restart posts (typed, addressed and admitted as the queue
// must treat them, with the start's log line) and its feed listener, there only for this build's master.
#include "net/tcnet/tcnet_commands.hpp"
#include "net/tcnet/tcnet_feature.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "services/feature_testing.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::tcnet {
namespace {

using Post = test::ServicePost<TcnetCommand>;

// Every post, read as a TcnetCommand; a post of another kind fails the test.
std::vector<Post> tcnet_posts(const std::vector<NetCommand>& posted)
{
    return test::service_posts<TcnetCommand>(posted);
}

TEST(TcnetFeature, RestartStopsARunningMasterAndStartsAnEnabledOne)
{
    Settings on = default_settings();
    on.tcnet_enabled = true;
    on.tcnet_bind_address = "10.0.0.6";
    Settings off = on;
    off.tcnet_enabled = false;

    const std::string name(kService);
    const Post stop{name, QueueAdmission::always, StopTcnet{}};
    const Post start{name, QueueAdmission::essential, StartTcnet{"10.0.0.6"}};
    struct Case
    {
        const char* what;
        const Settings& settings;
        bool running;
        std::vector<Post> expected;
        std::size_t started_lines;
    };
    const std::vector<Case> cases{
        {"enabled, not running", on, false, {start}, 1},
        {"enabled, running", on, true, {stop, start}, 1},
        {"disabled, running", off, true, {stop}, 0},
        {"disabled, not running", off, false, {}, 0},
    };
    const auto feature = make_tcnet_feature();
    EXPECT_EQ(feature->name(), "TCNet");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture logs({log::logger()});
        auto sender = std::make_shared<testing::RecordingNetSender>();
        net::NetServiceList net;
        feature->add_net_services({}, net);
        ASSERT_EQ(net.services().size(), 1U);
        net.running(kService)->store(c.running);
        services::ServiceList list;
        feature->add_services(list);
        ASSERT_EQ(list.services().size(), 1U);
        EXPECT_EQ(list.services()[0]->name(), "TCNet");
        list.restart_all(c.settings, services::RestartContext(sender, net, {}));
        EXPECT_EQ(tcnet_posts(sender->take()), c.expected);
        EXPECT_EQ(logs.count("info Started TCNet on 10.0.0.6"), c.started_lines);
    }
}

// The fake a test registers in place of the master: it has no data queue for the feed.
class OtherMaster final : public net::TypedNetService<TcnetCommand>
{
  public:
    std::string_view name() const override { return kService; }
    void attach(const net::NetServiceContext&) override {}
    boost::asio::awaitable<void> on_command(TcnetCommand) override { co_return; }
};

TEST(TcnetFeature, FeedListenerOnlyForThisBuildsMaster)
{
    const auto feature = make_tcnet_feature();
    net::NetServiceList net;
    feature->add_net_services({}, net);
    services::FeatureContext context{};
    context.network_services = &net;
    services::FeedListeners listeners;
    feature->add_feed_listeners(context, listeners);
    ASSERT_EQ(listeners.size(), 1U);

    // Off: nothing reaches the data queue; running: the track goes in.
    const auto ports = tcnet_ports(net);
    ASSERT_TRUE(ports);
    feed::TrackMetadata track;
    track.deck = 2;
    track.artist = "Artist";
    track.title = "Title";
    listeners[0]->on_track_metadata(track);
    EXPECT_TRUE(ports->updates->take_all().empty());
    ports->running->store(true);
    listeners[0]->on_track_metadata(track);
    EXPECT_EQ(ports->updates->take_all().size(), 1U);

    net.replace(std::make_shared<OtherMaster>());
    services::FeedListeners none;
    feature->add_feed_listeners(context, none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace qm::tcnet
