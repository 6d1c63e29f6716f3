// The cue editor window among every window: the main window's opener aims it at the live deck.
#include "windows/cue_editor/cue_editor_window.hpp"

#include "windows/windows_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::windows {
namespace {

using namespace window_tests;

TEST_F(WindowsTest, OpenCueEditorAimsAtTheLiveDeckFirst)
{
    create();
    live_deck_ = 3;
    set().main->app_bridge().deck(2)->set_title(QStringLiteral("Song"));
    main_backend().open_cue_editor();
    EXPECT_EQ(effects(), std::vector<std::string>{"retarget cue editor(true,2,Song,,)"});
    ProgramWindow& editor = *set().find("cue editor");
    EXPECT_TRUE(editor.is_visible());
    editor.window()->close();
    EXPECT_FALSE(editor.is_visible());
    (void)effects();

    for (int none : {0, 7}) {
        live_deck_ = none;
        main_backend().open_cue_editor();
        EXPECT_EQ(effects(), std::vector<std::string>{});
        EXPECT_TRUE(set().find("cue editor")->is_visible());
    }
}

} // namespace
} // namespace qm::windows
