// The sACN feature: its network services, the control input's restart posts (typed, addressed and
// admitted as the queue must treat them) and the sender's admission.
#include "net/sacn/sacn_commands.hpp"
#include "net/sacn/sacn_feature.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "services/feature_testing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::sacn {
namespace {

using ListenerPost = test::ServicePost<SacnListenerCommand>;

// Every post, read as a SacnListenerCommand; a post of another kind fails the test.
std::vector<ListenerPost> listener_posts(const std::vector<NetCommand>& posted)
{
    return test::service_posts<SacnListenerCommand>(posted);
}

TEST(SacnFeature, AddsTheControlListenerAndTheSenderAndOneRestartStep)
{
    const auto feature = make_sacn_feature();
    EXPECT_EQ(feature->name(), "sACN");
    net::NetServiceList net;
    feature->add_net_services({}, net);
    // The size is asserted first because the lines below index the list. The order matters too:
    // the control listener comes before the sender.
    ASSERT_EQ(net.services().size(), 2U);
    EXPECT_EQ(net.services()[0]->name(), kControlListenerService);
    EXPECT_EQ(net.services()[1]->name(), kSenderService);
    services::ServiceList list;
    feature->add_services(list);
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), "sACN control input");
}

TEST(SacnFeature, RestartStopsARunningListenerAndStartsAnEnabledOne)
{
    Settings on = default_settings();
    on.sacn_control_enabled = true;
    on.sacn_universe = 5;
    on.sacn_channel = 6;
    on.sacn_listen_address = "10.0.0.4";
    // Copied from `on`, so the two differ only in the enable switch. A valid universe and address
    // must not cause a start while the input is disabled.
    Settings off = on;
    off.sacn_control_enabled = false;

    const std::string name(kControlListenerService);
    // A stop is posted as always admitted and a start as essential; the admission is part of the
    // comparison, so a change of either fails the test.
    const ListenerPost stop{name, QueueAdmission::always, StopSacnListener{}};
    const ListenerPost start{name, QueueAdmission::essential, StartSacnListener{5, 6, "10.0.0.4"}};
    struct Case
    {
        const char* what;
        const Settings& settings;
        bool running;
        std::vector<ListenerPost> expected;
    };
    // The stop depends only on the running flag and the start only on the setting, which gives
    // four combinations. When both apply the stop must come first, or it would end the listener
    // just started.
    const std::vector<Case> cases{
        {"enabled, not running", on, false, {start}},
        {"enabled, running", on, true, {stop, start}},
        {"disabled, running", off, true, {stop}},
        {"disabled, not running", off, false, {}},
    };
    const auto feature = make_sacn_feature();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New services and a new sender for each case, so neither a running flag nor a leftover
        // post carries over into the next one.
        auto sender = std::make_shared<testing::RecordingNetSender>();
        net::NetServiceList net;
        feature->add_net_services({}, net);
        // No listener runs in this test; storing the flag is enough, because the restart step
        // judges by it whether a stop is needed.
        net.running(kControlListenerService)->store(c.running);
        services::ServiceList list;
        feature->add_services(list);
        list.restart_all(c.settings, services::RestartContext(sender, net, {}));
        EXPECT_EQ(listener_posts(sender->take()), c.expected);
    }
}

TEST(SacnFeature, PostersAddressTheirServiceAndAdmitAsTheQueueMust)
{
    auto sender = std::make_shared<testing::RecordingNetSender>();
    const auto values = make_sender_poster(sender);
    // A post returns nothing when the command was accepted and hands the command back when it was
    // not, so false means success here.
    EXPECT_FALSE(values->post(sacn_command::SetValues{{1, 2}, 3, 4}));
    EXPECT_FALSE(values->post(sacn_command::SetDestination{3, 0x0a000001}));
    EXPECT_FALSE(values->post(sacn_command::StopUniverse{3}));
    EXPECT_FALSE(values->post(sacn_command::SetInterface{std::nullopt}));
    EXPECT_FALSE(make_listener_poster(sender)->post(StopSacnListener{}));
    const auto posted = sender->take();
    ASSERT_EQ(posted.size(), 5U);
    // Listed in posting order. Only the slot values may be dropped; the destination, universe stop
    // and interface changes are essential, and the listener's stop is always admitted.
    const std::vector<QueueAdmission> admissions{QueueAdmission::droppable, QueueAdmission::essential,
                                                 QueueAdmission::essential, QueueAdmission::essential,
                                                 QueueAdmission::always};
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& to = std::get<net_command::ToService>(posted[i]);
        // The first four posts came from the sender's poster and the fifth from the listener's, so
        // the index tells which service name to expect.
        EXPECT_EQ(to.service, i < 4 ? kSenderService : kControlListenerService);
        EXPECT_EQ(to.admission, admissions[i]);
    }
    EXPECT_EQ(*service_command<SacnCommand>(posted[0]), (SacnCommand{sacn_command::SetValues{{1, 2}, 3, 4}}));
    // Without the network thread the command comes back.
    EXPECT_TRUE(make_sender_poster(nullptr)->post(sacn_command::StopUniverse{3}));
}

} // namespace
} // namespace qm::sacn
