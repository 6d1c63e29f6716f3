// The cue list window among every window: its QML's signals edit the project's cue list.
#include "windows/cue_list/cue_list_window.hpp"

#include "windows/windows_test_support.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

// The cue list window's signals reach the project's cue list through its backend; Escape hides it
// without the close request's save.
TEST_F(WindowsTest, CueListSignalsEditTheProjectsCues)
{
    create();
    ProgramWindow* window = set().find("cue list");
    ASSERT_NE(window, nullptr);
    QObject* root = window->window();
    project::CueList& cues = program_.project->cue_list->manager;
    cues.add_cue("Intro", 20.0, 40.0); // id 1
    const auto emit_signal = [root](const char* name, auto... args) {
        ASSERT_TRUE(QMetaObject::invokeMethod(root, name, args...)) << name;
    };
    // Key 0: no row's record, so the first cue with the id.
    emit_signal("rename_cue", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "Doors"),
                Q_ARG(double, 0));
    emit_signal("set_cue_time_text", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "00:01:00:00"),
                Q_ARG(double, 0));
    emit_signal("set_cue_beat", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(QString, "1e2"),
                Q_ARG(double, 0));
    emit_signal("set_cue_beat_sync", Q_ARG(QString, "Intro"), Q_ARG(int, 0), Q_ARG(bool, true),
                Q_ARG(double, 0));
    const std::vector<project::Cue>& intro = *cues.cues_for_track("Intro");
    ASSERT_EQ(intro.size(), 2u);
    EXPECT_EQ(intro[1].id, 0u); // re-sorted behind the cue at 20 s
    EXPECT_EQ(intro[1].label, "Doors");
    EXPECT_DOUBLE_EQ(intro[1].time, 60.0);
    EXPECT_DOUBLE_EQ(intro[1].beatgrid, 100.0);
    EXPECT_TRUE(intro[1].beat_sync);
    emit_signal("delete_cue", Q_ARG(QString, "Intro"), Q_ARG(int, 1), Q_ARG(double, 0));
    EXPECT_EQ(cues.cues_for_track("Intro")->size(), 1u);
    // A negative id names no cue.
    emit_signal("delete_cue", Q_ARG(QString, "Intro"), Q_ARG(int, -1), Q_ARG(double, 0));
    EXPECT_EQ(cues.cues_for_track("Intro")->size(), 1u);

    // Escape hides without saving; Clear empties the list.
    windows_->open("cue list");
    ASSERT_TRUE(window->is_visible());
    window->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QTest::keyClick(window->window(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->is_visible(); }, 2000));
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "project.ods"));
    emit_signal("clear_cues");
    EXPECT_EQ(cues.cues_for_track("Intro"), nullptr);
}

} // namespace
} // namespace qm::windows
