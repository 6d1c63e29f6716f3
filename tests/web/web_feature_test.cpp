// The web viewer's feature: its restart step's posts and chat ciphers, its network service and feed
// listener under the web server's name; the chat poster and the viewer mode message.
#include "web/web_feature.hpp"

#include "services/feature_testing.hpp"
#include "support/log_capture.hpp"
#include "web/viewer_mode.hpp"
#include "web/web_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::web {
namespace {

using test::admission_of;
using test::FeatureRig;
using test::posted_to;

// Drives the web feature through a FeatureRig, which supplies the running flag and collects what
// is posted, and compares the results with expected values. On one path, settings and the running
// flag go into the restart step, and web server commands, a chat cipher build and a log line come
// out. On the other, feed events reach the listener and become feed commands only while the flag
// is set. RecordingCiphers and web_posts turn the outcome into plain values, so the tables can
// check content, order and queue admission together.
class RecordingCiphers final : public ChatCiphers
{
  public:
    void build_chat_ciphers(const std::optional<std::string>& key) override
    {
        // An empty string arriving here would be recorded as "ciphers " with nothing after it. The
        // "ciphers none" expected for an empty key therefore proves that the restart step has
        // already turned it into no key.
        built.push_back(key ? "ciphers " + *key : "ciphers none");
    }
    std::vector<std::string> built;
};

// Pairs a command with its queue admission, so a single comparison fails when either the command
// or the way it is queued changes.
struct Posted
{
    WebServerCommand command;
    QueueAdmission admission;
    bool operator==(const Posted&) const = default;
};

// Unwraps the posted commands in their order. One that is not a WebServerCommand for kService
// fails the test here and is left out, so the null pointer is not dereferenced and the remaining
// commands are still compared.
std::vector<Posted> web_posts(const std::vector<NetCommand>& posted)
{
    std::vector<Posted> out;
    for (const auto& command : posted) {
        const auto* typed = posted_to<WebServerCommand>(command, kService);
        EXPECT_NE(typed, nullptr);
        if (typed != nullptr) {
            out.push_back({*typed, admission_of(command)});
        }
    }
    return out;
}

TEST(WebFeature, RestartPostsAndCiphers)
{
    struct Case
    {
        const char* what;
        bool running;
        bool enabled;
        std::uint16_t port;
        std::uint8_t mode;
        std::optional<std::string> key;
        std::vector<Posted> posted;
        std::string ciphers;
    };
    constexpr auto always = QueueAdmission::always;
    constexpr auto essential = QueueAdmission::essential;
    // The rows pin three independent rules: a stop goes out when the server was running, a start
    // when the settings enable it, and the viewer mode in every row. Stop must come before start,
    // as in the 9000 row, which posts stop, start on 9000, then mode 0.
    const std::vector<Case> cases{
        {"off and stays off",
         false,
         false,
         8080,
         0,
         std::nullopt,
         {{SetWebViewerMode{0}, essential}},
         "ciphers none"},
        {"running, now off",
         true,
         false,
         8080,
         1,
         std::string("k"),
         {{StopWebServer{}, always}, {SetWebViewerMode{1}, essential}},
         "ciphers k"},
        {"off, now on",
         false,
         true,
         8443,
         1,
         std::string("0123456789abcdef"),
         {{StartWebServer{8443}, essential}, {SetWebViewerMode{1}, essential}},
         "ciphers 0123456789abcdef"},
        {"running and on: restarted",
         true,
         true,
         9000,
         0,
         std::nullopt,
         {{StopWebServer{}, always}, {StartWebServer{9000}, essential}, {SetWebViewerMode{0}, essential}},
         "ciphers none"},
        // Start-up reads an empty key from settings.json as it is; Apply may store one too (its window
        // gone). Both restart through this step: no cipher.
        {"an empty key is none",
         false,
         false,
         8080,
         0,
         std::string(""),
         {{SetWebViewerMode{0}, essential}},
         "ciphers none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ciphers = std::make_shared<RecordingCiphers>();
        const auto feature = make_web_feature(ciphers, nullptr);
        FeatureRig rig(kService);
        // This is the server's state before the restart; the step compares nothing else to decide
        // on a stop, since the settings only say what is wanted next.
        rig.flag->set_running(c.running);
        Settings s;
        s.webserver_enabled = c.enabled;
        s.webserver_port = c.port;
        s.webviewer_mode = c.mode;
        s.sklane_mode = 1; // the sharing settings are not this step's
        s.sklane_role = 1;
        s.encryption_key = c.key;
        // The capture has to exist before the restart runs, or the start line would be logged
        // unseen.
        test::LogCapture log({log::logger()});
        EXPECT_EQ(web_posts(rig.restart(*feature, s)), c.posted);
        // One build per restart is expected even when the server stays off, so a changed key takes
        // effect without the server being enabled.
        EXPECT_EQ(ciphers->built, std::vector<std::string>{c.ciphers});
        // The line depends on the enabled setting alone: "running, now off" expects 0 lines and
        // "running and on" expects 1, with port 9000 in it.
        EXPECT_EQ(log.count(fmt::format("info Started web server on port {}", c.port)), c.enabled ? 1U : 0U);
    }
}

TEST(WebFeature, StartUpAndApplyReadAnEmptyKeyAlike)
{
    // Start-up's first restart and every Apply run the same step: the key as settings.json holds it
    // (start-up) and as the form stored it (Apply: none for an empty field, or "" with the window gone).
    auto ciphers = std::make_shared<RecordingCiphers>();
    // One feature serves all three restarts, so the recorder collects three entries and shows that
    // no key carries over from an earlier pass.
    const auto feature = make_web_feature(ciphers, nullptr);
    FeatureRig rig(kService);
    for (const auto& key :
         {std::optional<std::string>(""), std::optional<std::string>(), std::optional<std::string>("")}) {
        Settings s;
        s.encryption_key = key;
        (void)rig.restart(*feature, s);
    }
    EXPECT_EQ(ciphers->built, (std::vector<std::string>{"ciphers none", "ciphers none", "ciphers none"}));

    // Without ciphers the step still posts.
    FeatureRig bare(kService);
    // The single post is the viewer mode. With default settings there is no start, and the fresh
    // rig is not running, so there is no stop either.
    EXPECT_EQ(bare.restart(*make_web_feature(nullptr, nullptr), Settings{}).size(), 1U);
}

TEST(WebFeature, NetServiceAndListenerUseTheWebServersName)
{
    const auto feature = make_web_feature(nullptr, nullptr);
    net::NetServiceList list;
    feature->add_net_services(net::NetWorld{}, list);
    // An assertion rather than an expectation, because the next line indexes the first element.
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), kService);
    // The running flag is looked up by the service's name, so a service registered under another
    // name would leave this null.
    EXPECT_NE(list.running(kService), nullptr);

