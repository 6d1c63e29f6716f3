// The chat window's module: its two signals reach the web viewer's chat the program provides, which
// draws the lines into it (the newest 1,000 kept) and lists the recipients; without a chat the window
// still opens and its signals do nothing.
#include "messages/testing/recording_sender.hpp"
#include "web/chat_state.hpp"
#include "windows/chat/chat_window.hpp"
#include "windows/windows_test_support.hpp"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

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
        program_.provide<web::Chat>(chat);
        create();
    }

    ChatWindow& window()
    {
        auto* found = dynamic_cast<ChatWindow*>(set().find("chat"));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    const std::vector<ChatLine>& lines() { return window().messages().rows(); }

    std::shared_ptr<web::SharedChatState> state;
    std::shared_ptr<qm::testing::RecordingNetSender> net =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<web::Chat> chat;
    std::vector<std::string> names;
};

TEST_F(ChatWindowTest, SendAndNameCommitReachTheChatAndItsLinesAreShown)
{
    EXPECT_TRUE(lines().empty());
    emit_root(set(), "chat", "send_chat", Q_ARG(QString, "Everyone"), Q_ARG(QString, "Booth"),
              Q_ARG(QString, "hello"));
    emit_root(set(), "chat", "send_chat", Q_ARG(QString, "hello"), Q_ARG(QString, "Booth"),
              Q_ARG(QString, "to nobody"));
    EXPECT_EQ(lines(), (std::vector<ChatLine>{
                           {"hello", "Booth", "2023-11-14 22:13:20"},
                           {"Not sent to hello: not an address: hello", "System", "2023-11-14 22:13:20"},
                       }));
    EXPECT_EQ(net->posted().size(), 3U); // the group, the broadcast, the browsers

    emit_root(set(), "chat", "name_changed", Q_ARG(QString, "Lighting"));
    emit_root(set(), "chat", "name_changed", Q_ARG(QString, ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Lighting", ""}));
}

TEST_F(ChatWindowTest, ArrivalsAppendLinesAndTheWindowKeepsTheNewest)
{
    web::SharedChatState peer;
    qm::testing::RecordingNetSender peer_net;
    for (std::size_t i = 0; i < web::kChatHistoryLimit + 3; ++i) {
        auto blob = peer.send(peer_net, "desk", std::to_string(i));
        ASSERT_TRUE(blob);
        chat->receive(*blob);
    }
    ASSERT_EQ(lines().size(), web::kChatHistoryLimit);
    EXPECT_EQ(lines().front().message, "3");
    EXPECT_EQ(lines().back().message, QString::number(web::kChatHistoryLimit + 2));
    EXPECT_EQ(lines().back().sender, "desk");

    // An undecryptable datagram adds nothing.
    chat->receive(std::vector<std::uint8_t>(40, 0x5A));
    EXPECT_EQ(lines().back().message, QString::number(web::kChatHistoryLimit + 2));

    // A send rebuilds the lines from the history: the same newest entries and the new one, as one line
    // dropped at the front and one added, every other row left as it was.
    const double first_serial = window().messages().first_serial();
    QSignalSpy changed(&window().messages(), &QAbstractItemModel::dataChanged);
    emit_root(set(), "chat", "send_chat", Q_ARG(QString, ""), Q_ARG(QString, "Booth"),
              Q_ARG(QString, "last"));
    ASSERT_EQ(lines().size(), web::kChatHistoryLimit);
    EXPECT_EQ(lines().back(), (ChatLine{"last", "Booth", "2023-11-14 22:13:20"}));
    EXPECT_EQ(lines().front().message, "4");
    EXPECT_EQ(window().messages().first_serial(), first_serial + 1);
    EXPECT_EQ(changed.count(), 0);
}

// Lines that arrive while the window is hidden wait aside, the newest kept, and show together when it
// opens; while it is open they show within a refresh.
TEST_F(ChatWindowTest, AHiddenWindowShowsItsWaitingLinesWhenItOpens)
{
    web::SharedChatState peer;
    qm::testing::RecordingNetSender peer_net;
    const auto arrive = [&](const std::string& text) {
        auto blob = peer.send(peer_net, "desk", text);
        ASSERT_TRUE(blob);
        chat->receive(*blob);
    };
    auto* shown = qobject_cast<QAbstractItemModel*>(window().root_property("messages").value<QObject*>());
    ASSERT_NE(shown, nullptr);
    ASSERT_FALSE(window().is_visible());
    arrive("one");
    arrive("two");
    QTest::qWait(100); // past a refresh
    EXPECT_EQ(shown->rowCount(), 0);

    windows_->open("chat");
    ASSERT_TRUE(window().is_visible());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->rowCount(), 2);

    arrive("three");
    EXPECT_EQ(shown->rowCount(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->rowCount() == 3; }, 2000));
}

TEST_F(ChatWindowTest, RecipientsFollowTheSourcesAfterEveryone)
{
    EXPECT_EQ(window().recipients().rows(), std::vector<QString>{"Everyone"});
    chat->show_sources({"10.0.0.5", "Local"});
    EXPECT_EQ(window().recipients().rows(), (std::vector<QString>{"Everyone", "10.0.0.5", "Local"}));
    chat->show_sources({});
    EXPECT_EQ(window().recipients().rows(), std::vector<QString>{"Everyone"});
}

TEST_F(ChatWindowTest, OpensAtItsSizeAndAGoneWindowIsNoLongerDrawnInto)
{
    windows_->open("chat");
    EXPECT_TRUE(window().is_visible());
    EXPECT_EQ(window().size(), QSize(600, 500));
    std::erase_if(set().named, [](const NamedWindow& named) { return named.name == "chat"; });
    chat->show_sources({"10.0.0.5"});
    web::SharedChatState peer;
    qm::testing::RecordingNetSender peer_net;
    auto blob = peer.send(peer_net, "desk", "after");
    ASSERT_TRUE(blob);
    chat->receive(*blob);
    EXPECT_EQ(state->history().back().text, "after");
}

class ChatWindowWithoutChat : public WindowsTest
{
};

TEST_F(ChatWindowWithoutChat, OpensAndItsSignalsDoNothing)
{
    create();
    windows_->open("chat");
    ASSERT_NE(set().find("chat"), nullptr);
    EXPECT_TRUE(set().find("chat")->is_visible());
    (void)effects();
    emit_root(set(), "chat", "send_chat", Q_ARG(QString, "Everyone"), Q_ARG(QString, "Booth"),
              Q_ARG(QString, "hi"));
    emit_root(set(), "chat", "name_changed", Q_ARG(QString, "Booth"));
    EXPECT_EQ(effects(), std::vector<std::string>{});
}

} // namespace
} // namespace qm::windows
