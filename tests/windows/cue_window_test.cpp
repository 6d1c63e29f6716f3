// The cue window among every window: what the controller's cues show and how it answers the mouse.
#include "windows/cue/cue_window.hpp"

#include "controller/controller.hpp"
#include "windows/windows_test_support.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace
} // namespace qm::windows
