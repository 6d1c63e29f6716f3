// The support feature: the support desk's network service takes its own commands, essential in the
// manager's queue; nothing to restart.
#include "net/support/support_commands.hpp"
#include "net/support/support_feature.hpp"

#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm::support {
namespace {

TEST(SupportFeature, TheDeskServiceAndItsPoster)
{
    const auto feature = make_support_feature();
    EXPECT_EQ(feature->name(), "support");
    net::NetServiceList net;
    feature->add_net_services({}, net);
    ASSERT_EQ(net.services().size(), 1U);
    EXPECT_EQ(net.services()[0]->name(), kService);
    services::ServiceList list;
    feature->add_services(list);
    EXPECT_TRUE(list.services().empty());

    auto sender = std::make_shared<testing::RecordingNetSender>();
    const auto poster = make_poster(sender);
    const std::vector<SupportCommand> commands{SubmitFeedback{"It works", "me@example.org"},
                                               ResendSavedFeedback{}, DownloadSupportClient{}};
    for (const auto& command : commands) {
        EXPECT_FALSE(poster->post(command));
    }
    const auto posted = sender->take();
    ASSERT_EQ(posted.size(), commands.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& to = std::get<net_command::ToService>(posted[i]);
        EXPECT_EQ(to.service, kService);
        EXPECT_EQ(to.admission, QueueAdmission::essential);
        ASSERT_NE(service_command<SupportCommand>(posted[i]), nullptr);
        EXPECT_EQ(*service_command<SupportCommand>(posted[i]), commands[i]);
    }
}

} // namespace
} // namespace qm::support
