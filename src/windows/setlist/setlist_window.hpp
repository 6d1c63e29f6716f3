// The Set List window: the show's running order, with Clear, Add, Import, Export and Sort; closing it
// saves the setlist into project.ods.
#pragma once

#include "controller/cue_list_changes.hpp"
#include "controller/program_context.hpp"
#include "windows/program_windows.hpp"
#include "windows/setlist/setlist_view.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace qm::windows {

// The window over SetlistWindow.qml. What the QML and the program share (names exact):
//   Root properties the program writes: `setlist_rows` (the rows model, set once at creation and then
//     only refilled), `busy` (an import or export runs), `list_scroll_y` (0 at the top, negative when
//     scrolled down), `editing_row` (the row whose title is to take the keyboard focus; the table sets it
//     back to -1); read: `list_visible_height`; the table's own: `filter_row`.
//   Root signals the backend receives: add_entry, sort_entries, clear_setlist, import_setlist,
//     export_setlist (); the rows' filter_cues_to_entry (int entry, -1 none), rename_setlist_entry
//     (int entry, QString title), set_setlist_entry_time (QString hours, minutes, seconds, int entry,
//     QString frames), remove_entry (int row, QString title) and open_in_cue_editor (QString title).
// Thread-safe: no (UI thread only).
class SetlistWindow : public ProgramWindow, public SetlistWindowView
{
  public:
    // Builds the window from SetlistWindow.qml with an empty rows model.
    static Result<std::unique_ptr<SetlistWindow>> create(ui::UiEngine& ui);

    bool is_visible() const override { return ProgramWindow::is_visible(); }
    void set_setlist_rows(std::vector<controller::SetlistRow> rows) override;
    double list_scroll_y() const override { return root_property("list_scroll_y").toDouble(); }
    void set_list_scroll_y(double y) override { set_root_property("list_scroll_y", y); }
    double list_visible_height() const override { return root_property("list_visible_height").toDouble(); }
    void set_editing_row(int row) override { set_root_property("editing_row", row); }
    void set_busy(bool busy) { set_root_property("busy", busy); }

    SetlistRowsModel& rows() { return *rows_; }

  private:
    QM_PROGRAM_WINDOW_BASICS(SetlistWindow)
    std::unique_ptr<SetlistRowsModel> rows_ = std::make_unique<SetlistRowsModel>();
};

// The handlers behind the window's signals. Thread-safe: no (UI thread only).
class SetlistWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `setlist` is the program's; `rate` the current frame rate; `project` and `files` serve Import,
    // Export and the save on close (null: they do nothing); `windows` gives the window an import refills.
    SetlistWindowBackend(std::shared_ptr<project::SharedSetlist> setlist, std::function<double()> rate,
                         std::shared_ptr<const project::ProjectTaskContext> project,
                         std::shared_ptr<project::FileTaskRunner> files,
                         controller::ControllerWindows* windows, QObject* parent = nullptr);

    void set_window(SetlistWindow* window) { window_ = window; }
    // What the rows' filter and Open in Cue Editor reach: the cue list, the cue list window through the
    // changes it follows, and the decks' handlers (the cue editor's retarget). Null: that action does
    // nothing.
    void set_row_targets(std::shared_ptr<project::SharedCueList> cue_list,
                         std::shared_ptr<const controller::CueListChanges> cue_list_window,
                         std::shared_ptr<controller::DeckHandlerContext> decks)
    {
        cue_list_ = std::move(cue_list);
        cue_list_window_ = std::move(cue_list_window);
        decks_ = std::move(decks);
    }

  public slots:
    void add_entry();
    void sort_entries();
    void clear_setlist();
    void import_setlist();
    void export_setlist();
    // The rows' edits.
    void filter_cues_to_entry(int entry);
    void rename_setlist_entry(int entry, const QString& title);
    void set_setlist_entry_time(const QString& hours, const QString& minutes, const QString& seconds,
                                int entry, const QString& frames);
    void remove_entry(int row, const QString& title);
    void open_in_cue_editor(const QString& title);
    // The window manager's close: the setlist into project.ods (Escape hides without it).
    void save_on_close();
    // The rows from the setlist, as the window opens.
    void refill();

  private:
    double rate() const { return rate_ ? rate_() : 25.0; }

    std::shared_ptr<project::SharedSetlist> setlist_;
    std::function<double()> rate_;
    std::shared_ptr<const project::ProjectTaskContext> project_;
    std::shared_ptr<project::FileTaskRunner> files_;
    controller::ControllerWindows* windows_;
    QPointer<SetlistWindow> window_;
    std::shared_ptr<project::SharedCueList> cue_list_;
    std::shared_ptr<const controller::CueListChanges> cue_list_window_;
    std::shared_ptr<controller::DeckHandlerContext> decks_;
};

// The module: the window named "setlist", 600 x 400 with fresh rows each time it opens. The setlist is
// the program context's, the frame rate the live configuration's; its file work runs on the setlist's
// runner of the `controller::FileWork` the program provides (none: Import and Export do nothing), whose
// busy flag it shows.
std::shared_ptr<WindowModule> make_setlist_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
