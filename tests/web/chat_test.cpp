// The chat on the UI thread: a datagram that decrypts reaches the web viewer's feed, the history and
// the window; the recipients follow the feed's sources; the web feature's chat from the feed's datagrams
// to its UI side.
#include "web/chat.hpp"

#include "messages/testing/recording_sender.hpp"
#include "services/ui_events.hpp"
#include "support/log_capture.hpp"
#include "web/web_commands.hpp"
#include "web/web_feature.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qm::web {
namespace {

using test::LogCapture;

class FakeChatState final : public ChatState
{
  public:
    Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) override
    {
        if (datagram.empty() || datagram[0] != 'k') {
            return make_error("bad tag");
        }
        return ChatMessage{"10.0.0.4", "hello", timestamp};
    }
    void append_history(const ChatMessage& message) override { history.push_back(message.text); }
    std::int64_t timestamp = 86400 + 3661;
    std::vector<std::string> history;
};

class FakeChatView final : public ChatView
{
  public:
    void set_chat_recipients(const std::vector<std::string>& value) override { recipients = value; }
    void append_chat_message(const std::string& sender, const std::string& text,
                             const std::string& time) override
    {
        messages.push_back({sender, text, time});
    }
    std::vector<std::string> recipients;
    std::vector<std::array<std::string, 3>> messages;
};

TEST(Chat, DatagramsThatDecryptReachTheWebFeedHistoryAndWindow)
{
    auto state = std::make_shared<FakeChatState>();
    auto net = std::make_shared<qm::testing::RecordingNetSender>();
    FakeChatView window;
    Chat chat(state, net);
    chat.set_view([&window] { return &window; });
    LogCapture log({spdlog::default_logger()});
    chat.receive({'x', 1, 2});
    EXPECT_TRUE(net->posted().empty());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(log.lines().empty());

    chat.receive({'k', 1});
    const auto posted = net->take();
    ASSERT_EQ(posted.size(), 1U);
    const auto* web_chat = service_command_alternative<WebServerCommand, WebChat>(posted[0]);
    ASSERT_NE(web_chat, nullptr);
    EXPECT_EQ(web_chat->datagram, (std::vector<std::uint8_t>{'k', 1}));
    EXPECT_EQ(std::get<net_command::ToService>(posted[0]).service, kService);
    EXPECT_EQ(std::get<net_command::ToService>(posted[0]).admission, QueueAdmission::droppable);
    EXPECT_EQ(state->history, std::vector<std::string>{"hello"});
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0][2], "1970-01-02 01:01:01");

    state->timestamp = -5; // out of range: the current time is shown
    chat.receive({'k'});
    EXPECT_EQ(window.messages.back()[2].size(), 19);
}

TEST(Chat, WithoutAWindowTheHistoryAndFeedStillTakeTheMessageAndTheRecipientsWait)
{
    auto state = std::make_shared<FakeChatState>();
    auto net = std::make_shared<qm::testing::RecordingNetSender>();
    FakeChatView window;
    bool shown = false;
    Chat chat(state, net);
    chat.set_view([&]() -> ChatView* { return shown ? &window : nullptr; });
    chat.receive({'k'});
    chat.show_sources({"10.0.0.7"});
    EXPECT_EQ(net->take().size(), 1U);
    EXPECT_EQ(state->history, std::vector<std::string>{"hello"});

    shown = true;
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.recipients.empty());
    chat.show_sources({"10.0.0.7", "Local"});
    EXPECT_EQ(window.recipients, (std::vector<std::string>{"Everyone", "10.0.0.7", "Local"}));
}

// The web feature's chat: its feed listener posts each datagram to the UI thread as the feature's own
// command, which a droppable post and a handler of its UI side take; the sources the controller shows
// become the recipients of the window set on the chat it provides.
TEST(WebFeatureChat, TheFeedsDatagramsAndTheShownSourcesReachTheChat)
{
    const auto feature = make_web_feature(nullptr, nullptr);
    services::ProvidedObjects objects;
    services::UiRoutes routes;
    services::FeatureContext program;
    auto ui = std::make_shared<qm::testing::RecordingAppSender>();
    program.ui_queue = ui;
    std::vector<std::function<void()>> stops;
    std::vector<std::function<void()>> set_ups;
    services::UiSideContext ui_side{program, objects, routes, stops, set_ups};
    feature->start_ui(ui_side);
    const auto chat = objects.find<Chat>();
    ASSERT_NE(chat, nullptr);
    FakeChatView window;
    chat->set_view([&window] { return &window; });

    services::FeatureContext context;
    context.ui_queue = ui;
    services::FeedListeners listeners;
    feature->add_feed_listeners(context, listeners);
    const std::vector<std::uint8_t> datagram{'k', 7};
    for (const auto& listener : listeners) {
        listener->on_chat_datagram(feed::ChatDatagram{datagram});
    }
    const auto posted = ui->take();
    ASSERT_EQ(posted.size(), 1U);
    const auto* command = std::get_if<app_command::FeatureCommand>(&posted[0]);
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->type, std::type_index(typeid(ChatReceived)));
    EXPECT_EQ(*static_cast<const ChatReceived*>(command->command.get()), ChatReceived{datagram});
    EXPECT_EQ(QueuePolicy<AppCommand>::admission(posted[0]), QueueAdmission::droppable);
    EXPECT_TRUE(routes.commands.raise(command->type, command->command.get()));

    const std::vector<std::string> sources{"10.0.0.7", "Local"};
    routes.events.raise(services::ui_event::SourceListShown{sources});
    EXPECT_EQ(window.recipients, (std::vector<std::string>{"Everyone", "10.0.0.7", "Local"}));
}

} // namespace
} // namespace qm::web
