// The controller joined to the window layer: callback routing, the UI poster and an empty window set.
#include "controller/program_handlers.hpp"

#include "controller_fakes.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/files.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qm::controller {
namespace {

TEST(ProgramHandlers, WindowCallbacksReachTheDeckHandlers)
{
    test::FakeWindows windows;
    qm::testing::RecordingAppSender controller;
    qm::testing::RecordingAppSender display;
    qm::testing::RecordingMediatorSender mediator;
    auto context = std::make_shared<DeckHandlerContext>();
    context->windows = &windows;
    context->live = std::make_shared<feed::LiveDeckState>();
    context->controller = &controller;
    context->display_refresh = &display;
    context->mediator = &mediator;
    ControllerWindowHandlers handlers(context);
    windows::WindowHandlers& base = handlers;

    qm::testing::RecordingNetSender net;
    context->net = &net;
    qm::test::TempDir dir;
    auto settings = std::make_shared<Settings>();
    context->settings = {std::make_shared<std::mutex>(), settings, dir.path() / "settings.json"};
    feed::DeckRouting routing;
    routing.decks[3] = {0x0A000001, 2};
    context->live->publish_routing(routing);

    base.reload_deck(2);
    base.toggle_deck_time_mode(5);
    base.select_timecode_b_deck(3);
    base.send_mediator_number(0, 4.0);
    base.choose_source_deck(1, 2);
    base.set_on_air(true);
    base.deck_transport_command("cue", 4, 0);
    base.stacked_layout_changed(true);
    EXPECT_EQ(controller.take(),
              (std::vector<AppCommand>{app_command::ReloadDeck{2}, app_command::SwapDecks{1, 2}}));
    EXPECT_EQ(display.take(), std::vector<AppCommand>{app_command::ToggleRemainingTime{5}});
    EXPECT_EQ(mediator.take(),
              (std::vector<MediatorMessage>{mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, 3.0},
                                            mediator_message::Numeric{0, 0, 4.0},
                                            mediator_message::Numeric{kMediatorKeyLive, 0, 1.0}}));
    const auto sent = net.take();
    ASSERT_EQ(sent.size(), 1U);
    const auto* send = test::feed_group_udp(sent[0]);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->host, "10.0.0.1");
    EXPECT_TRUE(settings->stacked_layout);
    EXPECT_NE(qm::test::read_text(context->settings.path).find("\"stacked_layout\": true"),
              std::string::npos);
}

TEST(ProgramHandlers, UiPosterRunsClosuresOnTheEventLoop)
{
    (void)qm::test::gui_app();
    int ran = 0;
    auto post = qt_ui_poster();
    ASSERT_TRUE(post([&] { ++ran; }));
    EXPECT_EQ(ran, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

TEST(ProgramHandlers, AnEmptyWindowSetGivesNoWindows)
{
    (void)qm::test::gui_app();
    windows::WindowSet set;
    WindowSetDirectory directory(set);
    EXPECT_EQ(directory.main_window(), nullptr);
    EXPECT_EQ(directory.monitor_window(), nullptr);
    EXPECT_EQ(directory.deck_window(0), nullptr);
    EXPECT_EQ(directory.deck_window(6), nullptr);
    EXPECT_EQ(directory.cue_window(), nullptr);
    EXPECT_EQ(directory.timecode_b_window(), nullptr);
    directory.request_main_redraw();
}

} // namespace
} // namespace qm::controller
