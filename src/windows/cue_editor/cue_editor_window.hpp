// The cue editor window: one track's waveform under a ruler with an overview strip, zoomed and panned
// by the operator, with the track's cues in the cue table below.
#pragma once

#include "controller/program_context.hpp"
#include "project/file_task.hpp"
#include "ui/list_models.hpp"
#include "windows/cue_editor/cue_editor_view.hpp"
#include "windows/program_windows.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace qm::windows {

class WindowHandlers;
struct CueEditorContext;

// The window over CueEditorWindow.qml. What the QML and the program share (names exact):
//   Root properties the program writes: `track_title`, `track_artist` (strings), `frame_rate` (frames per
//     second), `link_deck` (0 none, 1-6), `selected_cue_id` (-1 none), `track_duration` (seconds),
//     `playhead_time` (seconds, negative: none), `cue_table_rows` and `cue_markers` (rows models set once at
//     creation, then only refilled), `overview_image` and `waveform_image` (the waveform pass writes
//     them, with `track_duration` when the track gives none); read by the waveform pass: `center_time`,
//     `zoom_ratio`, `render_width`, `render_height`.
//   Root signals the backend receives: add_cue_at(time), cue_drag_finished(id, time),
//     snap_drag_time(time, beat_sync) (answered by writing `snapped_time` while the signal runs),
//     view_changed(), link_deck_selected(index), center_on_cue(id), and the cue table's relays
//     rename_cue, set_cue_time_text, set_cue_beat (track, id, text, key), set_cue_beat_sync (track, id, on,
//     key), delete_cue (track, id, key), edit_cue_script (track, id, label); `key` is the row's record key
//     (the rows' "key" role), which names the record whatever ids repeat.
// Thread-safe: no (UI thread only).
class CueEditorWindow : public ProgramWindow, public CueEditorView
{
  public:
    // Builds the window from CueEditorWindow.qml with empty rows models.
    static Result<std::unique_ptr<CueEditorWindow>> create(ui::UiEngine& ui);

    bool is_visible() const override { return ProgramWindow::is_visible(); }
    float playhead_time() const override { return root_property("playhead_time").toFloat(); }
    void set_playhead_time(float seconds) override { set_root_property("playhead_time", seconds); }
    void set_track(const std::string& title, const std::string& artist) override;
    QString track_title() const { return root_property("track_title").toString(); }
    float frame_rate() const override { return root_property("frame_rate").toFloat(); }
    void set_frame_rate(float rate) override { set_root_property("frame_rate", rate); }
    int link_deck() const { return root_property("link_deck").toInt(); }
    void set_link_deck(int deck) override { set_root_property("link_deck", deck); }
    int selected_cue_id() const { return root_property("selected_cue_id").toInt(); }
    void set_selected_cue_id(int id) override { set_root_property("selected_cue_id", id); }
    void reset_view() override;
    const std::vector<CueTableRow>& marker_rows() const override { return markers_->rows(); }
    void set_marker_rows(std::vector<CueTableRow> rows) override;
    void set_table_rows(std::vector<CueTableRow> rows) override;
    void center_on_time(double seconds) override;
    void show_or_raise() override;

    ui::CueRowsModel& table_rows() { return *table_rows_; }
    ui::CueRowsModel& markers() { return *markers_; }

  private:
    QM_PROGRAM_WINDOW_BASICS(CueEditorWindow)

    // Each set once at creation and then written as a difference (replace_rows): a recorded or edited
    // cue changes its row, and the views keep every other row's item.
    ui::CueRowsPtr table_rows_ = ui::make_cue_rows();
    ui::CueRowsPtr markers_ = ui::make_cue_rows();
};

// The window's signals, to the cue editor's handlers (cue_editor_handlers.hpp). Thread-safe: no (UI
// thread only).
class CueEditorWindowBackend : public QObject
{
    Q_OBJECT

  public:
    // `editor`: what the handlers work on (null: the actions do nothing and the snap keeps the time);
    // `files`: the cue list window's runner, on which the close saves (null: written at once); `handlers`
    // opens the script editor.
    CueEditorWindowBackend(CueEditorWindow& window, std::shared_ptr<CueEditorContext> editor,
                           std::shared_ptr<project::FileTaskRunner> files, WindowHandlers* handlers);

  public slots:
    void add_cue_at(double time);
    void cue_drag_finished(int id, double time);
    void snap_drag_time(double time, bool beat_sync);
    void view_changed();
    void link_deck_selected(int index);
    void center_on_cue(int id);
    void rename_cue(const QString& track, int id, const QString& label, double key);
    void set_cue_time_text(const QString& track, int id, const QString& text, double key);
    void set_cue_beat(const QString& track, int id, const QString& text, double key);
    void set_cue_beat_sync(const QString& track, int id, bool on, double key);
    void delete_cue(const QString& track, int id, double key);
    void edit_cue_script(const QString& track, int id, const QString& label);
    // The window manager's close: the cue list into project.ods (Escape hides without it).
    void save_on_close();

  private:
    QPointer<CueEditorWindow> window_;
    std::shared_ptr<CueEditorContext> editor_;
    std::shared_ptr<project::FileTaskRunner> files_;
    WindowHandlers* handlers_;
};

// The module: the window named "cue editor", shown as it was left (1200 x 650 the first time). It finds
// the handlers' context (`CueEditorContext`, which start-up shares with the controller's hooks; none: the
// actions do nothing), gives it the window and subscribes it to the display refresh's frames (the linked
// deck's title and playhead, `follow_linked_deck`), and finds the list windows' file work
// (`controller::FileWork`; the close saves on its cue list runner) in `program`. The window shown or
// hidden counts as a change of what the display shows.
std::shared_ptr<WindowModule> make_cue_editor_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
