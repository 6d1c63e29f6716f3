// The cue list window among every window: its QML's signals edit the project's cue list.
#include "windows/cue_list/cue_list_window.hpp"

#include "controller/cue_list_changes.hpp"
#include "controller/list_file_actions.hpp"
#include "windows/windows_test_support.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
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

// The window follows the changes the program tells while it is shown (a recorded cue's row focused),
// and shows the work of its runner as busy.
TEST_F(WindowsTest, CueListFollowsTheToldChangesAndItsFileWork)
{
    auto changes = std::make_shared<controller::CueListChanges>();
    auto files = std::make_shared<controller::FileWork>(controller::qt_ui_poster());
    program_.provide<controller::CueListChanges>(changes);
    program_.provide<controller::FileWork>(files);
    create();
    auto* window = dynamic_cast<CueListWindow*>(set().find("cue list"));
    ASSERT_NE(window, nullptr);
    project::CueList& cues = program_.project->cue_list->manager;
    EXPECT_EQ(window->rows().size(), 0);
    cues.add_cue("Told", 20.0, 40.0);
    changes->changed();
    EXPECT_EQ(window->rows().size(), 0); // hidden: nothing
    int before = -1;                     // the list's cues but the one told
    cues.for_each_track([&](const std::string&, const std::vector<project::Cue>& track) {
        before += static_cast<int>(track.size());
    });
    windows_->open("cue list");
    ASSERT_EQ(window->rows().size(), before + 1);
    const std::uint32_t id = cues.add_cue("Told", 10.0, 20.0);
    changes->changed(id);
    ASSERT_EQ(window->rows().size(), before + 2);
    int told = 0;
    for (int row = 0; row < window->rows().size(); ++row) {
        told += window->rows().value(row).track == "Told" ? 1 : 0;
    }
    EXPECT_EQ(told, 2);

    const QObject* indicator = window->window()->findChild<QObject*>("file_work_busy");
    ASSERT_NE(indicator, nullptr);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    files->cue_list.set_hold([released] { (void)released.wait_for(std::chrono::seconds(5)); });
    ASSERT_TRUE(files->cue_list.start("hold the runner", [] { return project::FileTaskRunner::Finish{}; }));
    EXPECT_TRUE(indicator->property("running").toBool());
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !files->cue_list.busy(); }, 5000));
    EXPECT_FALSE(indicator->property("running").toBool());
}

} // namespace
} // namespace qm::windows
