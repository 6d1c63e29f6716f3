// The main window's module: its backend object, its deck panels' actions and its making.
#pragma once

#include "controller/program_context.hpp"
#include "state/app_state.hpp"
#include "ui/app_bridge.hpp"
#include "ui/deck_panel_actions.hpp"
#include "ui/display_views.hpp"
#include "windows/window_module.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm::windows {

class Windows;

// The main window's backend object (its QML root's `backend`): the top bar's and the More menu's
// openers, On Air, the mixer's pickers, the project name and the layout switch. The program's backend
// answers; this base does nothing, and a test's recording one writes the calls down.
// Thread-safe: no (UI thread only).
class MainWindowBackend : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the main window")

  public:
    using QObject::QObject;

    Q_INVOKABLE virtual void set_on_air(bool on);
    // The mixer's source and deck pickers; `live_deck` is the live deck when the pick was made.
    Q_INVOKABLE virtual void mixer_filter_changed(int live_deck, const QString& address);
    Q_INVOKABLE virtual void mixer_deck_changed(int live_deck, int index);
    Q_INVOKABLE virtual void project_name_changed(const QString& text);
    // The layout switch that is saved (Tab); the project bar's layout button saves nothing.
    Q_INVOKABLE virtual void stacked_layout_changed(bool stacked);
    Q_INVOKABLE virtual void export_project();
    Q_INVOKABLE virtual void import_project();
    Q_INVOKABLE virtual void open_settings();
    Q_INVOKABLE virtual void toggle_actions();
    Q_INVOKABLE virtual void toggle_chat();
    Q_INVOKABLE virtual void toggle_control();
    Q_INVOKABLE virtual void open_cue_editor();
    Q_INVOKABLE virtual void toggle_cue_list();
    Q_INVOKABLE virtual void toggle_cue_display();
    Q_INVOKABLE virtual void toggle_feedback();
    Q_INVOKABLE virtual void toggle_midi_mapping();
    Q_INVOKABLE virtual void toggle_monitor();
    Q_INVOKABLE virtual void edit_global_script();
    Q_INVOKABLE virtual void toggle_setlist();
    Q_INVOKABLE virtual void toggle_timecode_b();
    Q_INVOKABLE virtual void toggle_timecode_overlay();
};

// The program's answers to the main window: the deck handlers, the project's tasks and the openers.
// Import and Export Project run once the press has been handled (their dialogs wait on the loop). The
// project name goes into the shared state.json record the program provides (under its mutex, released
// before the metadata is written) and into the project's metadata; their own save points write them.
// Thread-safe: no (UI thread only).
class ProgramMainWindowBackend final : public MainWindowBackend
{
  public:
    ProgramMainWindowBackend(const controller::ProgramContext& program, Windows& windows,
                             QObject* parent = nullptr);

    void set_on_air(bool on) override;
    void mixer_filter_changed(int live_deck, const QString& address) override;
    void mixer_deck_changed(int live_deck, int index) override;
    void project_name_changed(const QString& text) override;
    void stacked_layout_changed(bool stacked) override;
    void export_project() override;
    void import_project() override;
    void open_settings() override;
    void toggle_actions() override;
    void toggle_chat() override;
    void toggle_control() override;
    void open_cue_editor() override;
    void toggle_cue_list() override;
    void toggle_cue_display() override;
    void toggle_feedback() override;
    void toggle_midi_mapping() override;
    void toggle_monitor() override;
    void edit_global_script() override;
    void toggle_setlist() override;
    void toggle_timecode_b() override;
    void toggle_timecode_overlay() override;

  private:
    std::shared_ptr<controller::DeckHandlerContext> decks_;
    std::shared_ptr<const project::ProjectTaskContext> project_;
    std::shared_ptr<SharedAppState> app_state_;
    std::shared_ptr<project::FileTaskRunner> project_files_;
    Windows& windows_;
};

// The main window's deck panels' actions: each deck's handler. Thread-safe: no (UI thread only).
class MainDeckActions final : public ui::DeckPanelActions
{
  public:
    // `decks` null: every action does nothing.
    explicit MainDeckActions(std::shared_ptr<controller::DeckHandlerContext> decks,
                             QObject* parent = nullptr);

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

  private:
    std::shared_ptr<controller::DeckHandlerContext> decks_;
};

// The main window's part of each refresh frame and each shown track: while the window is there, each
// deck's progress and new overview, the live timecode, each deck's time, BPM and beat, and the levels
// that arrived, the texts and the BPM only when the frame marks them changed; each shown track's texts.
void subscribe_main_window(ui::DisplayViews& views, ui::AppBridge& main);

// The main window's module: the window with its initial state (layout, source pickers, project name),
// whose close ends the program. It comes first in the list: the other windows link to it.
std::shared_ptr<WindowModule> make_main_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
