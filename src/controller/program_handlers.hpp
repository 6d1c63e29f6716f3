// The controller's side of the window layer: its window directory over the program's windows, the
// window-callback handlers that route to the deck handlers, and the UI poster.
#pragma once

#include "controller/deck_handlers.hpp"
#include "controller/list_file_actions.hpp"
#include "controller/mediator_handlers.hpp"
#include "controller/script_status_sink.hpp"
#include "controller/windows.hpp"
#include "project/project_transfer.hpp"
#include "windows/window_handlers.hpp"
#include "windows/windows.hpp"

#include <QPointer>

#include <memory>
#include <utility>

namespace qm::controller {

// Upgrades the program's windows on the UI thread: a window that was never created, or a call from
// another thread, gives nothing. The chat window has no properties for the controller yet and gives
// nothing until it does. The setlist, Timecode B and overlay windows are their modules', found by their
// names; the cue list and cue editor windows are their modules' own.
// Thread-safe: no (UI thread).
class WindowSetDirectory final : public ControllerWindows
{
  public:
    explicit WindowSetDirectory(windows::WindowSet& set);
    ~WindowSetDirectory() override;

    windows::MainWindowInterface* main_window() override;
    void request_main_redraw() override;
    BridgeWindow* monitor_window() override;
    BridgeWindow* deck_window(std::size_t index) override;
    BridgeWindow* cue_window() override;
    BridgeWindow* timecode_overlay_window() override;
    TimecodeBView* timecode_b_window() override;
    SetlistView* setlist_window() override;

  private:
    class Ref;
    windows::WindowSet& set_;
    std::unique_ptr<Ref> monitor_;
    std::array<std::unique_ptr<Ref>, 6> decks_;
    std::unique_ptr<Ref> cue_;
    std::unique_ptr<Ref> overlay_;
};

// The script editor's module's window in the set ("script editor"); null when it was not made, or off
// the UI thread.
ScriptEditorOpener* find_script_editor(windows::WindowSet* set);

// Runs a closure on the GUI application's event loop; fails when no application exists.
UiPoster qt_ui_poster();

// The Monitor's deck selection, zoom and static mode, routed to their handlers, and the script editor's
// opener from the main window's More menu; every other callback keeps the base class's do-nothing (the
// list windows' modules run their file work on this FileWork's runners and show their busy flags).
class ControllerWindowHandlers : public windows::WindowHandlers
{
  public:
    // `project` serves the list windows' file actions and the track log's clearing; null: they do
    // nothing. `files` runs the list windows' file work; null: runners of their own, posting to the GUI
    // application's event loop.
    explicit ControllerWindowHandlers(std::shared_ptr<DeckHandlerContext> context,
                                      std::shared_ptr<const project::ProjectTaskContext> project = nullptr,
                                      std::shared_ptr<FileWork> files = nullptr);

    void send_mediator_number(int key, double value) override;
    void set_monitor_static_waveforms(bool on) override;
    void zoom_monitor_waveforms(double step) override;
    void windows_created(windows::WindowSet& set) override { set_ = &set; }
    // The script editor's module's window, found by its name; none: nothing opens.
    void show_script_editor(int cue_id, const QString& title, const QString& second_text, int width,
                            int height, const QString& empty_script) override;

  private:
    std::shared_ptr<DeckHandlerContext> context_;
    std::shared_ptr<const project::ProjectTaskContext> project_;
    std::shared_ptr<FileWork> files_;
    windows::WindowSet* set_ = nullptr;
};

} // namespace qm::controller
