// The pop-out deck windows among every window: their own bridge copies, the pop-out's size and view,
// the edge codes of their resizes, their forwarders once the main window is gone, and a deck window
// under a real window manager.
#include "windows/deck/deck_windows.hpp"

#include "windows/windows_test_support.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

TEST_F(WindowsTest, DeckWindowPanelFollowsItsOwnBridgeCopy)
{
    create();
    DeckWindow& deck = *set().decks[2];
    deck.resize(800, 160); // the panel from 500 px on
    QObject* panel = deck.host().find(QStringLiteral("deck_panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("deck_number").toInt(), 3);
    deck.app_bridge().deck(2)->set_title(QStringLiteral("Own copy"));
    set().main->app_bridge().deck(2)->set_title(QStringLiteral("Main copy"));
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Own copy"));
    EXPECT_EQ(panel->property("time_text").toString(), QStringLiteral("00:00:00:00"));
    // Every window uses the dark scheme, the deck windows too.
    EXPECT_TRUE(deck.host().style_palette().dark());
    EXPECT_TRUE(set().find("chat")->host().style_palette().dark());
}

// The pop-out: the deck's view at its preferred size inside the 8 px margins, narrow (the readout)
// below 500 px and the panel from 500 on, each taking the deck's values at once; a second pop-out
// raises the shown window and keeps its size.
TEST_F(WindowsTest, PopOutOpensAtTheViewsPreferredSizeAndSwitchesViewAt500)
{
    create();
    DeckWindow& deck = *set().decks[0];
    set().main->app_bridge().deck(0)->set_title(QStringLiteral("Night Drive"));
    set().main->deck_actions().pop_out_deck(1);
    ASSERT_TRUE(deck.is_visible());
    QObject* root = deck.window();
    const QSize preferred(qRound(root->property("preferred_view_width").toDouble()),
                          qRound(root->property("preferred_view_height").toDouble()));
    ASSERT_GT(preferred.width(), 0);
    // Never below the window's 300 x 150 minimum.
    EXPECT_EQ(deck.size(), (preferred + QSize(16, 16)).expandedTo(QSize(300, 150)));
    deck.resize(640, 200);
    set().main->deck_actions().pop_out_deck(1);
    EXPECT_EQ(deck.size(), QSize(640, 200));

    struct Case
    {
        int width;
        const char* shown;
        const char* hidden;
    };
    for (const Case& c : {Case{499, "track_readout", "deck_panel"}, Case{500, "deck_panel", "track_readout"},
                          Case{499, "track_readout", "deck_panel"}}) {
        SCOPED_TRACE(c.width);
        deck.resize(c.width, 220);
        QObject* view = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (view = deck.host().find(QString::fromLatin1(c.shown))) != nullptr; }, 2000));
        EXPECT_EQ(deck.host().find(QString::fromLatin1(c.hidden)), nullptr);
        EXPECT_EQ(view->property("title").toString(), QStringLiteral("Night Drive"));
    }
}

TEST(DeckWindowResize, EdgeCodes)
{
    const std::pair<int, std::optional<Qt::Edges>> cases[] = {
        {0, Qt::LeftEdge},
        {1, Qt::RightEdge},
        {2, Qt::TopEdge},
        {3, Qt::BottomEdge},
        {4, Qt::TopEdge | Qt::LeftEdge},
        {5, Qt::TopEdge | Qt::RightEdge},
        {6, Qt::BottomEdge | Qt::LeftEdge},
        {7, Qt::BottomEdge | Qt::RightEdge},
        {8, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [code, edges] : cases) {
        EXPECT_EQ(deck_window_resize_edges(code), edges) << code;
    }
}

TEST_F(WindowsTest, ForwardersDoNothingOnceTheMainWindowIsGone)
{
    create();
    deck_actions(*set().decks[1]).reload_deck(2);
    ASSERT_EQ(effects(), std::vector<std::string>{"controller ReloadDeck(2)"});
    set().main.reset();
    for (auto& deck : set().decks) {
        ui::DeckPanelActions& actions = deck_actions(*deck);
        actions.reload_deck(2);
        actions.send_mediator_number(0, 1);
        actions.pop_out_deck(2);
        actions.open_deck_in_cue_editor(2);
    }
    EXPECT_EQ(effects(), std::vector<std::string>{});
    EXPECT_FALSE(set().decks[1]->is_visible());
    // The deck window's own actions still work.
    deck_actions(*set().decks[0]).zoom_deck(1, 1);
    EXPECT_EQ(effects(), std::vector<std::string>{"deck 0 waves zoom_in(0)"});
}

// A pop-out deck window under a real window manager (openbox, started here on the test's own X
// server): frameless and above other windows; a drag on its background moves it by the pointer's
// travel, and a right click hides it. Runs only where the ctest entry asks for a window manager.
TEST_F(WindowsTest, DeckWindowUnderAWindowManagerMovesAndHides)
{
    if (qEnvironmentVariable("QM_WINDOW_MANAGER") != "openbox") {
        GTEST_SKIP() << "needs openbox on a private X server (the openbox ctest entry)";
    }
    auto wm = start_openbox();
    ASSERT_TRUE(wm);

    create();
    DeckWindow& deck = *set().decks[0];
    deck.resize(400, 220);
    deck.window()->setPosition(200, 200);
    deck.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deck.window()));
    const std::string id = std::to_string(deck.window()->winId());
    EXPECT_TRUE(deck.window()->flags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_ABOVE"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_NE(tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0"), std::string::npos)
        << tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});

    // A press on the background (inside the content box, beside the readout's texts), a travel of
    // (120, 70), a release.
    QTest::qWait(200);
    const QPoint before = deck.window()->position();
    const QPoint travel(120, 70);
    const auto text = [](int v) { return std::to_string(v); };
    act({"xdotool",
         "mousemove",
         "--window",
         id,
         "12",
         "100",
         "mousedown",
         "1",
         "sleep",
         "0.3",
         "mousemove_relative",
         "--",
         text(travel.x() / 2),
         text(travel.y() / 2),
         "sleep",
         "0.2",
         "mousemove_relative",
         "--",
         text(travel.x() / 2),
         text(travel.y() / 2),
         "sleep",
         "0.3",
         "mouseup",
         "1"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (deck.window()->position() - before - travel).manhattanLength() <= 4; }, 5000))
        << "moved from (" << before.x() << ", " << before.y() << ") to (" << deck.window()->position().x()
        << ", " << deck.window()->position().y() << ")";

    // A right click on the background hides it.
    act({"xdotool", "mousemove", "--window", id, "12", "100", "click", "3"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !deck.is_visible(); }, 5000));
    wm->stop();
}

} // namespace
} // namespace qm::windows
