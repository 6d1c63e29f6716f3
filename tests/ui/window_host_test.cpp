// Window construction: per-window bridge copies, palettes, close-to-hide, popups, fonts and UI scale.
#include "ui/window_host.hpp"

#include "support/build_paths.hpp"
#include "support/ui_engine_suite.hpp"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace qm::ui {
namespace {

// The tests reach into this file by name: the root's shown_timecode, shown_title and background
// properties, its open_menu function, and the item found as "readout". Renaming one of them there
// fails here at run time, not at compile time.
const QUrl kProbeWindow = QUrl::fromLocalFile(
    QString::fromStdString((qm::test::source_dir() / "tests/ui/qml/ProbeWindow.qml").string()));

class WindowHostTest : public qm::test::UiEngineSuite
{
  protected:
    // A failed create is recorded as a test failure but gives null, since gtest's ASSERT macros
    // cannot be used in a function that returns a value. Callers therefore assert on the pointer
    // before they use it.
    std::unique_ptr<WindowHost> make_window(bool dark = true)
    {
        auto host = WindowHost::create(engine(), {kProbeWindow, dark});
        EXPECT_TRUE(host) << (host ? "" : host.error());
        return host ? std::move(host.value()) : nullptr;
    }
};

TEST_F(WindowHostTest, EachWindowHoldsItsOwnBridgeAndAWriteChangesOnlyItsWindow)
{
    auto main_window = make_window();
    auto monitor = make_window();
    ASSERT_TRUE(main_window && monitor);
    ASSERT_NE(&main_window->app_bridge(), &monitor->app_bridge());

    // The spy is attached before the writes, so a count of 0 shows that the other bridge did not
    // even signal a change, beyond its text reading the same.
    QSignalSpy monitor_spy(&monitor->app_bridge(), &AppBridge::timecode_text_changed);
    main_window->app_bridge().set_timecode_text("01:02:03:04");
    main_window->app_bridge().deck(1)->set_title("Track B");

    EXPECT_EQ(main_window->root_property("shown_timecode").toString(), "01:02:03:04");
    EXPECT_EQ(main_window->root_property("shown_title").toString(), "Track B");
    EXPECT_EQ(monitor->root_property("shown_timecode").toString(), "00:00:00:00");
    EXPECT_EQ(monitor->root_property("shown_title").toString(), "");
    EXPECT_EQ(monitor_spy.count(), 0);
}

TEST_F(WindowHostTest, EveryWindowButTheDeckWindowsIsDark)
{
    auto settings = make_window(true);
    auto deck_window = make_window(false);
    ASSERT_TRUE(settings && deck_window);
    EXPECT_TRUE(settings->style_palette().dark());
    EXPECT_EQ(settings->root_property("background").value<QColor>(), settings->style_palette().window());
    // Passing false does not mean light: the palette then follows the desktop, so the expectation
    // asks the same query and holds on dark and light desktops alike.
    EXPECT_EQ(deck_window->style_palette().dark(), StylePalette::desktop_prefers_dark());
}

TEST_F(WindowHostTest, ClosingHidesAfterTheCloseHandlerAndKeepsTheWindow)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    int saves = 0;
    window->close_requested.set([&] { ++saves; });
    window->show();
    ASSERT_TRUE(window->is_visible());
    // sendEvent delivers the close before it returns, so the handler's count and the visibility
    // can be checked straight after, with no event loop.
    QCloseEvent close;
    QCoreApplication::sendEvent(window->window(), &close);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(window->is_visible());
    EXPECT_NE(window->window(), nullptr);
    window->show();
    EXPECT_TRUE(window->is_visible());
    window->hide();
}

TEST_F(WindowHostTest, GlobalsStartAtTheirDefaults)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->ui_scale().scale(), 1.0);
    EXPECT_EQ(window->ui_scale().height(), 900.0);
    EXPECT_EQ(window->metrics().metric_a(), 8);
    EXPECT_EQ(window->metrics().metric_b(), 8);
    EXPECT_EQ(window->find("readout")->property("text").toString(), "00:00:00:00");
}

