// The cue editor window's module: the window, its rows models and the backend its signals reach.
#include "windows/cue_editor/cue_editor_window.hpp"

#include "controller/list_file_actions.hpp"
#include "controller/model_fillers.hpp"
#include "ui/root_signals.hpp"
#include "windows/cue_editor/cue_editor_handlers.hpp"
#include "windows/window_handlers.hpp"
#include "windows/windows.hpp"

#include <QQuickWindow>
#include <QThread>
#include <QVariant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string>
#include <string_view>
#include <utility>

namespace qm::windows {

// Fails only when the base window cannot be made, and then hands that error back unchanged. On
// success both rows models are already attached to the root, so later row updates only refill
// them.
Result<std::unique_ptr<CueEditorWindow>> CueEditorWindow::create(ui::UiEngine& ui)
{
    auto made = create_program_window<CueEditorWindow>(ui, "CueEditorWindow.qml", true);
    if (!made) {
        return made;
    }
    std::unique_ptr<CueEditorWindow>& window = made.value();
    // The models stay owned by the window's own members; the root receives bare pointers. Naming
    // QObject* as the stored type matters: it is the pointer type QML can take from a variant and
    // use as a model.
    window->set_root_property("cue_table_rows", QVariant::fromValue<QObject*>(window->table_rows_.get()));
    window->set_root_property("cue_markers", QVariant::fromValue<QObject*>(window->markers_.get()));
    return made;
}

void CueEditorWindow::set_track(const std::string& title, const std::string& artist)
{
    set_root_property("track_title", QString::fromStdString(title));
    set_root_property("track_artist", QString::fromStdString(artist));
}

// Clears what belongs to the waveform and returns the view to the start. The track's title, its
// markers and its table rows are left alone and have their own setters.
void CueEditorWindow::reset_view()
{
    set_root_property("track_duration", 0.0);
    // An empty QVariant arrives in QML as undefined, which stands for "no image" here.
    set_root_property("overview_image", QVariant());
    set_root_property("waveform_image", QVariant());
    center_on_time(0.0);
}

void CueEditorWindow::set_marker_rows(std::vector<CueTableRow> rows)
{
    markers_->replace_rows(std::move(rows));
}

void CueEditorWindow::set_table_rows(std::vector<CueTableRow> rows)
{
    table_rows_->replace_rows(std::move(rows));
}

void CueEditorWindow::center_on_time(double seconds)
{
    if (QQuickWindow* root = window()) {
        // The function is found by name at run time, so renaming it in the QML breaks this call
        // without a compile error. A QML function with untyped parameters takes them as QVariant,
        // which is why the double is wrapped.
        QMetaObject::invokeMethod(root, "cue_editor_center_on_time", Q_ARG(QVariant, seconds));
    }
}

void CueEditorWindow::show_or_raise()
{
    if (is_visible()) {
        raise_window();
        request_redraw();
        return;
    }
    // show() is not taken as proof of success: visibility is read back, and a window that did not
    // appear is logged and gets no redraw request.
    show();
    if (!is_visible()) {
        spdlog::error("Error showing {} window: {}", "cue editor", "the window system did not show it");
        return;
    }
    request_redraw();
}

// The window is the QObject parent, so it deletes this backend with itself. `window_` is a
// QPointer and turns null once the window is going away, while `handlers_` is a plain pointer that
// must outlive the backend.
CueEditorWindowBackend::CueEditorWindowBackend(CueEditorWindow& window,
                                               std::shared_ptr<CueEditorContext> editor,
                                               std::shared_ptr<project::FileTaskRunner> files,
                                               WindowHandlers* handlers)
    : QObject(&window), window_(&window), editor_(std::move(editor)), files_(std::move(files)),
      handlers_(handlers)
{
}

// The table's edits act on the editor's track whatever track the row carries.
void CueEditorWindowBackend::add_cue_at(double time)
{
    if (editor_) {
        cue_editor_add_cue(*editor_, time);
    }
}

void CueEditorWindowBackend::cue_drag_finished(int id, double time)
{
    if (editor_) {
        cue_editor_finish_drag(*editor_, id, time);
    }
}

// The window waits for the answer in `snapped_time`: the signal's connection is direct.
void CueEditorWindowBackend::snap_drag_time(double time, bool beat_sync)
{
    if (window_) {
        // An answer is written even without an editor: a drag at 12.5 then gets 12.5 back.
        // Skipping the write would leave the previous drag's answer in the property for the window
        // to read.
        window_->set_root_property("snapped_time",
                                   editor_ ? snap_time_to_beat(*editor_, time, beat_sync) : time);
    }
}

void CueEditorWindowBackend::view_changed()
{
    // Panning or zooming changes no cue, so a new frame is all that is asked for.
    if (window_) {
        window_->request_redraw();
    }
}

void CueEditorWindowBackend::link_deck_selected(int index)
{
    if (editor_) {
        cue_editor_link_changed(*editor_, index);
    }
}

void CueEditorWindowBackend::center_on_cue(int id)
{
    if (editor_) {
        cue_editor_center_on_cue(*editor_, id);
    }
}

void CueEditorWindowBackend::rename_cue(const QString&, int id, const QString& label, double key)
{
    // The track argument is unnamed because it is ignored. The row's key arrives as a double, the
    // number type of QML signals, and cue_key_from turns it back into the record key the handler
    // expects.
    if (editor_) {
        cue_editor_rename_cue(*editor_, id, controller::to_std(label), ui::cue_key_from(key));
    }
}

void CueEditorWindowBackend::set_cue_time_text(const QString&, int id, const QString& text, double key)
{
    if (editor_) {
        cue_editor_set_cue_time_text(*editor_, id, controller::to_std(text), ui::cue_key_from(key));
    }
}

void CueEditorWindowBackend::set_cue_beat(const QString&, int id, const QString& text, double key)
{
    if (editor_) {
        cue_editor_set_cue_beat(*editor_, id, controller::to_std(text), ui::cue_key_from(key));
    }
}

void CueEditorWindowBackend::set_cue_beat_sync(const QString&, int id, bool on, double key)
{
    if (editor_) {
        cue_editor_set_cue_beat_sync(*editor_, id, on, ui::cue_key_from(key));
    }
}

void CueEditorWindowBackend::delete_cue(const QString&, int id, double key)
{
    if (editor_) {
        cue_editor_delete_cue(*editor_, id, ui::cue_key_from(key));
    }
}

// Scripts open as the cue list window's script button opens them.
void CueEditorWindowBackend::edit_cue_script(const QString& track, int id, const QString& label)
{
    // Unlike the table edits this one needs no editor context, and it passes the row's own track
    // on.
    if (handlers_ != nullptr) {
        open_cue_script_editor(*handlers_, track, id, label);
    }
}

// The window's close returns at once: the cue list's runner writes the copy.
void CueEditorWindowBackend::save_on_close()
{
    if (editor_) {
        save_cuelist_on_editor_close(*editor_, files_.get());
    }
}

namespace {

constexpr std::string_view kName = "cue editor";

// The order matters: the window is made, the editor context learns of it, the backend is
// connected, and only then does the window manager take ownership.
Result<void> create_cue_editor_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = CueEditorWindow::create(c.ui);
    if (!made) {
        return Error{made.error()};
    }
    // The reference stays good after the pointer is moved away below, because the window itself
    // never moves.
    CueEditorWindow& window = *made.value();
    // The editor's context, which start-up shares with the controller's hooks, and the cue list's runner
    // of the list windows' file work, which the cue list window's close shares.
    std::shared_ptr<project::FileTaskRunner> files;
    if (auto work = program.find<controller::FileWork>()) {
        // This shares ownership of the whole FileWork while pointing at its cue list runner, so
        // the runner cannot vanish while the backend still holds it.
        files = {work, &work->cue_list};
    }
    std::shared_ptr<CueEditorContext> editor = program.find<CueEditorContext>();
    if (editor) {
        // The context gets a lookup instead of a pointer. It yields null once the window is
        // destroyed, and also on any thread but the window's own, so callers must check the result
        // at each use. The null test comes first because thread() needs a live window.
        editor->editor = [guard = QPointer<CueEditorWindow>(&window)]() -> CueEditorView* {
            CueEditorWindow* w = guard.data();
            return w != nullptr && QThread::currentThread() == w->thread() ? w : nullptr;
        };
        subscribe_cue_editor(c.windows.views(), editor);
    }
    // No delete is needed, since the window passed in becomes the parent.
    auto* backend = new CueEditorWindowBackend(window, editor, std::move(files), &c.windows.handlers());
    // Direct: snap_drag_time's answer must be written before the signal returns.
    if (auto connected = ui::connect_root_signals(
            window.window(), *backend,
            {
                {SIGNAL(add_cue_at(double)), SLOT(add_cue_at(double))},
                {SIGNAL(cue_drag_finished(int, double)), SLOT(cue_drag_finished(int, double))},
                {SIGNAL(snap_drag_time(double, bool)), SLOT(snap_drag_time(double, bool))},
                {SIGNAL(view_changed()), SLOT(view_changed())},
                {SIGNAL(link_deck_selected(int)), SLOT(link_deck_selected(int))},
                {SIGNAL(center_on_cue(int)), SLOT(center_on_cue(int))},
                {SIGNAL(rename_cue(QString, int, QString, double)),
                 SLOT(rename_cue(QString, int, QString, double))},
                {SIGNAL(set_cue_time_text(QString, int, QString, double)),
                 SLOT(set_cue_time_text(QString, int, QString, double))},
                {SIGNAL(set_cue_beat(QString, int, QString, double)),
                 SLOT(set_cue_beat(QString, int, QString, double))},
                {SIGNAL(set_cue_beat_sync(QString, int, bool, double)),
                 SLOT(set_cue_beat_sync(QString, int, bool, double))},
                {SIGNAL(delete_cue(QString, int, double)), SLOT(delete_cue(QString, int, double))},
                {SIGNAL(edit_cue_script(QString, int, QString)),
                 SLOT(edit_cue_script(QString, int, QString))},
            });
        !connected) {
        // Ownership has not been handed over yet, so leaving here destroys the window and the
        // backend with it.
        return connected;
    }
    // Shown or hidden, the refresh runs at its pace again: the playhead follows from the next tick.
    if (QQuickWindow* root = window.window(); root != nullptr && c.windows.display_changes() != nullptr) {
        // The backend is the context object, so the connection ends with it. The signal's visible
        // flag is ignored because showing and hiding count alike.
        QObject::connect(root, &QWindow::visibleChanged, backend,
                         [display = c.windows.display_changes()] { display->note_change(); });
    }
    window.close_requested().set(ui::guarded(backend, [](CueEditorWindowBackend& b) { b.save_on_close(); }));
    set_deck_layout_properties(window.app_bridge(), c.initial.two_decks_mode, c.initial.deck_count);
    // This comes last because it empties `made`; a failure before this point leaves no window
    // registered.
    c.windows.add_window(std::string(kName), std::move(made.value()), std::nullopt);
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_cue_editor_window_module(const controller::ProgramContext& program)
{
    // The program context is captured by value, so the creation function can run after the
    // caller's reference has ended.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_cue_editor_window(program, c); });
}

} // namespace qm::windows