    FeatureRig rig(kService);
    const auto listeners = rig.listeners(*feature);
    ASSERT_EQ(listeners.size(), 1U);
    listeners[0]->on_live_timecode({1, 2, 3, 4, 25.0, false}); // not running: none
    listeners[0]->on_deck_timecode({1, 0, 0, 0, 5, 25.0, 0.2, 10.0, "T"});
    rig.flag->set_running(true);
    listeners[0]->on_live_timecode({1, 2, 3, 4, 25.0, false});
    // Frame 6 here against frame 5 in the event sent before the flag was set lets the check below
    // tell which of the two got through.
    listeners[0]->on_deck_timecode({1, 0, 0, 0, 6, 25.0, 0.24, 10.0, "T"});
    listeners[0]->on_live_track_texts({"Title", "Artist"}); // the sharing client's only
    // Two posts from five events: the first two came while the flag was off, and the last carries
    // track texts, which this listener does not forward.
    const auto posted = rig.network->take();
    ASSERT_EQ(posted.size(), 2U);
    const auto* timecode = posted_to<FeedCommand>(posted[0], kService);
    ASSERT_NE(timecode, nullptr);
    EXPECT_EQ(*timecode, FeedCommand(LiveTimecode{1, 2, 3, 4, 25.0}));
    const auto* deck = posted_to<FeedCommand>(posted[1], kService);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(std::get<DeckTimecode>(*deck).frames, 6);
    for (const auto& command : posted) {
        EXPECT_EQ(admission_of(command), QueueAdmission::droppable);
    }
}

TEST(WebChatPoster, PostsToTheWebServerAndDropsWhenTheNetworkHasEnded)
{
    testing::RecordingNetSender sender;
    EXPECT_TRUE(post_web_chat(sender, {9, 8}));
    const auto posted = sender.take();
    ASSERT_EQ(posted.size(), 1U);
    const auto* chat = service_command_alternative<WebServerCommand, WebChat>(posted[0]);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(*chat, (WebChat{{9, 8}}));
    EXPECT_EQ(std::get<net_command::ToService>(posted[0]).service, kService);
    EXPECT_EQ(admission_of(posted[0]), QueueAdmission::droppable);

    sender.close();
    EXPECT_FALSE(post_web_chat(sender, {1}));
    // The first message was removed by take() and the refused one is not recorded, so nothing is
    // left; the refusal shows only in the false result and the count.
    EXPECT_TRUE(sender.posted().empty());
    EXPECT_EQ(sender.refused_count(), 1U);
}

TEST(ViewerModeMessage, ModeEnvelope)
{
    const auto mode = build_mode_plaintext(1);
    // The builder can return nothing, so this must stop the test before the result is
    // dereferenced.
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->type, "mode");
    // A default track key, because the mode belongs to no track. The message is also complete in
    // one piece: total 1, with order counted from 0.
    EXPECT_EQ(mode->hash, feed::TrackKey{});
    EXPECT_EQ(mode->total, 1U);
    EXPECT_EQ(mode->order, 0U);
    EXPECT_EQ(mode->total_packets, 1U);
    EXPECT_EQ(mode->data, (std::vector<std::uint8_t>{0x81, 0xA4, 'm', 'o', 'd', 'e', 0x01}));
}

} // namespace
} // namespace qm::web
