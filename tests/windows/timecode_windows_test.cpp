// The Timecode B window and the timecode overlay among every window: what the display refresh writes into
// them, what a tile's click asks of the program, and how the overlay answers the mouse and its opener.
#include "windows/timecode/timecode_windows.hpp"

#include "controller/display_refresh.hpp"
#include "windows/windows_test_support.hpp"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

class TimecodeWindowsTest : public WindowsTest
{
  protected:
    void create_with_views()
    {
        WindowsDeps d = deps();
        // The refresh's frames reach the windows the modules subscribed, as the program's do.
        d.views = std::shared_ptr<ui::DisplayViews>(std::shared_ptr<void>(), &directory_.views());
        create(std::move(d));
        windows_->stop(); // the tests tick the refresh themselves
        controller::DisplayRefreshContext context;
        context.windows = &directory_;
        context.live = live_;
        refresh_ = std::make_unique<controller::DisplayRefresh>(context);
    }

    // Timecode B on `deck` with `seconds` (none: no time), the live flag, at 25 frames a second.
    void publish(int deck, std::optional<double> seconds, bool live, int deck_count = 4)
    {
        feed::LiveConfiguration configuration = live_->configuration();
        configuration.frame_rate = 25.0;
        configuration.deck_count = static_cast<std::uint8_t>(deck_count);
        live_->publish_configuration(configuration);
        feed::LiveSnapshot now = live_->live();
        now.timecode_b_deck = static_cast<std::uint8_t>(deck);
        now.timecode_b_valid = seconds.has_value();
        now.timecode_b_seconds = seconds.value_or(0.0);
        now.live_flag = live;
        now.live_seconds = 61.0;
        live_->publish_live(now);
    }

    QObject* item(ProgramWindow& window, const char* name)
    {
        return window.window()->findChild<QObject*>(name);
    }

    // The items under `root` (by their visual parents, as a repeater's rows hang) with that name.
    static std::vector<QQuickItem*> items_named(QQuickItem* root, const QString& name)
    {
        std::vector<QQuickItem*> found;
        std::vector<QQuickItem*> pending{root};
        while (!pending.empty()) {
            QQuickItem* next = pending.back();
            pending.pop_back();
            if (next->objectName() == name) {
                found.push_back(next);
            }
            const QList<QQuickItem*> children = next->childItems();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return found;
    }

    std::unique_ptr<controller::DisplayRefresh> refresh_;
};

// The refresh writes the Timecode B time, deck, deck count and live mark into the window the program
// made, each only when it changed and only while the window is shown; the readout's colour follows.
TEST_F(TimecodeWindowsTest, RefreshWritesTimecodeBIntoItsWindowOnlyWhenShownAndChanged)
{
    create_with_views();
    ProgramWindow& window = *set().find("timecode B");
    controller::TimecodeBView* view = directory_.timecode_b_window();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->timecode_b_text(), "--:--:--:--");
    EXPECT_EQ(view->timecode_b_deck(), 0);
    EXPECT_EQ(view->timecode_b_deck_count(), 4);
    EXPECT_FALSE(view->timecode_b_live());

    QSignalSpy texts(window.window(), SIGNAL(timecode_textChanged()));
    QSignalSpy decks(window.window(), SIGNAL(selected_deckChanged()));
    QSignalSpy counts(window.window(), SIGNAL(deck_countChanged()));
    QSignalSpy lives(window.window(), SIGNAL(timecode_liveChanged()));
    const auto writes = [&] { return texts.count() + decks.count() + counts.count() + lives.count(); };

    // Hidden: nothing is written.
    publish(2, 3725.2, true, 6);
    refresh_->tick();
    EXPECT_EQ(writes(), 0);

    windows_->open("timecode B");
    ASSERT_TRUE(window.is_visible());
    EXPECT_EQ(window.size(), QSize(640, 260));
    EXPECT_FALSE(window.window()->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.window()->title(), "Timecode B");
    refresh_->tick();
    EXPECT_EQ(view->timecode_b_text(), "01:02:05:05");
    EXPECT_EQ(view->timecode_b_deck(), 2);
    EXPECT_EQ(view->timecode_b_deck_count(), 6);
    EXPECT_TRUE(view->timecode_b_live());
    EXPECT_EQ(writes(), 4);
    QObject* readout = item(window, "readout_text");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->property("text").toString(), "01:02:05:05");
    EXPECT_EQ(readout->property("color").value<QColor>(), QColor("#8cd28c"));

    // Unchanged ticks write nothing.
    refresh_->tick();
    refresh_->tick();
    EXPECT_EQ(writes(), 4);

    // Time without the live flag: grey; no time: the dashes in grey.
    publish(2, 3725.2, false, 6);
    refresh_->tick();
    EXPECT_EQ(readout->property("color").value<QColor>(), QColor("#c8c8c8"));
    EXPECT_EQ(writes(), 5);
    publish(2, std::nullopt, true, 6);
    refresh_->tick();
    EXPECT_EQ(readout->property("text").toString(), "--:--:--:--");
    EXPECT_EQ(readout->property("color").value<QColor>(), QColor("#c8c8c8"));

    // Hidden again: the window keeps its last values.
    window.hide();
    const int before = writes();
    publish(3, 10.0, true, 4);
    refresh_->tick();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(view->timecode_b_deck(), 2);
}

