// The chat window while it is a frame: its send and name edit reach the web viewer's chat, whose rows it
// shows as it draws them, the newest 1,000 kept.
#include "app/chat_window.hpp"

#include "messages/testing/recording_sender.hpp"
#include "web/chat_state.hpp"
#include "windows/windows_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

class ChatWindowTest : public WindowsTest
{
  protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        web::SharedChatState::Seams seams;
        seams.now = [] { return std::uint64_t(1700000000); };
        state = std::make_shared<web::SharedChatState>(seams);
        chat = std::make_shared<web::Chat>(state, net, [] { return std::uint64_t(1700000000); });
        chat->set_name_store([this](const std::string& name) { names.push_back(name); });
        WindowsDeps d = deps();
        d.handlers = std::make_shared<app::ProgramWindowHandlers>(
            std::make_shared<controller::DeckHandlerContext>(), nullptr, nullptr, nullptr, chat);
        create(std::move(d));
    }

    std::vector<QString> rows() { return set().chat->messages().rows(); }

    std::shared_ptr<web::SharedChatState> state;
    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<web::Chat> chat;
    std::vector<std::string> names;
};

TEST_F(ChatWindowTest, SendAndNameEditReachTheChatAndTheRowsAreDrawn)
{
    set().chat->app_bridge().send_chat("Everyone", "Booth", "hello");
    set().chat->app_bridge().send_chat("hello", "Booth", "to nobody");
    EXPECT_EQ(rows(), (std::vector<QString>{
                          "[2023-11-14 22:13:20] - Booth: hello",
                          "[2023-11-14 22:13:20] - System: Not sent to hello: not an address: hello",
                      }));
    EXPECT_EQ(net->posted().size(), 3U); // the group, the broadcast, the browsers

    set().chat->callbacks.user_name_edited.raise("Lighting");
    EXPECT_EQ(names, std::vector<std::string>{"Lighting"});
}

TEST_F(ChatWindowTest, ArrivalsAppendRowsAndTheWindowKeepsTheNewest)
{
    web::SharedChatState peer;
    qm::testing::RecordingNetSender peer_net;
    for (std::size_t i = 0; i < web::kChatHistoryLimit + 3; ++i) {
        auto blob = peer.send(peer_net, "desk", std::to_string(i));
        ASSERT_TRUE(blob);
        chat->receive(*blob);
    }
    const auto shown = rows();
    ASSERT_EQ(shown.size(), web::kChatHistoryLimit);
    EXPECT_TRUE(shown.front().endsWith(" - desk: 3")) << shown.front().toStdString();
    EXPECT_TRUE(shown.back().endsWith(
        QString::fromStdString(" - desk: " + std::to_string(web::kChatHistoryLimit + 2))));
    EXPECT_EQ(state->history().size(), web::kChatHistoryLimit);

    // A send rebuilds the rows from the history: the same newest entries and the new one.
    set().chat->app_bridge().send_chat("", "Booth", "last");
    EXPECT_EQ(rows().size(), web::kChatHistoryLimit);
    EXPECT_EQ(rows().back(), "[2023-11-14 22:13:20] - Booth: last");
    EXPECT_TRUE(rows().front().endsWith(" - desk: 4"));
}

} // namespace
} // namespace qm::windows
