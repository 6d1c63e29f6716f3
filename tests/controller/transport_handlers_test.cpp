// The Control window backend's deck commands (datagram bytes, address, range and no-source cases) and
// the main window's On Air and layout switches (mediator post, settings.json save, a read-only file).
#include "controller/transport_handlers.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/files.hpp"
#include "windows/control/control_window.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm::controller {
namespace {

using test::LogCapture;

// The bytes of head, then the command's characters without a terminator, then tail. No length is
// worked out here, so head has to end with the MessagePack string marker that fits the command:
// 0xA6 for the six letters of hotcue, 0xA4 for play, 0xA3 for cue.
std::vector<std::uint8_t> datagram(std::initializer_list<std::uint8_t> head, std::string_view command,
                                   std::initializer_list<std::uint8_t> tail)
{
    std::vector<std::uint8_t> bytes(head);
    bytes.insert(bytes.end(), command.begin(), command.end());
    bytes.insert(bytes.end(), tail);
    return bytes;
}

class TransportHandlersTest : public ::testing::Test
{
  protected:
    // The members' own initialisers run before this body, so live exists when c takes it.
    // c.settings is left alone; the layout test fills it in itself.
    TransportHandlersTest()
    {
        c.live = live;
        c.mediator = &mediator;
    }

    // viewer_deck counts from 0, while deck_command counts from 1. The address is an IPv4 number
    // with its first part in the top byte, and 0 means no source. One entry of a copy is changed
    // and the whole is published, so earlier calls in a test stay in force.
    void route(std::size_t viewer_deck, std::uint32_t source, std::uint8_t source_deck)
    {
        feed::DeckRouting routing = live->routing();
        routing.decks[viewer_deck] = {source, source_deck};
        live->publish_routing(routing);
    }

    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    qm::testing::RecordingNetSender net;
    qm::testing::RecordingMediatorSender mediator;
    DeckHandlerContext c;
};

// The Control window's backend, as its module makes it: the live state and the network thread's queue.
class ControlWindowDeckCommands : public TransportHandlersTest
{
  protected:
    windows::ControlWindowBackend backend{live, &net};
};

TEST_F(ControlWindowDeckCommands, CommandsGoToTheDecksSourceAtPort7000)
{
    route(1, 0xC0A80114, 1); // viewer deck 2: 192.168.1.20, its deck 1
    route(0, 0x7F000002, 3); // viewer deck 1: "Local", its deck 3
    route(5, 0x0A000005, 2); // viewer deck 6: 10.0.0.5, its deck 2
    struct Case
    {
        const char* command;
        int deck;
        int value;
        std::string host;
        std::vector<std::uint8_t> payload;
        std::string log;
    };
    const Case cases[] = {
        {"hotcue", 2, 3, "192.168.1.20", datagram({0x04, 0x93, 0xA6}, "hotcue", {0x03, 0x01}),
         "info Sent command 'hotcue' to deck 2 at 192.168.1.20"},
        {"play", 1, 0, "127.0.0.1", datagram({0x04, 0x93, 0xA4}, "play", {0x00, 0x03}),
         "info Sent command 'play' to deck 1 at 127.0.0.1"},
        {"cue", 6, 300, "10.0.0.5", datagram({0x04, 0x93, 0xA3}, "cue", {0x2C, 0x02}),
         "info Sent command 'cue' to deck 6 at 10.0.0.5"},
        {"hotcue", 6, -1, "10.0.0.5", datagram({0x04, 0x93, 0xA6}, "hotcue", {0xCC, 0xFF, 0x02}),
         "info Sent command 'hotcue' to deck 6 at 10.0.0.5"},
    };
    for (const Case& k : cases) {
        LogCapture log;
        backend.deck_command(QString::fromUtf8(k.command), k.deck, k.value);
        const auto posted = net.take();
        // Stops the test before posted[0] is read from an empty list. take has to empty the queue,
        // or the count would grow with each round.
        ASSERT_EQ(posted.size(), 1U) << k.command << " " << k.value;
        const auto* send = test::feed_group_udp(posted[0]);
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->host, k.host);
        EXPECT_EQ(send->port, 7000);
        EXPECT_FALSE(send->group.has_value());
        EXPECT_EQ(send->payload, k.payload) << k.command << " " << k.value;
        EXPECT_EQ(log.text(), k.log + "\n");
    }
}

