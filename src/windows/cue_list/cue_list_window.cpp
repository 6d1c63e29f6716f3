// The cue list window's module: the window, its rows model and the backend its signals reach.
#include "windows/cue_list/cue_list_window.hpp"

#include "controller/list_file_actions.hpp"
#include "ui/root_signals.hpp"
#include "windows/cue_list/cue_list_edits.hpp"
#include "windows/cue_list/cue_list_files.hpp"
#include "windows/window_handlers.hpp"
#include "windows/windows.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace qm::windows {

// Builds the cue list window and ties it to the program. The window owns a rows model that its QML
// reads, and new rows reach the table through that model. User actions travel the other way: root
// signals of the QML call slots of the backend, which check the project and the cue id and pass
// the work to the edit and file functions. The module's create function does the wiring in a fixed
// order: window, change subscriptions, backend, signals, close handler, and last the handover to
// the window manager.
Result<std::unique_ptr<CueListWindow>> CueListWindow::create(ui::UiEngine& ui)
{
    auto made = create_program_window<CueListWindow>(ui, "CueListWindow.qml", true);
    if (!made) {
        return made;
    }
    std::unique_ptr<CueListWindow>& window = made.value();
    // The QVariant carries a bare pointer and keeps nothing alive: `rows_` owns the model, so it
    // has to last as long as the QML that reads it.
    window->set_root_property("cue_table_rows", QVariant::fromValue<QObject*>(window->rows_.get()));
    return made;
}

void CueListWindow::set_cue_list_rows(std::vector<CueTableRow> rows)
{
    rows_->replace_rows(std::move(rows));
}

// `window_` is still null after construction; set_window supplies it. `handlers` is borrowed, not
// owned, and may be null.
CueListWindowBackend::CueListWindowBackend(std::shared_ptr<const project::ProjectTaskContext> project,
                                           std::shared_ptr<project::FileTaskRunner> files,
                                           WindowHandlers* handlers, QObject* parent)
    : QObject(parent), project_(std::move(project)), files_(std::move(files)), handlers_(handlers)
{
}

namespace {

// Cue ids are unsigned; the table passes them as ints, and no negative one names a cue.
bool cue_id(int id, std::uint32_t& out)
{
    // Without this test -1 would turn into 4294967295 and be looked up as a real id. On false,
    // `out` is left as it was.
    if (id < 0) {
        return false;
    }
    out = static_cast<std::uint32_t>(id);
    return true;
}

} // namespace

void CueListWindowBackend::rename_cue(const QString& track, int id, const QString& label, double key)
{
    // The project is tested first, so without one the id is not even converted. The other cue
    // edits below follow the same pattern: a missing project or a negative id makes the call do
    // nothing.
    if (std::uint32_t cue = 0; project_ && cue_id(id, cue)) {
        cue_list_rename_cue(*project_, track.toStdString(), cue, label.toStdString(), ui::cue_key_from(key));
    }
}

void CueListWindowBackend::set_cue_time_text(const QString& track, int id, const QString& text, double key)
{
    if (std::uint32_t cue = 0; project_ && cue_id(id, cue)) {
        // `window_` is a QPointer, so this passes null, not a dangling pointer, if the window has
        // been destroyed.
        cue_list_set_cue_time_text(*project_, track.toStdString(), cue, text.toStdString(),
                                   ui::cue_key_from(key), window_.data());
    }
}

void CueListWindowBackend::set_cue_beat(const QString& track, int id, const QString& text, double key)
{
    if (std::uint32_t cue = 0; project_ && cue_id(id, cue)) {
        cue_list_set_cue_beat(*project_, track.toStdString(), cue, text.toStdString(), ui::cue_key_from(key));
    }
}

void CueListWindowBackend::set_cue_beat_sync(const QString& track, int id, bool on, double key)
{
    if (std::uint32_t cue = 0; project_ && cue_id(id, cue)) {
        cue_list_set_beat_sync(*project_, track.toStdString(), cue, on, ui::cue_key_from(key));
    }
}

void CueListWindowBackend::delete_cue(const QString& track, int id, double key)
{
    if (std::uint32_t cue = 0; project_ && cue_id(id, cue)) {
        cue_list_delete_cue(*project_, window_.data(), track.toStdString(), cue, ui::cue_key_from(key));
    }
}

