// The Monitor among every window: its QML's root signals, its full-screen and maximised requests, its
// drag in logical pixels, and the window under a real window manager.
#include "windows/monitor/monitor_window.hpp"

#include "support/log_capture.hpp"
#include "windows/windows_test_support.hpp"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

// The Monitor's QML root signals reach the program's handlers through its callbacks: the zoom strip's
// step, the static mode, the drag, full screen and Escape, the right-press menu and its "Close".
TEST_F(WindowsTest, MonitorRootSignalsReachTheProgram)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    EXPECT_EQ(monitor.size(), QSize(1280, 720));
    QQuickWindow* root = monitor.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    handlers_->calls.clear();

    ASSERT_TRUE(QMetaObject::invokeMethod(root, "zoom", Q_ARG(double, -1.0)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "zoom", Q_ARG(double, 0.0)));
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "toggle_static_waveforms"));
    EXPECT_TRUE(monitor.static_waveforms());
    EXPECT_EQ(handlers_->calls,
              (std::vector<std::string>{"zoom_monitor_waveforms(-1)", "zoom_monitor_waveforms(0)",
                                        "set_monitor_static_waveforms(true)"}));

    root->setPosition(100, 100);
    const QPoint at = root->position();
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "move_window", Q_ARG(double, 10.0), Q_ARG(double, -4.0)));
    EXPECT_EQ(root->position(), at + QPoint(10, -4));

    // Full screen from the menu's signal; Escape leaves it, and does nothing once it is left.
    // Full screen from the menu's signal; Escape leaves it, and does nothing once it is left. The flag is
    // written when the window system answers; without a window manager it gives no answer.
    const bool answers = QGuiApplication::platformName() == QStringLiteral("offscreen");
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "toggle_fullscreen"));
    EXPECT_TRUE(monitor.is_full_screen());
    EXPECT_EQ(QTest::qWaitFor([&] { return monitor.fullscreen(); }, answers ? 5000 : 300), answers);
    root->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 5000));
    EXPECT_EQ(monitor.is_full_screen(), !answers) << "Escape acts only on the flag";
    QTest::keyClick(root, Qt::Key_Escape);
    EXPECT_FALSE(monitor.fullscreen());

    // A right press opens the menu through the window's popup service; its "Close" hides the window.
    QObject* content = monitor.host().find(QStringLiteral("MonitorContent"));
    ASSERT_NE(content, nullptr);
    QTest::mousePress(root, Qt::RightButton, {}, QPoint(300, 200));
    QTest::mouseRelease(root, Qt::RightButton, {}, QPoint(300, 200));
    const int menu_id = content->property("menu_popup").toInt();
    ASSERT_NE(menu_id, 0);
    QQuickItem* menu = monitor.host().popups().item(menu_id);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->position(), QPointF(300, 200));
    QTest::mouseClick(root, Qt::LeftButton, {}, QPoint(300 + 4 + 40, 200 + 4 + 15));
    EXPECT_FALSE(monitor.is_visible());
    EXPECT_EQ(monitor.host().popups().open_count(), 0);
    // Shown again: the default size, the flags as they were.
    windows_->open("monitor");
    EXPECT_EQ(monitor.size(), QSize(1280, 720));
    EXPECT_TRUE(monitor.static_waveforms());
    EXPECT_FALSE(monitor.fullscreen());
}

// Full screen and maximised wait for the window system's answer: the flag the menu ticks is written only
// when the reported state is the one asked for, and a maximise the window system refuses is logged. The
// test stands in for the window system: it takes the requests and answers them itself, or never.
TEST_F(WindowsTest, MonitorStateHandlersFollowTheWindowSystemsAnswer)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    std::vector<std::pair<Qt::WindowState, bool>> asked;
    monitor.ask_window_system = [&](Qt::WindowState state, bool on) { asked.emplace_back(state, on); };
    test::LogCapture log({spdlog::default_logger()});
    const std::string refused = "error Failed to change window maximization";

    struct Case
    {
        const char* name;
        Qt::WindowState state;
        std::optional<Qt::WindowStates> answer; // none: the window system never answers
        bool fullscreen;                        // the flag afterwards
        std::size_t refusals;                   // maximise refusals logged
    };
    const std::vector<Case> cases = {
        {"full screen granted", Qt::WindowFullScreen, Qt::WindowFullScreen, true, 0},
        {"full screen refused", Qt::WindowFullScreen, Qt::WindowNoState, false, 0},
        {"full screen unanswered", Qt::WindowFullScreen, std::nullopt, false, 0},
        {"maximised granted", Qt::WindowMaximized, Qt::WindowMaximized, false, 0},
        {"maximised refused", Qt::WindowMaximized, Qt::WindowNoState, false, 1},
        {"maximised unanswered", Qt::WindowMaximized, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.set_root_property("fullscreen", false);
        asked.clear();
        const std::size_t before = log.count(refused);
        c.state == Qt::WindowFullScreen ? monitor.callbacks.toggle_fullscreen.raise()
                                        : monitor.callbacks.toggle_maximized.raise();
        EXPECT_EQ(asked, (std::vector<std::pair<Qt::WindowState, bool>>{{c.state, true}}));
        EXPECT_FALSE(monitor.fullscreen()) << "nothing is written before the answer";
        if (c.answer) {
            monitor.window_states_reported(*c.answer);
            EXPECT_EQ(monitor.reported_window_states(), *c.answer);
        }
        EXPECT_EQ(monitor.fullscreen(), c.fullscreen);
        EXPECT_EQ(log.count(refused) - before, c.refusals);
        if (c.answer) {
            // A later report answers nothing more.
            monitor.window_states_reported(Qt::WindowNoState);
            EXPECT_EQ(monitor.fullscreen(), c.fullscreen);
            EXPECT_EQ(log.count(refused) - before, c.refusals);
        } else {
            // A request still unanswered is replaced by the next one.
            c.state == Qt::WindowFullScreen ? monitor.callbacks.toggle_fullscreen.raise()
                                            : monitor.callbacks.toggle_maximized.raise();
            monitor.window_states_reported(c.state);
            EXPECT_EQ(monitor.fullscreen(), c.state == Qt::WindowFullScreen);
            EXPECT_EQ(log.count(refused) - before, 0U);
        }
    }

    // Leaving full screen: a refusal keeps the flag set.
    monitor.set_root_property("fullscreen", true);
    monitor.set_full_screen(true);
    asked.clear();
    monitor.callbacks.toggle_fullscreen.raise();
    EXPECT_EQ(asked, (std::vector<std::pair<Qt::WindowState, bool>>{{Qt::WindowFullScreen, false}}));
    monitor.window_states_reported(Qt::WindowFullScreen);
    EXPECT_TRUE(monitor.fullscreen());
}

