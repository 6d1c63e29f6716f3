// The cue window among every window: what the controller's cues show and how it answers the mouse.
#include "windows/cue/cue_window.hpp"

#include "controller/controller.hpp"
#include "support/quillmarsh_process.hpp"
#include "windows/windows_test_support.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::windows {
namespace {

using namespace window_tests;

// The cue window as the program makes it: frameless and on top; the controller's next cue and fired
// cue reach what it shows; a left press starts a drag, a right release (not a right press) hides it.
TEST_F(WindowsTest, CueWindowShowsTheControllersCuesAndAnswersTheMouse)
{
    create();
    windows_->open("cue");
    ProgramWindow& cue = *set().find("cue");
    ASSERT_TRUE(cue.is_visible());
    EXPECT_EQ(cue.size(), QSize(400, 400));
    const Qt::WindowFlags flags = cue.window()->flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));

    controller::ControllerContext context;
    context.windows = &directory_;
    context.live = live_;
    controller::handle_app_command(context, app_command::NextCue{"Drop", 3, false});
    EXPECT_EQ(cue.app_bridge().cue_window_text(), "Drop");
    EXPECT_EQ(cue.app_bridge().cue_window_value(), 3);
    EXPECT_FALSE(cue.app_bridge().cue_window_in_beats());
    const auto shown = [&cue](const char* name) {
        const QObject* item = cue.window()->findChild<QObject*>(name);
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("countdown_text") == "4 Secs"; }, 2000))
        << shown("countdown_text").toStdString();
    EXPECT_EQ(shown("label_text"), "Drop");
    controller::handle_app_command(context, app_command::CueFired{"Intro"});
    EXPECT_EQ(cue.app_bridge().cue_window_event_text(), "Intro");
    EXPECT_EQ(cue.app_bridge().cue_window_event_count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("label_text") == "Intro"; }, 2000))
        << shown("label_text").toStdString();

    // Pointer events reach a window once the window system has exposed it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cue.window()));
    QSignalSpy drags(cue.window(), SIGNAL(start_window_drag()));
    const QPoint inside(200, 200);
    QTest::mousePress(cue.window(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(cue.window(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(drags.count(), 1);
    EXPECT_TRUE(cue.is_visible());
    QTest::mousePress(cue.window(), Qt::RightButton, {}, inside);
    EXPECT_TRUE(cue.is_visible());
    QTest::mouseRelease(cue.window(), Qt::RightButton, {}, inside);
    EXPECT_FALSE(cue.is_visible());
    EXPECT_EQ(drags.count(), 1);
}

// The frames the cue window draws over `span` of the event loop turning.
int frames_over(QQuickWindow* window, std::chrono::milliseconds span)
{
    int frames = 0;
    const auto counted = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QTest::qWait(static_cast<int>(span.count()));
    QObject::disconnect(counted);
    return frames;
}

// The countdown pulses while fewer than two units remain, also before any next cue is known (as after
// the feed stopped): the window draws frame after frame then. With a next cue further away nothing on it
// moves, and it draws nothing more until something changes.
TEST_F(WindowsTest, CueWindowDrawsOnlyWhileItsCountdownPulses)
{
    if (!qm::test::on_own_x_server()) {
        GTEST_SKIP() << "the windows draw their frames as the program's do on an X server (the xvfb run)";
    }
    create();
    windows_->open("cue");
    ProgramWindow& cue = *set().find("cue");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cue.window()));
    QTest::qWait(300); // its first frames
    EXPECT_GE(frames_over(cue.window(), std::chrono::milliseconds(1000)), 5) << "no next cue: the pulse";

    controller::ControllerContext context;
    context.windows = &directory_;
    context.live = live_;
    controller::handle_app_command(context, app_command::NextCue{"Drop", 3, false});
    const auto shown = [&cue] {
        const QObject* item = cue.window()->findChild<QObject*>("countdown_text");
        return item != nullptr ? item->property("text").toString() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == "4 Secs"; }, 2000)) << shown().toStdString();
    QTest::qWait(300); // the frame that shows it
    EXPECT_EQ(frames_over(cue.window(), std::chrono::milliseconds(1500)), 0) << "nothing changes on it";

    controller::handle_app_command(context, app_command::NextCue{"Drop", 1, false});
    EXPECT_GE(frames_over(cue.window(), std::chrono::milliseconds(1000)), 5) << "two units left: the pulse";
}

} // namespace
} // namespace qm::windows
