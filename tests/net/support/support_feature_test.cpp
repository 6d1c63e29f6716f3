// The support feature: the support desk's network service takes its own commands, essential in the
// manager's queue; nothing to restart.
#include "net/support/support_commands.hpp"
#include "net/support/support_feature.hpp"
#include "net/support/support_service.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/asio_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace qm::support {
namespace {

// Checks the support desk's wiring without a real network: first what the feature registers and
// how its poster wraps commands, then how the service carries those commands out. A recording
// sender stands in for the manager's queue in the first test. In the second, a counting desk and
// an io_context driven by the test thread take the place of the real work, so each result can be
// read between steps.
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
    // A false result means the post was accepted, which the size check after take() confirms.
    for (const auto& command : commands) {
        EXPECT_FALSE(poster->post(command));
    }
    const auto posted = sender->take();
    ASSERT_EQ(posted.size(), commands.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        // std::get throws if the post is not addressed to a service, which also fails the test.
        const auto& to = std::get<net_command::ToService>(posted[i]);
        EXPECT_EQ(to.service, kService);
        EXPECT_EQ(to.admission, QueueAdmission::essential);
        // The null check must come first and be fatal, because the next line dereferences the same
        // pointer.
        ASSERT_NE(service_command<SupportCommand>(posted[i]), nullptr);
        EXPECT_EQ(*service_command<SupportCommand>(posted[i]), commands[i]);
    }
}

// Records calls instead of doing the work, and each coroutine finishes without suspending.
class CountingDesk final : public SupportDesk
{
  public:
    boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) override
    {
        submitted.push_back(std::move(record));
        co_return;
    }
    boost::asio::awaitable<void> resend_saved_feedback() override
    {
        ++resends;
        co_return;
    }
    boost::asio::awaitable<void> download_support_client() override
    {
        ++downloads;
        co_return;
    }
    std::vector<FeedbackRecord> submitted;
    int resends = 0;
    int downloads = 0;
};

// Kept feedback goes out once as the network starts; each command is one task with the form built from
// the two texts as typed.
TEST(SupportService, ResendOnAttachAndOneTaskPerCommand)
{
    boost::asio::io_context io;
    auto desk = std::make_shared<CountingDesk>();
    const auto service = make_service(desk);
    net::NetServiceContext context;
    // The executor must be set before attach(), which starts the first resend on it.
    context.executor = io.get_executor();
    service->attach(context);
    // The resend from attach() is counted before any command is sent, so the two sources stay
    // distinguishable.
    test::settle(io);
    EXPECT_EQ(desk->resends, 1);
    for (const auto& command :
         std::vector<SupportCommand>{SubmitFeedback{" m ", ""}, ResendSavedFeedback{},
                                     DownloadSupportClient{}, DownloadSupportClient{}}) {
        boost::asio::co_spawn(io, service->handle(to_service(kService, command, QueueAdmission::essential)),
                              boost::asio::detached);
        // Settling inside the loop finishes one command before the next starts.
        test::settle(io);
    }
    // The command carries two texts, so name stays empty; the spaces around the message survive,
    // as nothing is trimmed.
    EXPECT_EQ(desk->submitted, (std::vector<FeedbackRecord>{{{"name", ""},
                                                             {"email", ""},
                                                             {"subject", "Quillmarsh Feedback Submission"},
                                                             {"message", " m "}}}));
    // One from attach() plus one from the command.
    EXPECT_EQ(desk->resends, 2);
    // Two equal commands in a row give two downloads; they are not merged.
    EXPECT_EQ(desk->downloads, 2);
}

} // namespace
} // namespace qm::support