// The drag handler moves the Monitor in logical pixels: its ctest entry runs it again at QT_SCALE_FACTOR=2,
// where the window's native position is twice its logical one.
TEST_F(WindowsTest, MonitorDragMovesByLogicalPixels)
{
    create();
    MonitorWindow& monitor = *monitor_window(set());
    windows_->open("monitor");
    monitor.window()->setPosition(100, 50);
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        EXPECT_DOUBLE_EQ(monitor.window()->devicePixelRatio(), 2.0);
    }
    monitor.callbacks.move_window.raise(10, -5);
    EXPECT_EQ(monitor.window()->position(), QPoint(110, 45));
    monitor.callbacks.move_window.raise(-0.4, 0.6);
    EXPECT_EQ(monitor.window()->position(), QPoint(110, 46));
}

// The Monitor under openbox on a 1920 x 1080 screen: frameless; "Fullscreen" from its menu fills the
// screen and ticks the menu, Escape restores it; "Floating" keeps it above the others; a double click
// maximises it. Runs only where the ctest entry asks for a window manager.
TEST_F(WindowsTest, MonitorWithOpenboxOnAFullHdScreen)
{
    if (qEnvironmentVariable("QM_WINDOW_MANAGER") != "openbox") {
        GTEST_SKIP() << "needs openbox on a private 1920 x 1080 X server (the monitor openbox ctest entry)";
    }
    auto wm = start_openbox();
    ASSERT_TRUE(wm);
    create();
    MonitorWindow& monitor = *monitor_window(set());
    monitor.window()->setPosition(100, 100);
    windows_->open("monitor");
    QQuickWindow* root = monitor.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    const std::string id = std::to_string(root->winId());
    EXPECT_TRUE(root->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}).find("= 0, 0, 0, 0"), std::string::npos)
        << tool_output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    EXPECT_FALSE(has_wm_state(id, "_NET_WM_STATE_ABOVE"));
    QObject* content = monitor.host().find(QStringLiteral("MonitorContent"));
    ASSERT_NE(content, nullptr);
    QTest::qWait(200);

    // Right click at (300, 300) of the window, then a row of the menu that opens there (rows 32 apart).
    const auto choose = [&](int row) {
        act({"xdotool", "mousemove", "--window", id, "300", "300", "click", "3"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->property("menu_popup").toInt() != 0; }, 5000));
        act({"xdotool", "mousemove", "--window", id, "344", std::to_string(300 + 4 + 32 * row + 15), "click",
             "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->property("menu_popup").toInt() == 0; }, 5000));
    };
    const auto fullscreen_ticked = [&] {
        act({"xdotool", "mousemove", "--window", id, "300", "300", "click", "3"});
        const int menu_id = content->property("menu_popup").toInt();
        QQuickItem* menu = monitor.host().popups().item(menu_id);
        QObject* row =
            menu != nullptr ? menu->findChild<QObject*>(QStringLiteral("fullscreen_row")) : nullptr;
        QObject* tick = row != nullptr ? row->findChild<QObject*>(QStringLiteral("check")) : nullptr;
        const bool ticked = tick != nullptr && tick->property("visible").toBool();
        monitor.host().popups().close(menu_id);
        content->setProperty("menu_popup", 0);
        return ticked;
    };

    test::LogCapture log({spdlog::default_logger()});
    choose(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.size() == QSize(1920, 1080); }, 5000))
        << monitor.size().width() << " x " << monitor.size().height();
    // Written when the window manager reports the new state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.fullscreen(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_FULLSCREEN"); }, 5000));
    EXPECT_TRUE(fullscreen_ticked());
    act({"xdotool", "key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.size() == QSize(1280, 720); }, 5000))
        << monitor.size().width() << " x " << monitor.size().height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.fullscreen(); }, 5000));
    EXPECT_FALSE(fullscreen_ticked());

    choose(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_ABOVE"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_TRUE(monitor.floating());

    act({"xdotool", "mousemove", "--window", id, "600", "400", "click", "--repeat", "2", "--delay", "80",
         "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return has_wm_state(id, "_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000))
        << tool_output({"xprop", "-id", id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.is_maximized(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(log.count("error Failed to change window maximization"), 0U);
    wm->stop();
}

} // namespace
} // namespace qm::windows
