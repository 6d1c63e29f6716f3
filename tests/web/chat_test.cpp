// The chat on the UI thread: a datagram that decrypts reaches the web viewer's feed, the history and
// the window; the recipients follow the feed's sources; the web feature's chat from the feed's datagrams
// to its UI side.
#include "web/chat.hpp"

#include "net/brv/brv_commands.hpp"

#include "messages/testing/recording_sender.hpp"
#include "services/ui_events.hpp"
#include "support/log_capture.hpp"
#include "web/chat_state.hpp"
#include "web/web_commands.hpp"
#include "web/web_feature.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm::web {
namespace {

using test::LogCapture;

// Stands in for the real chat state with one rule in place of decryption: a datagram whose first
// byte is 'k' opens, and an empty one or one with another first byte fails. A test picks the
// outcome by that byte and needs no key. Both sends refuse here, so the tests of sending use
// SharedChatState instead.
class FakeChatState final : public ChatState
{
  public:
    Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) override
    {
        // The emptiness check has to come first: reading element 0 of an empty vector is
        // undefined.
        if (datagram.empty() || datagram[0] != 'k') {
            return make_error("bad tag");
        }
        // The text is "hello" whatever follows the 'k'. The timestamp is read at the call, so a
        // test can change it between two receives.
        return ChatMessage{"10.0.0.4", "hello", timestamp};
    }
    // Keeps the text alone, so a check of `appended` says nothing about the sender or the time.
    void append_history(const ChatMessage& message) override { appended.push_back(message.text); }
    std::optional<std::vector<std::uint8_t>> send(NetCommandSender&, const std::string&,
                                                  const std::string&) override
    {
        return std::nullopt;
    }
    Result<void> send_direct(NetCommandSender&, const std::string&, const std::string&) override
    {
        return make_error("not here");
    }
    // Stays empty even after append_history; a test looks at `appended` instead.
    std::vector<ChatMessage> history() const override { return {}; }
    // One day and 1 h 1 min 1 s after the Unix epoch: 86400 s lead to 1970-01-02, and 3661 = 3600
    // + 60 + 1 gives 01:01:01.
    std::int64_t timestamp = 86400 + 3661;
    std::vector<std::string> appended;
};

// Records what Chat tells the window. Single messages and whole rebuilds land in different fields,
// so a test can tell the two paths apart: a received message is expected in `messages`, a sent one
// as a new set of `rows`.
class FakeChatView final : public ChatView
{
  public:
    // Each call replaces the list, so it holds the latest recipients and is empty until the first
    // call.
    void set_chat_recipients(const std::vector<std::string>& value) override { recipients = value; }
    void append_chat_message(const std::string& sender, const std::string& text,
                             const std::string& time) override
    {
        messages.push_back({sender, text, time});
    }
    // The count is kept beside the rows because a rebuild with equal rows would otherwise look
    // like no rebuild.
    void set_chat_messages(const std::vector<ChatRow>& value) override
    {
        rows = value;
        ++rebuilds;
    }
    std::vector<std::string> recipients;
    std::vector<std::array<std::string, 3>> messages;
    std::vector<ChatRow> rows;
    int rebuilds = 0;
};