// A tile's click asks the program for that deck (mediator key 4) and changes nothing in the window; the
// program's answer reaches the highlight at the next refresh.
TEST_F(TimecodeWindowsTest, ATileClickAsksTheProgramAndTheRefreshMovesTheHighlight)
{
    create_with_views();
    ProgramWindow& window = *set().find("timecode B");
    windows_->open("timecode B");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    publish(0, std::nullopt, false, 4);
    refresh_->tick();
    (void)effects();

    // Four decks at 640 x 260: the row of five tiles starts at x 120; "Deck 2" is the third.
    const QPoint deck_2(120 + 2 * 82 + 36, 260 - 84 + 36);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, deck_2);
    QTest::mouseClick(window.window(), Qt::LeftButton, {}, deck_2);
    EXPECT_EQ(effects(), (std::vector<std::string>{"mediator Numeric(4,0,2)", "mediator Numeric(4,0,2)"}));
    EXPECT_EQ(window.root_property("selected_deck").toInt(), 0);

    publish(2, 5.0, false, 4);
    refresh_->tick();
    EXPECT_EQ(window.root_property("selected_deck").toInt(), 2);
    const std::vector<QQuickItem*> tiles = items_named(window.window()->contentItem(), "TimecodeBPartA");
    ASSERT_EQ(tiles.size(), 4);
    int highlighted = 0;
    for (QQuickItem* tile : tiles) {
        if (tile->property("accent").value<QColor>() == QColor("#3c82dc")) {
            ++highlighted;
            EXPECT_EQ(tile->property("label").toString(), "2");
        }
    }
    EXPECT_EQ(highlighted, 1);
}

// The overlay: frameless, on top, transparent with an alpha channel; its digits follow the live timecode
// and the On Air flag; a left press drags except in its 8 px band; a right press alone does nothing and
// its release hides it; a shown overlay is only raised; after a hide it comes back at 700 x 200, or its
// digits' minimum where that is larger.
TEST_F(TimecodeWindowsTest, TheOverlayFollowsTheLiveTimecodeAndAnswersTheMouse)
{
    create_with_views();
    ProgramWindow& overlay = *set().find("timecode overlay");
    ASSERT_EQ(directory_.timecode_overlay_window()->is_visible(), false);
    windows_->open("timecode overlay");
    ASSERT_TRUE(overlay.is_visible());
    QQuickWindow* quick = overlay.window();
    EXPECT_TRUE(quick->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(quick->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(quick->color().alpha(), 0);
    EXPECT_EQ(quick->requestedFormat().alphaBufferSize(), 8);
    const QSize minimum = quick->minimumSize();
    EXPECT_GT(minimum.width(), 16);
    EXPECT_EQ(overlay.size(), QSize(700, 200).expandedTo(minimum));

    QObject* digits = item(overlay, "digits");
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->property("color").value<QColor>(), QColor("#ffffff"));
    publish(0, std::nullopt, true);
    refresh_->tick();
    EXPECT_EQ(digits->property("text").toString(), "00:01:01:00");
    EXPECT_EQ(digits->property("color").value<QColor>(), QColor("#8cd28c"));
    publish(0, std::nullopt, false);
    refresh_->tick();
    EXPECT_EQ(digits->property("color").value<QColor>(), QColor("#ffffff"));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(quick));
    QSignalSpy drags(quick, SIGNAL(start_window_drag()));
    const struct
    {
        QPoint at;
        int drags;
    } presses[] = {{{4, 100}, 0},
                   {{100, 4}, 0},
                   {{overlay.size().width() - 4, 100}, 0},
                   {{9, 9}, 1},
                   {{overlay.size().width() / 2, 100}, 1}};
    int expected = 0;
    for (const auto& press : presses) {
        QTest::mousePress(quick, Qt::LeftButton, {}, press.at);
        QTest::mouseRelease(quick, Qt::LeftButton, {}, press.at);
        expected += press.drags;
        EXPECT_EQ(drags.count(), expected) << press.at.x() << "," << press.at.y();
    }
    EXPECT_TRUE(overlay.is_visible());

    // Opened while shown: raised, neither moved nor resized.
    overlay.resize(minimum.width() + 40, minimum.height() + 30);
    windows_->open("timecode overlay");
    EXPECT_EQ(overlay.size(), QSize(minimum.width() + 40, minimum.height() + 30));

    const QPoint middle(overlay.size().width() / 2, overlay.size().height() / 2);
    QTest::mousePress(quick, Qt::RightButton, {}, middle);
    EXPECT_TRUE(overlay.is_visible());
    QTest::mouseRelease(quick, Qt::RightButton, {}, middle);
    EXPECT_FALSE(overlay.is_visible());
    EXPECT_EQ(drags.count(), expected);

    windows_->open("timecode overlay");
    EXPECT_EQ(overlay.size(), QSize(700, 200).expandedTo(minimum));
}