TEST_F(WindowHostTest, AFileThatIsNotAWindowOrDoesNotLoadIsAnError)
{
    auto missing = WindowHost::create(engine(), {QUrl::fromLocalFile("/nonexistent/Nothing.qml"), true});
    EXPECT_FALSE(missing);
    // A qmldir describes a module and is no QML component, so this is a different failure from the
    // missing path above.
    auto not_window =
        WindowHost::create(engine(), {QUrl(QStringLiteral("qrc:/qm/qml/Quillmarsh/Ui/qmldir")), true});
    EXPECT_FALSE(not_window);
}

// Arguments and result are QVariant because that is how the meta-object system exposes the
// parameters of an untyped QML function. If the call fails, `id` stays invalid and 0 is returned,
// so a real popup id has to be above 0.
int open_menu(WindowHost& window, double x, double y, int policy)
{
    QVariant id;
    QMetaObject::invokeMethod(window.window(), "open_menu", Q_RETURN_ARG(QVariant, id), Q_ARG(QVariant, x),
                              Q_ARG(QVariant, y), Q_ARG(QVariant, policy));
    return id.toInt();
}

// Sends the press straight to the window, so the window need not be shown. `at` is in window
// coordinates, and no release follows.
void press(QQuickWindow* window, QPointF at)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

TEST_F(WindowHostTest, PopupsOpenAtAPointAndCloseByIdOrByPolicy)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    PopupService& popups = window->popups();

    const int first = open_menu(*window, 20, 30, PopupService::CloseOnPressOutside);
    ASSERT_GT(first, 0);
    QQuickItem* item = popups.item(first);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->position(), QPointF(20, 30));
    EXPECT_EQ(item->property("popup_id").toInt(), first);

    // The menu is 100 x 60: at (390, 290) it would run past both edges, so x becomes 400 - 100 =
    // 300 and y becomes 300 - 60 = 240.
    const int clamped = open_menu(*window, 390, 290, PopupService::NoAutoClose);
    EXPECT_EQ(popups.item(clamped)->position(), QPointF(300, 240)) << "kept inside the 400 x 300 window";

    press(window->window(), {50, 50}); // inside the first popup
    EXPECT_TRUE(popups.is_open(first));
    // The first popup covers x 20 to 120 and y 30 to 90, and the second starts at (300, 240), so
    // this point misses both.
    press(window->window(), {250, 20}); // outside both
    EXPECT_FALSE(popups.is_open(first));
    EXPECT_TRUE(popups.is_open(clamped)) << "a popup without auto-close stays";

    const int escapable = open_menu(*window, 0, 0, PopupService::CloseOnEscape);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window->window(), &escape);
    EXPECT_FALSE(popups.is_open(escapable));
    EXPECT_TRUE(popups.is_open(clamped));

    // Created after the earlier popups have closed, so it counts this close alone; the second
    // close of the same id returns false and emits nothing.
    QSignalSpy closed(&popups, &PopupService::closed);
    EXPECT_TRUE(popups.close(clamped));
    EXPECT_FALSE(popups.close(clamped));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), clamped);
    EXPECT_EQ(popups.open_count(), 0);
    // The list is empty by now, so an id taken from the open popups would start over. A fresh one
    // keeps a stale id from closing a later popup.
    EXPECT_NE(open_menu(*window, 0, 0, 0), first) << "ids are not reused";
}

// Activation is asynchronous, so this runs the event loop for up to 5 seconds until the focus
// arrives. The window must already be shown.
void take_focus(WindowHost& window)
{
    window.window()->requestActivate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.window(); }, 5000));
}

