// The cue list window: every cue of the project in the cue table, edited, deleted, cleared, imported
// and exported there; closing it saves the cue list into project.ods.
#pragma once

#include "controller/program_context.hpp"
#include "ui/list_models.hpp"
#include "windows/cue_list/cue_list_view.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace qm::windows {

class WindowHandlers;
class CueListWindowBackend;

// The window over CueListWindow.qml. What the QML and the program share (names exact):
//   Root properties the program writes: `cue_table_rows` (the rows model, set once at creation and then
//     only refilled), `busy` (an import or export runs), `scroll_y` (0 at the top, negative when scrolled
//     down), `focus_row` (the row whose label is to take the keyboard focus; the table sets it back to
//     -1); read: `list_height` (the height the rows are shown in).
//   Root signals the backend receives: rename_cue, set_cue_time_text, set_cue_beat (track, id, text, key),
//     set_cue_beat_sync (track, id, on, key), delete_cue (track, id, key), edit_cue_script (track, id,
//     label), clear_cues, import_cues, export_cues ().
// Thread-safe: no (UI thread only).
class CueListWindow : public ProgramWindow, public CueListView
{
  public:
    // Builds the window from CueListWindow.qml with an empty rows model.
    static Result<std::unique_ptr<CueListWindow>> create(ui::UiEngine& ui);

    bool is_visible() const override { return ProgramWindow::is_visible(); }
    void set_cue_list_rows(std::vector<CueTableRow> rows) override;
    void set_busy(bool busy) override { set_root_property("busy", busy); }
    double scroll_y() const override { return root_property("scroll_y").toDouble(); }
    void set_scroll_y(double y) override { set_root_property("scroll_y", y); }
    double list_height() const override { return root_property("list_height").toDouble(); }
    void set_focus_row(int row) override { set_root_property("focus_row", row); }
    void focus() override { raise_window(); }

    ui::CueRowsModel& rows() { return *rows_; }

  private:
    QM_PROGRAM_WINDOW_BASICS(CueListWindow)
    ui::CueRowsPtr rows_ = ui::make_cue_rows();
};

// The handlers behind the window's signals. Thread-safe: no (UI thread only).
class CueListWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `handlers` opens the script editor; the project context's lists and queues take the edits; `files`
    // runs the window's imports and exports one at a time (null: they do nothing).
    CueListWindowBackend(std::shared_ptr<const project::ProjectTaskContext> project,
                         std::shared_ptr<project::FileTaskRunner> files, WindowHandlers* handlers,
                         QObject* parent = nullptr);

    void set_window(CueListWindow* window) { window_ = window; }

  public slots:
    void rename_cue(const QString& track, int id, const QString& label, double key);
    void set_cue_time_text(const QString& track, int id, const QString& text, double key);
    void set_cue_beat(const QString& track, int id, const QString& text, double key);
    void set_cue_beat_sync(const QString& track, int id, bool on, double key);
    void delete_cue(const QString& track, int id, double key);
    // Also the cue editor's script button: both windows open scripts through this one handler.
    void edit_cue_script(const QString& track, int id, const QString& label);
    void clear_cues();
    void import_cues();
    void export_cues();
    // The window manager's close: the cue list into project.ods (Escape hides without it).
    void save_on_close();
    // The rows from the cue list, as the window opens.
    void refill();

  private:
    std::shared_ptr<const project::ProjectTaskContext> project_;
    std::shared_ptr<project::FileTaskRunner> files_;
    WindowHandlers* handlers_;
    QPointer<CueListWindow> window_;
};

// The module: the window named "cue list", 600 x 400 with fresh rows each time it opens. The cue list,
// the frame rate and the queues are the project context's; its file work runs on the cue list's runner
// of the `controller::FileWork` the program provides (none: Import and Export do nothing and the close
// writes the list at once), whose busy flag it shows; it follows the `controller::CueListChanges` the
// program provides (none: only its own edits and opening refresh its rows).
std::shared_ptr<WindowModule> make_cue_list_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
