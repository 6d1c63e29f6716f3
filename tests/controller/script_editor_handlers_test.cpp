// The script editor's handlers over the real script manager on a temporary project.ods: the opening on a
// script (nothing stored, a stored broken script, the same script, another script), the compile check of
// every edit, Tab as four spaces, and the close that saves and hides, or keeps the window and its text
// when project.ods cannot be written.
#include "windows/script_editor/script_editor_handlers.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "scripting/scripting_engine.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::windows {
namespace {

using qm::test::TempDir;

// The window as a record of what the handlers wrote, with the calls that act on it.
class FakeEditor final : public ScriptEditorView
{
  public:
    std::uint32_t script_id() const override { return id; }
    void set_last_run_error(const std::string& line) override { last_run_error = line; }
    bool is_visible() const override { return visible; }
    std::string script_name() const override { return name; }
    std::string editor_text() const override { return text; }
    void set_script_id(std::uint32_t value) override { id = value; }
    void set_script_name(const std::string& value) override { name = value; }
    void set_script_context(const std::string& value) override { context = value; }
    // Setting the source it already has leaves the text alone, so typed text survives. With source
    // "" and text "x = 1", another "" changes nothing; clearing the editor then takes
    // set_editor_text.
    void set_script_source(const std::string& value) override
    {
        // As the window does: a new source is copied into the editor.
        if (value != source) {
            source = value;
            text = value;
        }
    }
    void set_editor_text(const std::string& value) override { text = value; }
    void set_placeholder_text(const std::string& value) override { placeholder = value; }
    void set_compile_state(bool ok, const std::string& error) override
    {
        compile_ok = ok;
        compile_error = error;
    }
    void place_cursor(std::size_t offset) override { cursor = offset; }
    // The edit is only recorded. No compile check follows from it here, so tests that want one
    // call check_edited_script themselves.
    void raise_text_edited(const std::string& value) override { edited.push_back(value); }
    void highlight(std::string_view value) override { highlighted.emplace_back(value); }
    void show_sized(int width, int height) override
    {
        visible = true;
        shown_size = {width, height};
        calls.push_back("show");
    }
    // Raising leaves visible and shown_size untouched, and the separate "raise" entry lets tests
    // tell a first opening from a later one.
    void bring_forward() override { calls.push_back("raise"); }
    void hide() override
    {
        visible = false;
        calls.push_back("hide");
    }

    std::uint32_t id = 0;
    bool visible = false;
    std::string name, context, source, text, placeholder, compile_error, last_run_error;
    bool compile_ok = true;
    // Empty until a handler places the cursor, so offset 0 can be told from no placement.
    std::optional<std::size_t> cursor;
    std::vector<std::string> edited, highlighted, calls;
    std::pair<int, int> shown_size{0, 0};
};

// Runs the real Lua engine on a temporary project, with recorders in place of the network and
// mediator senders.
struct EditorRig
{
    EditorRig()
    {
        scripting::LuaEngineParts parts;
        parts.network = std::make_shared<qm::testing::RecordingNetSender>();
        parts.mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
        parts.live = std::make_shared<feed::LiveDeckState>();
        // The engine writes to the same path that stored() reads, which is how the tests see what
        // was really saved.
        parts.project_path = project();
        auto created = scripting::create_lua_engine(std::move(parts));
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // creation is reported with EXPECT.
        EXPECT_TRUE(created) << created.error();
        handle = std::move(created).value();
        // The handlers need just the command queue and the shared state. Tests pass an empty
        // context instead where there should be no queue.
        context = {handle->commands, handle->state};
    }

    std::filesystem::path project() const { return dir.path() / "project.ods"; }
    // Reads the sheet back from disk, not from the engine's memory. A read error fails the test
    // and gives an empty map, so the caller can go on to its own comparison.
    std::map<std::uint32_t, std::string> stored() const
    {
        auto scripts = scripting::read_scripts_sheet(project());
        EXPECT_TRUE(scripts) << scripts.error();
        return scripts ? std::map<std::uint32_t, std::string>(scripts->begin(), scripts->end())
                       : std::map<std::uint32_t, std::string>{};
    }
    void open(std::uint32_t id, const std::string& name = "Song", const std::string& title = "Drop")
    {
        show_script_editor_window(context, editor, {id, name, title, 700, 500, "-- template"});
    }

