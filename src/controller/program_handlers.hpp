// The controller's side of the window layer: its window directory over the program's windows, the
// window-callback and mediator handlers that route to the deck and mediator handlers, and the UI poster.
#pragma once

#include "controller/deck_handlers.hpp"
#include "controller/mediator_handlers.hpp"
#include "controller/midi_learn_handlers.hpp"
#include "controller/settings_handlers.hpp"
#include "controller/windows.hpp"
#include "project/project_transfer.hpp"
#include "windows/window_handlers.hpp"
#include "windows/windows.hpp"

#include <memory>
#include <utility>

namespace qm::controller {

// Upgrades the program's windows on the UI thread: a window that was never created, or a call from
// another thread, gives nothing. The Timecode B, cue editor, chat, cue list and setlist windows have
// no properties for the controller yet and give nothing until they do. Thread-safe: no (UI thread).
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

// The deck panel, deck window, routing, Timecode B, project and list file callbacks, routed to their
// handlers; every other callback keeps the base class's do-nothing until its handler is built.
class ControllerWindowHandlers : public windows::WindowHandlers
{
  public:
    // `midi` takes the learn commands; null: learning starts nothing. `project` serves the project
    // name, Import and Export Project and the list windows' file actions; null: they do nothing.
    explicit ControllerWindowHandlers(std::shared_ptr<DeckHandlerContext> context,
                                      std::shared_ptr<midi::MidiDevices> midi = nullptr,
                                      std::shared_ptr<const project::ProjectTaskContext> project = nullptr);

    // The settings window's opener, Apply, close and device pick; unset: they do nothing.
    void set_settings_context(std::shared_ptr<const SettingsHandlerContext> settings)
    {
        settings_ = std::move(settings);
    }
    void show_settings_window() override;
    void apply_settings() override;
    void save_settings_on_close() override;
    void audio_device_selected(const QString& name) override;

    void send_mediator_number(int key, double value) override;
    void record_cue(int deck, const QString& title) override;
    void add_to_setlist(int deck, const QString& title) override;
    void deck_filter_changed(int deck, const QString& address) override;
    void choose_source_deck(int deck, int source_deck) override;
    void reload_deck(int deck) override;
    void zoom_deck(int deck, double step) override;
    void scroll_zoom_deck(int deck, double factor) override;
    void toggle_deck_time_mode(int deck) override;
    void pop_out_deck(int deck) override;
    void open_deck_in_cue_editor(int deck) override;
    void mixer_filter_changed(int live_deck, const QString& address) override;
    void mixer_deck_changed(int live_deck, int index) override;
    void zoom_deck_window(int deck_index, double step) override;
    void scroll_zoom_deck_window(int deck_index, double factor) override;
    void select_timecode_b_deck(int deck) override;
    void deck_transport_command(const QString& command, int deck, int value) override;
    void set_on_air(bool on) override;
    void stacked_layout_changed(bool stacked) override;
    void start_midi_learn(int target) override;
    void stop_midi_learn() override;
    void start_mapping_learn(int kind, int value) override;
    void stop_pending_midi_learn() override;
    void project_name_changed(const QString& text) override;
    void import_project() override;
    void export_project() override;
    void import_cuelist() override;
    void export_cuelist() override;
    void save_cuelist_on_close() override;
    void import_setlist() override;
    void export_setlist() override;
    void save_setlist_on_close() override;

  private:
    std::shared_ptr<DeckHandlerContext> context_;
    std::shared_ptr<const project::ProjectTaskContext> project_;
    MidiLearnHandlers midi_learn_;
    std::shared_ptr<const SettingsHandlerContext> settings_;
};

// The five mediator keys, on the mediator thread.
class ControllerMediatorHandlers final : public windows::MediatorHandlers
{
  public:
    explicit ControllerMediatorHandlers(std::shared_ptr<MediatorHandlerContext> context);
    void handle_live_deck_selected(std::int32_t deck, double value) override;
    void handle_timecode_b_deck_selected(std::int32_t deck, double value) override;
    void handle_live_flag(std::int32_t deck, double value) override;
    void handle_record_cue(std::int32_t deck, std::string text) override;
    void handle_add_to_setlist(std::int32_t deck, std::string text) override;

  private:
    std::shared_ptr<MediatorHandlerContext> context_;
};

} // namespace qm::controller