void CueListWindowBackend::edit_cue_script(const QString& track, int id, const QString& label)
{
    // Needs only the handlers, not the project, and passes the id on signed and unchecked.
    if (handlers_ != nullptr) {
        open_cue_script_editor(*handlers_, track, id, label);
    }
}

void CueListWindowBackend::clear_cues()
{
    if (project_) {
        cue_list_clear(*project_, window_.data());
    }
}

// The file dialogs wait in a nested event loop: they start once the signal's QML handler has returned.
void CueListWindowBackend::import_cues()
{
    // With `this` as the context object, Qt drops the queued call if the backend is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (project_ && files_) {
                // The lambda copies the QPointer, so a window destroyed during the import yields
                // null. The cast is needed because CueListView is a second base class, whose
                // address within the window can differ; a null pointer stays null.
                import_cuelist_dialog([window = window_] { return static_cast<CueListView*>(window.data()); },
                                      project_, files_);
            }
        },
        Qt::QueuedConnection);
}

void CueListWindowBackend::export_cues()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (project_ && files_) {
                export_cuelist_file(project_, files_);
            }
        },
        Qt::QueuedConnection);
}

void CueListWindowBackend::refill()
{
    // Any missing piece leaves the present rows as they are. The rate is asked for at each refill,
    // with 25.0 when there is no source.
    if (project_ && project_->cue_list && window_) {
        build_cuelist_rows(*window_, *project_->cue_list,
                           project_->frame_rate ? project_->frame_rate() : 25.0);
    }
}

void CueListWindowBackend::save_on_close()
{
    if (project_) {
        save_cuelist_on_close(*project_, files_.get());
    }
}

namespace {

constexpr std::string_view kName = "cue list";

Result<void> create_cue_list_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    auto made = CueListWindow::create(c.ui);
    if (!made) {
        // The error is wrapped anew because this function returns a Result of another type.
        return Error{made.error()};
    }
    // A plain pointer is kept because the unique_ptr is moved away at the end; the window itself
    // stays at the same address.
    CueListWindow* window = made.value().get();
    // The list windows' file work, the cue list's runner of it (which the cue editor's save shares).
    std::shared_ptr<project::FileTaskRunner> files;
    if (auto work = program.find<controller::FileWork>()) {
        // This shared_ptr points at the `cue_list` runner but shares ownership of the whole
        // FileWork, so holding the runner keeps its owner alive. Without a FileWork, `files` stays
        // null.
        files = {work, &work->cue_list};
    }
    // The list's changes the controller tells, and the busy flag of the runner's work.
    follow_cue_list(
        [guard = QPointer<CueListWindow>(window)] { return static_cast<CueListView*>(guard.data()); },
        program.find<controller::CueListChanges>().get(), files.get(),
        program.project ? program.project->cue_list : nullptr,
        [project = program.project] {
            return project && project->frame_rate ? project->frame_rate() : 25.0;
        });
    // `files` is moved from here, so follow_cue_list, which takes its plain pointer, has to come
    // first. The window is the parent, so Qt deletes the backend along with it.
    auto* backend =
        new CueListWindowBackend(program.project, std::move(files), &c.windows.handlers(), window);
    // Set before the signals are connected, so no slot runs without its window.
    backend->set_window(window);
    // SIGNAL and SLOT are matched as text at run time. A changed name or parameter type must be
    // changed in the QML signal, in the slot and in both strings here; the compiler does not
    // notice a mismatch.
    if (auto connected = ui::connect_root_signals(
            window->window(), *backend,
            {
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
                {SIGNAL(clear_cues()), SLOT(clear_cues())},
                {SIGNAL(import_cues()), SLOT(import_cues())},
                {SIGNAL(export_cues()), SLOT(export_cues())},
            });
        !connected) {
        // Returning here destroys the window, still owned by `made`, and its backend. The
        // subscriptions made above then get null from their QPointer and do nothing.
        return connected;
    }
    window->close_requested().set(ui::guarded(backend, [](CueListWindowBackend& b) { b.save_on_close(); }));
    // Ownership passes to the window manager. The callback may hold the bare `backend` pointer
    // because the backend lives as long as the window it is a child of.
    c.windows.add_window(std::string(kName), std::move(made.value()), QSize(600, 400),
                         [backend] { backend->refill(); });
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_cue_list_window_module(const controller::ProgramContext& program)
{
    // `program` is captured by value, since the window may be created after the caller's reference
    // has ended.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_cue_list_window(program, c); });
}

} // namespace qm::windows