    // Declared first and so destroyed last: the folder is still there while the engine handle is
    // taken down.
    TempDir dir;
    std::shared_ptr<scripting::ScriptingHandle> handle;
    ScriptEditorContext context;
    FakeEditor editor;
};

TEST(ScriptEditorHandlers, TheGlobalScriptWithNothingStoredShowsTheTemplateAndCompiles)
{
    EditorRig rig;
    show_script_editor_window(rig.context, rig.editor,
                              {kGlobalScriptId, "", "Global Script", 800, 600, "-- tpl"});
    EXPECT_EQ(rig.editor.id, kGlobalScriptId);
    EXPECT_EQ(rig.editor.context, "Global Script");
    EXPECT_EQ(rig.editor.name, "");
    // The template goes to the placeholder and not into the text; were it text, closing an
    // untouched editor would save the template as the script.
    EXPECT_EQ(rig.editor.text, "");
    EXPECT_EQ(rig.editor.placeholder, "-- tpl");
    EXPECT_TRUE(rig.editor.compile_ok);
    EXPECT_EQ(rig.editor.compile_error, "");
    EXPECT_EQ(rig.editor.last_run_error, "");
    EXPECT_EQ(rig.editor.highlighted, std::vector<std::string>{""});
    // A hidden window is shown at the requested size and not raised as well.
    EXPECT_EQ(rig.editor.calls, std::vector<std::string>{"show"});
    EXPECT_EQ(rig.editor.shown_size, std::make_pair(800, 600));
}

TEST(ScriptEditorHandlers, EveryEditIsCheckedBeforeTheHandlerReturns)
{
    EditorRig rig;
    rig.open(7);
    check_edited_script(rig.context, &rig.editor, "if x then");
    EXPECT_FALSE(rig.editor.compile_ok);
    EXPECT_NE(rig.editor.compile_error.find("'end' expected"), std::string::npos) << rig.editor.compile_error;
    // A valid edit must also clear the error left by the one before, not just set the state to
    // good.
    check_edited_script(rig.context, &rig.editor, "if x then end");
    EXPECT_TRUE(rig.editor.compile_ok);
    EXPECT_EQ(rig.editor.compile_error, "");
    // The check saves nothing.
    EXPECT_TRUE(rig.stored().empty());
    // Without a window the check still runs; without a queue it fails as an unanswered check does.
    check_edited_script(rig.context, nullptr, "x = 1");
    // An empty context has no command queue, so even valid Lua is reported as not compiling, with
    // the text for a missing answer.
    check_edited_script({}, &rig.editor, "x = 1");
    EXPECT_FALSE(rig.editor.compile_ok);
    EXPECT_EQ(rig.editor.compile_error, "Failed to receive validation result");
}

TEST(ScriptEditorHandlers, AStoredBrokenScriptOpensWithItsErrorAndItsLastRunFailure)
{
    EditorRig rig;
    // The script is saved straight through the queue, without the editor, so that it is already
    // stored and broken when the window opens.
    ASSERT_TRUE(scripting::request_script_save(*rig.handle->commands, 4, "if x then"));
    // The save answers before its compile; a check after it waits for that compile's status line.
    (void)scripting::request_script_validation(*rig.handle->commands, "");
    scripting::report_script_message(*rig.handle->state, 4, "boom");
    rig.open(4);
    EXPECT_EQ(rig.editor.text, "if x then");
    EXPECT_EQ(rig.editor.source, "if x then");
    // A stored script leaves the placeholder empty, although the open request still carries a
    // template.
    EXPECT_EQ(rig.editor.placeholder, "");
    EXPECT_FALSE(rig.editor.compile_ok);
    EXPECT_NE(rig.editor.compile_error.find("'end' expected"), std::string::npos);
    // value_or keeps a missing status line from being read as a value: the comparison would then
    // fail against "none".
    EXPECT_EQ(rig.editor.last_run_error, rig.handle->state->last_message(4).value_or("none"));
    EXPECT_NE(rig.editor.last_run_error.find("] boom"), std::string::npos) << rig.editor.last_run_error;
}

TEST(ScriptEditorHandlers, AnotherScriptSavesTheOldTextFirstAndTheSameOneOnlyRaises)
{
    EditorRig rig;
    rig.open(1);
    // Changes the text but not the source, as typing does.
    rig.editor.text = "x = 1";
    rig.open(1);
    EXPECT_EQ(rig.editor.text, "x = 1") << "the same script keeps the unsaved text";
    EXPECT_EQ(rig.editor.calls, (std::vector<std::string>{"show", "raise"}));
    EXPECT_TRUE(rig.stored().empty());

    rig.open(2);
    // Just script 1 is stored: switching saves the text being left, while script 2 has been opened
    // but not saved.
    EXPECT_EQ(rig.stored(), (std::map<std::uint32_t, std::string>{{1, "x = 1"}}));
    EXPECT_EQ(rig.editor.id, 2U);
    // Both scripts have an empty source, so setting the source alone would leave "x = 1" in the
    // editor and the next save would store it under script 2. The text has to be cleared
    // explicitly.
    EXPECT_EQ(rig.editor.text, "");
    // The window was already visible, so changing scripts raises it and does not show or resize it
    // again.
    EXPECT_EQ(rig.editor.calls, (std::vector<std::string>{"show", "raise", "raise"}));
}

TEST(ScriptEditorHandlers, TheCloseSavesThenHides)
{
    EditorRig rig;
    rig.open(kGlobalScriptId, "", "Global Script");
    rig.editor.text = "if x then end";
    // The close returns true once the text is stored, and the global script goes into the same
    // sheet as the others, under its own id.
    EXPECT_TRUE(close_script_editor(rig.context, rig.editor));
    EXPECT_FALSE(rig.editor.visible);
    EXPECT_EQ(rig.stored(), (std::map<std::uint32_t, std::string>{{kGlobalScriptId, "if x then end"}}));
}

TEST(ScriptEditorHandlers, AFailedSaveKeepsTheWindowAndItsTextAndSaysWhy)
{
    EditorRig rig;
    rig.open(3);
    rig.editor.text = "x = 2";
    // project.ods a folder: nothing can be written there.
    std::filesystem::create_directory(rig.project());
    EXPECT_FALSE(close_script_editor(rig.context, rig.editor));
    EXPECT_TRUE(rig.editor.visible);
    EXPECT_EQ(rig.editor.text, "x = 2");
    // "x = 2" is valid Lua, so this is the save error: a failed save borrows the compile status
    // line, and the message names the path that could not be written.
    EXPECT_FALSE(rig.editor.compile_ok);
    EXPECT_NE(rig.editor.compile_error.find(rig.project().string()), std::string::npos)
        << rig.editor.compile_error;

    // Switching away fails the same way and stays on the unsaved script.
    rig.open(9);
    // Script 3 has to be saved before script 9 may take its place. As that fails, id and text both
    // stay, so the unsaved text is not lost or stored under another id.
    EXPECT_EQ(rig.editor.id, 3U);
    EXPECT_EQ(rig.editor.text, "x = 2");
    // Without a queue nothing is saved either.
    EXPECT_FALSE(close_script_editor({}, rig.editor));
    EXPECT_EQ(rig.editor.compile_error, scripting::kNoSaveAnswer);
}

TEST(ScriptEditorHandlers, TabInsertsFourSpacesAtTheCursor)
{
    // The cursor counts bytes, not characters, and is first brought into the range 0 to the text's
    // length. For "x", 99 becomes 1 and gives 1 + 4 = 5, while -3 becomes 0 and gives 4.
    struct Case
    {
        std::string text;
        std::int64_t cursor;
        std::string want;
        std::size_t want_cursor;
    };
    const std::vector<Case> cases = {
        {"x", 0, "    x", 4},
        {"ab", 1, "a    b", 5},
        {"x", 99, "x    ", 5},
        {"x", -3, "    x", 4},
        {"\xc3\xa9\xe2\x88\x91", 5, "\xc3\xa9\xe2\x88\x91    ", 9}, // after "é∑"
        {"", 0, "    ", 4},
    };
    for (const Case& c : cases) {
        const IndentedScript got = insert_script_indent(c.text, c.cursor);
        EXPECT_EQ(got.text, c.want) << c.text << " at " << c.cursor;
        EXPECT_EQ(got.cursor, c.want_cursor) << c.text << " at " << c.cursor;
    }

    FakeEditor editor;
    editor.text = "x";
    // The handler writes the source, and the fake copies it into the text as the window does. It
    // then has to place the cursor after the spaces and raise the edit itself with the new text.
    on_script_editor_tab(&editor, "x", 0);
    EXPECT_EQ(editor.source, "    x");
    EXPECT_EQ(editor.text, "    x");
    EXPECT_EQ(editor.cursor, 4U);
    EXPECT_EQ(editor.edited, std::vector<std::string>{"    x"});
    // Without an editor the key press does nothing; the call has only to return.
    on_script_editor_tab(nullptr, "x", 0);
}

} // namespace
} // namespace qm::windows
