// The script editor's handlers.
#include "windows/script_editor/script_editor_handlers.hpp"

#include "logging/log.hpp"

#include <algorithm>
#include <utility>

namespace qm::windows {

namespace {

constexpr std::string_view kIndent = "    ";
constexpr const char* kNoQueue = "Failed to receive validation result";

// Saves the shown text under the shown id; a failure becomes the window's compile error.
bool save_shown_script(const ScriptEditorContext& context, ScriptEditorView& view)
{
    // The text goes under the id the view holds now, so callers must save before giving the view
    // another id. A missing queue counts as a failed save, which keeps callers from discarding the
    // text.
    Result<void> saved =
        context.commands
            ? scripting::request_script_save(*context.commands, view.script_id(), view.editor_text())
            : Result<void>(make_error(scripting::kNoSaveAnswer));
    if (!saved) {
        log::logger()->error("The script editor kept the script of {}: {}", view.script_id(), saved.error());
        view.set_compile_state(false, saved.error());
        return false;
    }
    return true;
}

} // namespace

IndentedScript insert_script_indent(std::string_view text, std::int64_t cursor)
{
    // Clamping happens while the value is still signed: a negative cursor cast directly would
    // become a huge offset and `substr` would throw. For "ab", cursor 1 gives "a    b" with the
    // cursor at 5, and cursor -3 gives "    ab" with the cursor at 4.
    const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(cursor, 0, std::int64_t(text.size())));
    IndentedScript out;
    out.text.reserve(text.size() + kIndent.size());
    out.text.append(text.substr(0, at));
    out.text.append(kIndent);
    out.text.append(text.substr(at));
    out.cursor = at + kIndent.size();
    return out;
}

void check_edited_script(const ScriptEditorContext& context, ScriptEditorView* view, const std::string& text)
{
    const ValidationResult result = context.commands
                                        ? scripting::request_script_validation(*context.commands, text)
                                        : ValidationResult{false, kNoQueue};
    if (view != nullptr) {
        // A valid result passes an empty text, which clears the error left by an earlier check or
        // a failed save.
        view->set_compile_state(result.valid, result.valid ? std::string() : result.text);
    }
}

void on_script_editor_tab(ScriptEditorView* view, const std::string& text, std::int64_t cursor)
{
    if (view == nullptr) {
        return;
    }
    IndentedScript indented = insert_script_indent(text, cursor);
    // The new text goes in before the cursor because the window resolves the offset against the
    // text it holds. The edit is raised last, so the compile check sees the indented text.
    view->set_script_source(indented.text);
    view->place_cursor(indented.cursor);
    view->raise_text_edited(indented.text);
}

void show_script_editor_window(const ScriptEditorContext& context, ScriptEditorView& view,
                               const ScriptOpening& opening)
{
    const bool shown = view.is_visible();
    // Nothing is reloaded here, so edits not yet saved stay in the editor.
    if (shown && view.script_id() == opening.id) {
        view.bring_forward();
        return;
    }
    // The view still carries the previous script's id here; it changes only near the end of the
    // opening.
    if (shown && !save_shown_script(context, view)) {
        view.bring_forward();
        return;
    }
    const std::optional<std::string> stored =
        context.commands ? scripting::request_cue_script(*context.commands, opening.id) : std::nullopt;
    view.set_script_context(opening.context);
    view.set_script_name(opening.name);
    const std::string source = stored.value_or(std::string());
    view.set_script_source(source);
    // Setting the source alone is not enough: the window copies it only when it changes. If the
    // last source was empty, text was typed, and the next source is empty too, the typed text
    // would remain without this call.
    view.set_editor_text(source);
    view.highlight(source);
    // A stored but empty script takes the other branch: it gets no template and is still checked.
    // A null queue lands here, like a script with nothing stored.
    if (!stored) {
        view.set_placeholder_text(opening.script_template);
        view.set_compile_state(true, std::string());
    } else {
        view.set_placeholder_text(std::string());
        check_edited_script(context, &view, source);
    }
    view.set_script_id(opening.id);
    std::optional<std::string> last = context.state ? context.state->last_message(opening.id) : std::nullopt;
    // An empty line replaces the previous script's failure when this one has none.
    view.set_last_run_error(last.value_or(std::string()));
    if (shown) {
        view.bring_forward();
    } else {
        view.show_sized(opening.width, opening.height);
    }
}

bool close_script_editor(const ScriptEditorContext& context, ScriptEditorView& view)
{
    if (!save_shown_script(context, view)) {
        return false;
    }
    view.hide();
    return true;
}

} // namespace qm::windows
