// The setlist window among every window: its rows' signals edit the program's setlist, filter the cue list
// window's rows and point the cue editor at a track.
#include "windows/cue_list/cue_list_window.hpp"
#include "windows/setlist/setlist_window.hpp"

#include "controller/cue_list_changes.hpp"
#include "util/text.hpp"
#include "windows/windows_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

std::vector<std::string> shown_tracks(CueListWindow& window)
{
    std::vector<std::string> out;
    for (int row = 0; row < window.rows().size(); ++row) {
        out.push_back(window.rows().value(row).track);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(WindowsTest, SetlistRowsEditTheSetlistAndFilterTheCueList)
{
    program_.provide<controller::CueListChanges>(std::make_shared<controller::CueListChanges>());
    create();
    auto* setlist_window = dynamic_cast<SetlistWindow*>(set().find("setlist"));
    auto* cue_list = dynamic_cast<CueListWindow*>(set().find("cue list"));
    ASSERT_NE(setlist_window, nullptr);
    ASSERT_NE(cue_list, nullptr);
    project::SharedSetlist& setlist = *program_.setlist;
    {
        std::lock_guard lock(setlist.mutex);
        setlist.manager.replace_entries({"Intro", "Quiet", "dup", "dup"}, {0, 60, 120, 180});
    }
    program_.project->cue_list->manager.add_cue("Other", 5.0, 0.0);
    QObject* root = setlist_window->window();
    const auto emit_signal = [root](const char* name, auto... args) {
        ASSERT_TRUE(QMetaObject::invokeMethod(root, name, args...)) << name;
    };
    windows_->open("setlist");
    ASSERT_EQ(setlist_window->rows().size(), 4);

    emit_signal("rename_setlist_entry", Q_ARG(int, 1), Q_ARG(QString, "Opener"));
    emit_signal("set_setlist_entry_time", Q_ARG(QString, "00"), Q_ARG(QString, "02"), Q_ARG(QString, "00"),
                Q_ARG(int, 1), Q_ARG(QString, "00"));
    emit_signal("remove_entry", Q_ARG(int, 3), Q_ARG(QString, "dup"));
    {
        std::lock_guard lock(setlist.mutex);
        EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"Intro", "Opener", "dup"}));
        EXPECT_EQ(setlist.manager.offsets(), (std::vector<double>{0, 120, 120}));
    }
    ASSERT_EQ(setlist_window->rows().size(), 3);
    EXPECT_EQ(setlist_window->rows().value(1).title, "Opener");
    EXPECT_EQ(setlist_window->rows().value(1).minutes, "02");

    // The shown cue list window: that title's cues, all of them for -1, none for an entry without cues.
    windows_->open("cue list");
    const std::vector<std::string> all = shown_tracks(*cue_list);
    ASSERT_EQ(all, (std::vector<std::string>{"Intro", "Other"}));
    emit_signal("filter_cues_to_entry", Q_ARG(int, 0));
    EXPECT_EQ(shown_tracks(*cue_list), (std::vector<std::string>{"Intro"}));
    emit_signal("filter_cues_to_entry", Q_ARG(int, 1));
    EXPECT_EQ(cue_list->rows().size(), 0);
    emit_signal("filter_cues_to_entry", Q_ARG(int, -1));
    EXPECT_EQ(shown_tracks(*cue_list), all);

    // A title no deck shows: the cue editor on the title's key, unlinked; a blank one: nothing.
    log_.clear();
    emit_signal("open_in_cue_editor", Q_ARG(QString, " "));
    emit_signal("open_in_cue_editor", Q_ARG(QString, "Opener"));
    EXPECT_EQ(log_, (std::vector<std::string>{
                        fmt::format("retarget cue editor(false,0,Opener,,{})", compute_md5_hex("Opener"))}));
}

} // namespace
} // namespace qm::windows
