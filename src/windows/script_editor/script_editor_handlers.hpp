// The script editor's handlers: the opening on a script, the compile check of every edit, Tab as four
// spaces, and the save on close that keeps the window and its text when the save fails.
#pragma once

#include "controller/script_status_sink.hpp"
#include "scripting/lua_highlighter.hpp"
#include "scripting/script_manager.hpp"
#include "scripting/script_state.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qm::windows {

// What the handlers reach of the program: the script manager's queue and the scripts' last status lines.
// A member left null makes what needs it do nothing (no text is loaded, no check passes, no save is made).
struct ScriptEditorContext
{
    std::shared_ptr<scripting::ScriptCommandSender> commands;
    std::shared_ptr<const scripting::ScriptState> state;
};

// The script editor window as its handlers see it. Texts are UTF-8; cursor offsets are byte offsets into
// the editor's text. `script_id` is the id as the script manager keys it (kGlobalScriptId for the global
// script). UI thread only.
class ScriptEditorView : public controller::ScriptStatusView
{
  public:
    virtual bool is_visible() const = 0;
    virtual std::string script_name() const = 0;
    virtual std::string editor_text() const = 0;
    virtual void set_script_id(std::uint32_t id) = 0;
    virtual void set_script_name(const std::string& name) = 0;
    virtual void set_script_context(const std::string& context) = 0;
    // The text loaded into the editor (the window copies it into `editor_text` when it changes).
    virtual void set_script_source(const std::string& source) = 0;
    virtual void set_editor_text(const std::string& text) = 0;
    virtual void set_placeholder_text(const std::string& text) = 0;
    virtual void set_compile_state(bool ok, const std::string& error) = 0;
    // Anchor and cursor both at the offset (clamped, moved forward to a character start).
    virtual void place_cursor(std::size_t offset) = 0;
    // Raises the window's `text_edited` with the text, its `script_id` and its `script_name`.
    virtual void raise_text_edited(const std::string& text) = 0;
    // Colours the text into the coloured view.
    virtual void highlight(std::string_view source) = 0;
    // Shown: brought to the front with the focus. Hidden: sized (logical pixels) and shown.
    virtual void show_sized(int width, int height) = 0;
    virtual void bring_forward() = 0;
    virtual void hide() = 0;
};

// What an opening names: the script id (kGlobalScriptId for the global script), the two parts of the
// title, the size a hidden window opens at and the template shown while nothing is stored.
struct ScriptOpening
{
    std::uint32_t id = kGlobalScriptId;
    std::string name;
    std::string context;
    int width = 700;
    int height = 500;
    std::string script_template;
};

// Four spaces at the byte offset `cursor` (clamped to 0 .. the text's size) and the cursor right after
// them. Thread-safe: yes.
struct IndentedScript
{
    std::string text;
    std::size_t cursor = 0;
};
IndentedScript insert_script_indent(std::string_view text, std::int64_t cursor);

// The window's `text_edited`: the script manager checks the text (waiting at most its request bound) and
// the window's compile state is set before this returns. Without a queue the check fails with the
// manager's "no answer" text. `view` null: the check runs, nothing is shown.
void check_edited_script(const ScriptEditorContext& context, ScriptEditorView* view, const std::string& text);

// The window's `tab_pressed`: four spaces at the cursor as the new `script_source`, the cursor after
// them, and `text_edited` raised with the new text. `view` null: nothing.
void on_script_editor_tab(ScriptEditorView* view, const std::string& text, std::int64_t cursor);

// Opens the window on a script. The same script while shown: only brought forward. Another script while
// shown: the shown text is saved under its id first, and when that save fails the window stays on it
// with the failure as its compile error. Then the stored source (none: empty, with the template as the
// placeholder and no compile error; else its compile check), the id, the script's last run failure, and
// the window shown.
void show_script_editor_window(const ScriptEditorContext& context, ScriptEditorView& view,
                               const ScriptOpening& opening);

// The close: the text saved under the window's id and the window hidden; true when the save is done.
// A failed save leaves the window shown with its text and the failure as its compile error.
bool close_script_editor(const ScriptEditorContext& context, ScriptEditorView& view);

} // namespace qm::windows