// Under a real window manager (openbox on the test's own X server): the overlay is above other windows
// with no frame; a left drag moves it by the pointer's travel; a right click hides it. Then a click on
// Timecode B's "Deck 2" tile asks for deck 2, and the refresh after the program's answer moves the
// highlight there.
TEST_F(TimecodeWindowsTest, TimecodeWindowsUnderAWindowManager)
{
    if (qEnvironmentVariable("QM_WINDOW_MANAGER") != "openbox") {
        GTEST_SKIP() << "needs openbox on a private X server (the openbox ctest entry)";
    }
    auto wm = start_openbox();
    ASSERT_TRUE(wm);

    create_with_views();
    ProgramWindow& overlay = *set().find("timecode overlay");
    overlay.window()->setPosition(100, 100);
    windows_->open("timecode overlay");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.window()));
    const std::string id = std::to_string(overlay.window()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_ABOVE"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_NE(tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0"), std::string::npos)
        << tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});

    // A press beside the digits' middle, a travel of (120, 70) in two steps, a release.
    QTest::qWait(200);
    const QPoint before = overlay.window()->position();
    const QPoint travel(120, 70);
    const auto text = [](int v) { return std::to_string(v); };
    act({"xdotool",
         "mousemove",
         "--window",
         id,
         "40",
         "40",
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
        [&] { return (overlay.window()->position() - before - travel).manhattanLength() <= 4; }, 5000))
        << "moved from (" << before.x() << ", " << before.y() << ") to (" << overlay.window()->position().x()
        << ", " << overlay.window()->position().y() << ")";

    act({"xdotool", "mousemove", "--window", id, "40", "40", "click", "3"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.is_visible(); }, 5000));

    // Timecode B: four decks, Off chosen; "Deck 2" is the third tile of the row.
    ProgramWindow& timecode_b = *set().find("timecode B");
    timecode_b.window()->setPosition(200, 200);
    windows_->open("timecode B");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timecode_b.window()));
    publish(0, std::nullopt, false, 4);
    refresh_->tick();
    (void)effects();
    QTest::qWait(200);
    const std::string b_id = std::to_string(timecode_b.window()->winId());
    const QSize size = timecode_b.size();
    const int left = 12 + ((size.width() - 24) - 400) / 2;
    act({"xdotool", "mousemove", "--window", b_id, text(left + 2 * 82 + 36), text(size.height() - 84 + 36),
         "click", "1"});
    std::vector<std::string> seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto more = effects();
            seen.insert(seen.end(), more.begin(), more.end());
            return !seen.empty();
        },
        5000));
    EXPECT_EQ(seen, std::vector<std::string>{"mediator Numeric(4,0,2)"});
    EXPECT_EQ(timecode_b.root_property("selected_deck").toInt(), 0);
    publish(2, 1.0, false, 4);
    refresh_->tick();
    const std::vector<QQuickItem*> tiles = items_named(timecode_b.window()->contentItem(), "TimecodeBPartA");
    int highlighted = 0;
    for (QQuickItem* tile : tiles) {
        if (tile->property("accent").value<QColor>() == QColor("#3c82dc")) {
            ++highlighted;
            EXPECT_EQ(tile->property("label").toString(), "2");
        }
    }
    EXPECT_EQ(highlighted, 1);
    wm->stop();
}

} // namespace
} // namespace qm::windows