// Runs three datagrams through one Chat: one that fails to open, one that opens, and one that
// opens with a timestamp out of range. The counts checked after each step build on the steps
// before it.
TEST(Chat, DatagramsThatDecryptReachTheWebFeedHistoryAndWindow)
{
    auto state = std::make_shared<FakeChatState>();
    auto net = std::make_shared<qm::testing::RecordingNetSender>();
    FakeChatView window;
    Chat chat(state, net);
    // The chat takes a function that returns the window, not the window itself, so the answer may
    // change during a test.
    chat.set_view([&window] { return &window; });
    // Has to exist before the first receive, since the silence of that call is what gets checked.
    LogCapture log({spdlog::default_logger()});
    // 'x' fails the fake's check. Such a datagram must leave no post, no message in the window and
    // no log line.
    chat.receive({'x', 1, 2});
    EXPECT_TRUE(net->posted().empty());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(log.lines().empty());

    chat.receive({'k', 1});
    const auto posted = net->take();
    ASSERT_EQ(posted.size(), 1U);
    // A posted command wraps its service's command, which in turn holds one of several
    // alternatives; null means that it is not a WebChat.
    const auto* web_chat = service_command_alternative<WebServerCommand, WebChat>(posted[0]);
    ASSERT_NE(web_chat, nullptr);
    // The browsers are sent the datagram byte for byte as it came, not the opened text.
    EXPECT_EQ(web_chat->datagram, (std::vector<std::uint8_t>{'k', 1}));
    EXPECT_EQ(std::get<net_command::ToService>(posted[0]).service, kService);
    EXPECT_EQ(std::get<net_command::ToService>(posted[0]).admission, QueueAdmission::droppable);
    EXPECT_EQ(state->appended, std::vector<std::string>{"hello"});
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0][2], "1970-01-02 01:01:01");

    state->timestamp = -5; // out of range: the current time is shown
    chat.receive({'k'});
    // The current time differs from run to run, so its length is checked instead: a date of 10
    // characters, a space and a time of 8 make 19.
    EXPECT_EQ(window.messages.back()[2].size(), 19);
}

TEST(Chat, WithoutAWindowTheHistoryAndFeedStillTakeTheMessageAndTheRecipientsWait)
{
    auto state = std::make_shared<FakeChatState>();
    auto net = std::make_shared<qm::testing::RecordingNetSender>();
    FakeChatView window;
    bool shown = false;
    Chat chat(state, net);
    // Captures `shown` by reference, so flipping the flag changes the next answer without another
    // set_view.
    chat.set_view([&]() -> ChatView* { return shown ? &window : nullptr; });
    chat.receive({'k'});
    chat.show_sources({"10.0.0.7"});
    // One command after two calls: the message goes to the browsers, while showing the sources
    // posts nothing.
    EXPECT_EQ(net->take().size(), 1U);
    EXPECT_EQ(state->appended, std::vector<std::string>{"hello"});

    // A window that turns up is not filled by itself. Both lists are still empty here, and the
    // recipients come with the next show_sources.
    shown = true;
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.recipients.empty());
    chat.show_sources({"10.0.0.7", "Local"});
    // Two sources go in and three recipients come out, because the chat puts "Everyone" in front.
    EXPECT_EQ(window.recipients, (std::vector<std::string>{"Everyone", "10.0.0.7", "Local"}));
}