TEST_F(ControlWindowDeckCommands, NothingGoesOutWithoutADeckOrASource)
{
    route(1, 0xC0A80114, 1);
    route(2, 0, 3); // viewer deck 3 has no source
    // The neighbours of the range 1 to 6 and two values further out. They are dropped without a
    // log line, unlike a deck in range that has no source.
    for (int deck : {0, 7, -1, 100}) {
        LogCapture log;
        backend.deck_command("play", deck, 0);
        EXPECT_EQ(log.text(), "") << deck;
    }
    LogCapture log;
    backend.deck_command("hotcue", 3, 5);
    EXPECT_EQ(log.text(), "warning Not sending command 'hotcue' to deck 3: the deck has no source address\n");
    EXPECT_TRUE(net.posted().empty());
}

TEST_F(ControlWindowDeckCommands, ASendAfterTheNetworkThreadEndedIsAnError)
{
    // Without a source the command would end at the no-source warning and not reach the closed
    // queue.
    route(1, 0xC0A80114, 1);
    net.close();
    LogCapture log;
    backend.deck_command("cue", 2, 0);
    EXPECT_EQ(log.text(), "error Error sending command packet: the network thread has ended\n");
    windows::ControlWindowBackend without_network{live, nullptr};
    LogCapture second;
    without_network.deck_command("cue", 2, 0);
    EXPECT_EQ(second.text(), "error Error sending command packet: the network thread has ended\n");
}

TEST_F(TransportHandlersTest, OnAirPostsTheLiveFlag)
{
    on_live_toggled(c, true);
    on_live_toggled(c, false);
    EXPECT_EQ(mediator.take(), (std::vector<MediatorMessage>{mediator_message::Numeric{1, 0, 1.0},
                                                             mediator_message::Numeric{1, 0, 0.0}}));
    mediator.close();
    LogCapture log;
    on_live_toggled(c, true);
    EXPECT_EQ(log.text(), "error Error handling UI event: the mediator has shut down\n");
}

TEST_F(TransportHandlersTest, LayoutSwitchStoresAndSavesTheSetting)
{
    qm::test::TempDir dir;
    auto record = std::make_shared<Settings>();
    c.settings = {std::make_shared<std::mutex>(), record, dir.path() / "settings.json"};
    // A reference into c.settings, so it is emptied by the reset at the end of the test and must
    // not be used after it.
    const std::filesystem::path& path = c.settings.path;

    struct Step
    {
        bool stacked;
        bool read_only;
        std::string log;
    };
    // The read-only step comes last because chmod needs the file that the earlier saves wrote.
    const Step steps[] = {
        {true, false, ""},
        {false, false, ""},
        {true, true, "error Failed to save layout setting to " + path.string() + ": "},
    };
    for (const Step& step : steps) {
        if (step.read_only) {
            // The directory stays writable, so a save that renamed a new file over this one would
            // get past the mode and fail this step.
            ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        }
        const std::string before = qm::test::read_text(path);
        LogCapture log;
        on_layout_toggled(c, step.stacked);
        EXPECT_EQ(record->stacked_layout, step.stacked) << "the setting changes whatever the save does";
        if (step.read_only) {
            // Compares the beginning only; the text after the colon is not fixed here.
            EXPECT_EQ(log.text().rfind(step.log, 0), 0U) << log.text();
            EXPECT_EQ(qm::test::read_text(path), before);
        } else {
            EXPECT_EQ(log.text(), step.log);
            EXPECT_EQ(qm::test::read_text(path), serialize_settings(*record));
        }
    }

    // Without the settings record the switch does nothing.
    c.settings = {};
    LogCapture log;
    on_layout_toggled(c, false);
    EXPECT_EQ(log.text(), "");
}

} // namespace
} // namespace qm::controller