TEST_F(WindowHostTest, PopupsThatAskForItCloseWhenAnotherWindowTakesTheFocus)
{
    auto main_window = make_window();
    auto other = make_window();
    ASSERT_TRUE(main_window && other);
    main_window->show();
    other->show();
    take_focus(*main_window);
    PopupService& popups = main_window->popups();

    struct Case
    {
        const char* name;
        int policy;
        bool closes;
    };
    // Policies are bit flags, and focus loss closes a popup only where CloseOnDeactivate is among
    // them.
    const Case cases[] = {
        {"press outside or focus loss", PopupService::CloseOnPressOutside | PopupService::CloseOnDeactivate,
         true},
        {"focus loss", PopupService::CloseOnDeactivate, true},
        {"press outside", PopupService::CloseOnPressOutside, false},
        {"press outside or escape", PopupService::CloseOnPressOutsideOrEscape, false},
        {"never", PopupService::NoAutoClose, false},
    };
    // Ids are kept in the order of `cases`, so index i pairs a popup with its expectation below.
    // All five are open together and meet the same focus change.
    std::vector<int> ids;
    for (const Case& c : cases) {
        ids.push_back(open_menu(*main_window, 10, 10, c.policy));
    }
    main_window->window()->requestActivate();
    QCoreApplication::processEvents();
    for (int id : ids) {
        EXPECT_TRUE(popups.is_open(id)) << "the window keeping the focus closes nothing";
    }

    take_focus(*other);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(popups.is_open(ids[i]), !cases[i].closes) << cases[i].name;
    }

    // The other window's own list closes when the focus comes back here.
    const int others =
        open_menu(*other, 10, 10, PopupService::CloseOnPressOutside | PopupService::CloseOnDeactivate);
    // Opened while the other window still has the focus, so the switch below is a gain for this
    // popup's window and a loss for the other's.
    const int reopened = open_menu(*main_window, 10, 10, PopupService::CloseOnDeactivate);
    take_focus(*main_window);
    EXPECT_FALSE(other->popups().is_open(others));
    EXPECT_TRUE(popups.is_open(reopened)) << "gaining the focus closes nothing";
    main_window->hide();
    other->hide();
}

TEST_F(WindowHostTest, TheUiFamilyNamesResolveToTheBundledFaces)
{
    const UiFontFamilies& fonts = engine().fonts();
    EXPECT_TRUE(fonts.seven_segment.contains("DSEG7"));
    EXPECT_TRUE(fonts.display.contains("DejaVu Sans"));
    // QFontInfo reports the font that matching really chose, while QFont::family() would just
    // repeat the requested name.
    for (const char* family : {kSevenSegmentFamily, kSevenSegmentLowerFamily}) {
        EXPECT_EQ(QFontInfo(QFont(family)).family(), fonts.seven_segment) << family;
    }
    EXPECT_EQ(QFontInfo(QFont(kDisplayFamily)).family(), fonts.display);
}

TEST(UiFonts, AFaceThatCannotBeRegisteredIsAnError)
{
    // Without the fixture there is no engine here, and Qt's font database needs a QGuiApplication
    // first.
    qm::test::gui_app();
    auto result = register_ui_fonts_from(QStringLiteral(":/qm/fonts/missing.ttf"), {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("missing.ttf"), std::string::npos);
}

TEST(UiScaleFormulas, MainAndSettingsWindowScales)
{
    struct Case
    {
        double width, height, main, settings;
    };
    // The main scale is the smaller of width / 1200 and height / 900, kept in 0.55 to 1.0; the
    // settings scale uses 700 and 600, kept in 0.7 to 1.2. For 600 x 900, main is min(0.5, 1.0)
    // raised to 0.55, and settings is min(0.857, 1.5) = 0.857.
    const Case cases[] = {
        {1200, 900, 1.0, 1.2},
        {2400, 1800, 1.0, 1.2},
        {600, 900, 0.55, 0.857142857142857},
        {900, 675, 0.75, 1.125},
        {700, 600, 0.583333333333333, 1.0},
        {2000, 600, 0.666666666666667, 1.0},
        {350, 300, 0.55, 0.7},
        {1400, 1200, 1.0, 1.2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(main_window_ui_scale(c.width, c.height), c.main, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(settings_window_ui_scale(c.width, c.height), c.settings, 1e-9)
            << c.width << "x" << c.height;
    }
    // The height alone would give 1.0, yet a NaN width yields the upper limit. Comparisons with
    // NaN are false, so reordering the min and max operands in the formula can change this result.
    EXPECT_EQ(settings_window_ui_scale(std::nan(""), 600), 1.2);
}

} // namespace
} // namespace qm::ui