TEST(ChatRoute, RecipientTexts)
{
    struct Case
    {
        std::string recipient;
        std::optional<ChatRoute> route; // none: not an address
    };
    const std::vector<Case> cases = {
        {"", ChatRoute{true, {}}},
        {"Everyone", ChatRoute{true, {}}},
        {"Local", ChatRoute{false, "127.0.0.1"}},
        {"127.0.0.2", ChatRoute{false, "127.0.0.1"}},
        {"10.1.2.3", ChatRoute{false, "10.1.2.3"}},
        {"255.255.255.255", ChatRoute{false, "255.255.255.255"}},
        {"everyone", std::nullopt},
        {" 10.1.2.3", std::nullopt},
        {"hello", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"256.1.1.1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipient);
        const auto route = chat_route(c.recipient);
        // Must hold before the branches below, which read the value or the error; an ASSERT stops
        // the test when the two sides differ.
        ASSERT_EQ(route.has_value(), c.route.has_value());
        if (c.route) {
            EXPECT_EQ(*route, *c.route);
        } else {
            // The error quotes the recipient as it was given; the send table below expects the
            // same text in its rows and warnings.
            EXPECT_EQ(route.error(), "not an address: " + c.recipient);
        }
    }
}

// Picks the UDP sends out of everything posted, in order. A broadcast also posts a command for the
// browsers, which this leaves out.
std::vector<brv::SendUdp> udp_sends(const std::vector<NetCommand>& posted)
{
    return testing::posted_alternatives<brv::FeedGroupCommand, brv::SendUdp>(posted);
}

std::size_t web_chats(const std::vector<NetCommand>& posted)
{
    std::size_t n = 0;
    for (const NetCommand& command : posted) {
        // Null, and so 0, for a command of another service or another alternative.
        n += service_command_alternative<WebServerCommand, WebChat>(command) != nullptr ? 1 : 0;
    }
    return n;
}

// The window's send over the real chat state: where each recipient's message goes, what the history and
// the rebuilt rows then hold, and the WARN of a message not sent.
TEST(ChatSend, RecipientNameAndMessageTable)
{
    // The UTC text of the fixed clock that each case runs on, so a row's time can be compared
    // exactly.
    const std::string t = "2023-11-14 22:13:20"; // 1700000000
    // 16 characters, one of the three lengths (16, 24, 32) that a direct message accepts.
    const std::string key16 = "0123456789abcdef";
    struct Case
    {
        const char* what;
        std::optional<std::string> key;
        std::string recipient, name, message;
        // Compared as a list, so the order of the sends counts too.
        std::vector<std::pair<std::uint16_t, std::string>> sent; // port, host or group
        std::size_t to_browsers;
        // An empty list also demands that the history stays empty.
        std::vector<ChatRow> rows; // none: no rebuild
        std::string warning;       // "" for none
    };
    // A broadcast costs two datagrams on port 3650 and one copy for the browsers; a direct message
    // costs one datagram on port 7000 and no copy. A refused one sends nothing but leaves a
    // "System" row and a warning, and a blank message leaves no trace. The 10-character key stops
    // only the direct send.
    const std::vector<Case> cases = {
        {"empty recipient",
         std::nullopt,
         "",
         "Booth",
         "hi",
         {{3650, "239.0.0.1"}, {3650, "255.255.255.255"}},
         1,
         {{t, "Booth", "hi"}},
         ""},
        {"everyone",
         std::nullopt,
         "Everyone",
         "Booth",
         "hi",
         {{3650, "239.0.0.1"}, {3650, "255.255.255.255"}},
         1,
         {{t, "Booth", "hi"}},
         ""},
        {"local", key16, "Local", "Booth", "hi", {{7000, "127.0.0.1"}}, 0, {{t, "Booth → Local", "hi"}}, ""},
        {"the local source",
         key16,
         "127.0.0.2",
         "Booth",
         "hi",
         {{7000, "127.0.0.1"}},
         0,
         {{t, "Booth → 127.0.0.2", "hi"}},
         ""},
        {"an address, a blank name",
         key16,
         "10.0.0.8",
         "  ",
         "hi",
         {{7000, "10.0.0.8"}},
         0,
         {{t, "you → 10.0.0.8", "hi"}},
         ""},
        {"not an address",
         key16,
         "hello",
         "Booth",
         "hi",
         {},
         0,
         {{t, "System", "Not sent to hello: not an address: hello"}},
         "warning Chat to hello not sent: not an address: hello"},
        {"five parts",
         key16,
         "1.2.3.4.5",
         "Booth",
         "hi",
         {},
         0,
         {{t, "System", "Not sent to 1.2.3.4.5: not an address: 1.2.3.4.5"}},
         "warning Chat to 1.2.3.4.5 not sent: not an address: 1.2.3.4.5"},
        {"a 10-byte key, direct",
         std::string("0123456789"),
         "10.0.0.8",
         "Booth",
         "hi",
         {},
         0,
         {{t, "System",
           "Not sent to 10.0.0.8: the encryption key must be 16, 24 or 32 characters to message a server"}},
         "warning Chat to 10.0.0.8 not sent: the encryption key must be 16, 24 or 32 characters to message a "
         "server"},
        {"a 10-byte key, broadcast",
         std::string("0123456789"),
         "Everyone",
         "Booth",
         "hi",
         {{3650, "239.0.0.1"}, {3650, "255.255.255.255"}},
         1,
         {{t, "Booth", "hi"}},
         ""},
        {"a blank message", key16, "Everyone", "Booth", " \t ", {}, 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedChatState::Seams seams;
        // The state and the Chat each take a clock. Both are set to the same second, so the
        // expected time does not depend on which one stamps a row.
        seams.now = [] { return std::uint64_t(1700000000); };
        auto state = std::make_shared<SharedChatState>(seams);
        // Ciphers are built before the send. A case without a key passes none here and still
        // broadcasts.
        state->build_chat_ciphers(c.key);
        auto net = std::make_shared<qm::testing::RecordingNetSender>();
        FakeChatView window;
        // A row that was there before the send: a rebuild has to replace it, not add to it.
        window.rows = {{"", "", "Welcome"}};
        Chat chat(state, net, [] { return std::uint64_t(1700000000); });
        chat.set_view([&window] { return &window; });
        // Captures two loggers, so a stray line on either one breaks the exact comparison below.
        LogCapture log({log::logger(), log::logger("chat")});
        chat.send(c.recipient, c.name, c.message);

        const auto posted = net->posted();
        std::vector<std::pair<std::uint16_t, std::string>> sent;
        for (const auto& send : udp_sends(posted)) {
            // A multicast send is listed by its group and another by its host, which lets one text
            // column cover both.
            sent.emplace_back(send.port, send.group.value_or(send.host));
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(web_chats(posted), c.to_browsers);
        if (c.rows.empty()) {
            EXPECT_EQ(window.rebuilds, 0);
            EXPECT_TRUE(state->history().empty());
        } else {
            EXPECT_EQ(window.rebuilds, 1);
            EXPECT_EQ(window.rows, c.rows); // the welcome row is gone
        }
        const auto lines = log.lines();
        if (c.warning.empty()) {
            // The streamed front() is evaluated only when the check fails, that is, when there is
            // a line to show.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.warning});
        }
    }
}

// Opens what was sent with ciphers built from the same key, so the plaintext itself is compared.
TEST(ChatSend, TheDirectPlaintextIsTheNameAndMessageOrTheMessageAlone)
{
    const std::string key = "0123456789abcdef";
    // "Booth" gives "Booth: hi"; a blank or an empty name gives the bare "hi", with no colon left
    // in front.
    for (const auto& [name, expected] :
         {std::pair<std::string, std::string>{"Booth", "Booth: hi"}, {" \t", "hi"}, {"", "hi"}}) {
        SCOPED_TRACE(name);
        auto state = std::make_shared<SharedChatState>();
        state->build_chat_ciphers(key);
        auto net = std::make_shared<qm::testing::RecordingNetSender>();
        Chat chat(state, net);
        chat.send("10.0.0.8", name, "hi");
        const auto sends = udp_sends(net->posted());
        ASSERT_EQ(sends.size(), 1U);
        // Datagram: 0x05, the envelope, its data at the end: nonce, ciphertext, tag.
        const auto& payload = sends[0].payload;
        // Counts on a ciphertext as long as its plaintext: "Booth: hi" makes 9 bytes plus the
        // overhead.
        const std::size_t blob_size = expected.size() + kChatBlobOverhead;
        // Guards the subtraction from end() below: a shorter payload would put the start before
        // the buffer.
        ASSERT_GT(payload.size(), blob_size);
        const std::vector<std::uint8_t> blob(payload.end() - std::ptrdiff_t(blob_size), payload.end());
        std::array<std::uint8_t, kChatNonceSize> nonce{};
        std::copy_n(blob.begin(), kChatNonceSize, nonce.begin());
        // The nonce goes in as its own argument, so it is cut from the front and the ciphertext
        // with its tag remains.
        const auto text = build_message_ciphers(key).server->open(
            nonce, std::span<const std::uint8_t>(blob).subspan(kChatNonceSize));
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(std::string(text->begin(), text->end()), expected);
        // The direct message's nonce is not remembered; nothing went to the browsers.
        EXPECT_EQ(state->remembered_nonces(), 0U);
        EXPECT_EQ(web_chats(net->posted()), 0U);
    }
}

TEST(ChatSend, ANameEditIsStoredAsTyped)
{
    // Neither a state nor a sender is needed for a name edit.
    Chat chat(nullptr, nullptr);
    chat.name_edited("nobody keeps this"); // no store: nothing happens
    std::vector<std::string> stored;
    chat.set_name_store([&](const std::string& name) { stored.push_back(name); });
    chat.name_edited(" Booth ");
    chat.name_edited("");
    // Spaces are kept, an empty name is stored as well, and the edit made before there was a store
    // is not delivered later.
    EXPECT_EQ(stored, (std::vector<std::string>{" Booth ", ""}));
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
    // Nothing runs what is posted here; the test takes the command out and hands it to the routes
    // itself.
    auto ui = std::make_shared<qm::testing::RecordingAppSender>();
    program.ui_queue = ui;
    std::vector<std::function<void()>> stops;
    std::vector<std::function<void()>> set_ups;
    services::UiSideContext ui_side{program, objects, routes, stops, set_ups};
    // Provides the Chat object and registers the handlers, so the lookup and the raises must come
    // after it.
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
    // One command in all, however many listeners the feature added.
    ASSERT_EQ(posted.size(), 1U);
    const auto* command = std::get_if<app_command::FeatureCommand>(&posted[0]);
    ASSERT_NE(command, nullptr);
    // Checked before the static_cast below, which is valid only when the command really has this
    // type.
    ASSERT_EQ(command->type, std::type_index(typeid(ChatReceived)));
    EXPECT_EQ(*static_cast<const ChatReceived*>(command->command.get()), ChatReceived{datagram});
    EXPECT_EQ(QueuePolicy<AppCommand>::admission(posted[0]), QueueAdmission::droppable);
    EXPECT_TRUE(routes.commands.raise(command->type, command->command.get()));

    const std::vector<std::string> sources{"10.0.0.7", "Local"};
    routes.events.raise(services::ui_event::SourceListShown{sources});
    EXPECT_EQ(window.recipients, (std::vector<std::string>{"Everyone", "10.0.0.7", "Local"}));
}

// The feature's chat runs over the one chat state it is given: a datagram that decrypts there reaches
// the window, and the restart's ciphers are that state's.
TEST(WebFeatureChat, TheChatRunsOverTheGivenState)
{
    auto state = std::make_shared<SharedChatState>();
    // The same object is passed twice, so whatever one user of it changes, the other sees.
    const auto feature = make_web_feature(state, nullptr, state);
    services::ProvidedObjects objects;
    services::UiRoutes routes;
    services::FeatureContext program;
    std::vector<std::function<void()>> stops;
    std::vector<std::function<void()>> set_ups;
    services::UiSideContext ui_side{program, objects, routes, stops, set_ups};
    feature->start_ui(ui_side);
    FakeChatView window;
    objects.find<Chat>()->set_view([&window] { return &window; });

    // A second state writes the datagram. This test gives neither of them a key, so what one sends
    // by default the other must be able to open.
    SharedChatState peer;
    qm::testing::RecordingNetSender net;
    const auto blob = peer.send(net, "desk", "over the feature");
    ASSERT_TRUE(blob);
    EXPECT_TRUE(routes.commands.raise(ChatReceived{*blob}));
    // Checked straight after the raise: the handler runs inside it and no queue lies between.
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0][1], "over the feature");
    EXPECT_EQ(state->history().size(), 1U);
}

} // namespace
} // namespace qm::web
