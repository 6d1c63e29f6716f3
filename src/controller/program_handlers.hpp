// The controller's side of the window layer: its window directory over the program's windows, the
// window-callback handlers that route to the deck handlers, and the UI poster.
#pragma once

#include "controller/deck_handlers.hpp"
#include "controller/list_file_actions.hpp"
#include "controller/mediator_handlers.hpp"
#include "controller/midi_learn_handlers.hpp"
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

// Runs a closure on the GUI application's event loop; fails when no application exists.
UiPoster qt_ui_poster();

// The Monitor's deck selection, zoom and static mode and the MIDI mapping window's learn, routed to their
// handlers; every other callback keeps the base class's do-nothing until its window becomes a module (the
// list windows' modules run their file work on this FileWork's runners and show their busy flags).
class ControllerWindowHandlers : public windows::WindowHandlers
{
  public:
    // `midi` takes the learn commands; null: learning starts nothing. `project` serves the list windows'
    // file actions and the track log's clearing; null: they do nothing. `files` runs the list windows'
    // file work; null: runners of their own, posting to the GUI application's event loop.
    explicit ControllerWindowHandlers(std::shared_ptr<DeckHandlerContext> context,
                                      std::shared_ptr<midi::MidiDevices> midi = nullptr,
                                      std::shared_ptr<const project::ProjectTaskContext> project = nullptr,
                                      std::shared_ptr<FileWork> files = nullptr);

    void send_mediator_number(int key, double value) override;
    void set_monitor_static_waveforms(bool on) override;
    void zoom_monitor_waveforms(double step) override;
    void stop_midi_learn() override;
    void start_mapping_learn(int kind, int value) override;
    void stop_pending_midi_learn() override;

  private:
    std::shared_ptr<DeckHandlerContext> context_;
    std::shared_ptr<const project::ProjectTaskContext> project_;
    std::shared_ptr<FileWork> files_;
    MidiLearnHandlers midi_learn_;
};

} // namespace qm::controller
