// The main window's module: its backend, its deck panels' actions and its making.
#include "windows/main/main_window_module.hpp"

#include "controller/transport_handlers.hpp"
#include "windows/main_window.hpp"
#include "windows/windows.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <utility>

namespace qm::windows {

// Builds the main window and links it to the rest of the program in both directions. The base
// backend's slots do nothing; ProgramMainWindowBackend gives them their work through the deck
// handlers, the project and the other windows, while MainDeckActions passes the deck panels'
// actions to the same deck handler context. Display data flows the other way, from refresh frames
// through show_frame into the window's AppBridge. create_main_window joins these parts, and gives
// the window to the window set only once it is fully set up.
void MainWindowBackend::set_on_air(bool) {}
void MainWindowBackend::mixer_filter_changed(int, const QString&) {}
void MainWindowBackend::mixer_deck_changed(int, int) {}
void MainWindowBackend::project_name_changed(const QString&) {}
void MainWindowBackend::stacked_layout_changed(bool) {}
void MainWindowBackend::export_project() {}
void MainWindowBackend::import_project() {}
void MainWindowBackend::open_settings() {}
void MainWindowBackend::toggle_actions() {}
void MainWindowBackend::toggle_chat() {}
void MainWindowBackend::toggle_control() {}
void MainWindowBackend::open_cue_editor() {}
void MainWindowBackend::toggle_cue_list() {}
void MainWindowBackend::toggle_cue_display() {}
void MainWindowBackend::toggle_feedback() {}
void MainWindowBackend::toggle_midi_mapping() {}
void MainWindowBackend::toggle_monitor() {}
void MainWindowBackend::edit_global_script() {}
void MainWindowBackend::toggle_setlist() {}
void MainWindowBackend::toggle_timecode_b() {}
void MainWindowBackend::toggle_timecode_overlay() {}

// The shared parts may each be null, and the slots test them before use; windows_ is used without
// a test.
ProgramMainWindowBackend::ProgramMainWindowBackend(const controller::ProgramContext& program,
                                                   Windows& windows, QObject* parent)
    : MainWindowBackend(parent), decks_(program.decks), project_(program.project),
      app_state_(program.find<SharedAppState>()), project_files_(program.project_files), windows_(windows)
{
}

void ProgramMainWindowBackend::set_on_air(bool on)
{
    if (decks_) {
        controller::on_live_toggled(*decks_, on);
    }
}

// The first argument is ignored here and in mixer_deck_changed: the handlers get only the address
// or the index.
void ProgramMainWindowBackend::mixer_filter_changed(int, const QString& address)
{
    if (decks_) {
        controller::on_mixer_ip_filter(*decks_, address);
    }
}

void ProgramMainWindowBackend::mixer_deck_changed(int, int index)
{
    if (decks_) {
        controller::on_mixer_assignment(*decks_, index);
    }
}

// The name is kept in two places, the shared app state and the project's metadata. Either may be
// absent, and the other is still updated.
void ProgramMainWindowBackend::project_name_changed(const QString& text)
{
    const std::string name = text.toStdString();
    if (app_state_) {
        // The lock ends with this block, so the app state's mutex is not held while the metadata
        // is changed below.
        std::lock_guard lock(app_state_->mutex);
        app_state_->state.project_name = name;
    }
    if (project_) {
        project_->metadata->set_project_name(name);
    }
}

void ProgramMainWindowBackend::stacked_layout_changed(bool stacked)
{
    if (decks_) {
        controller::on_layout_toggled(*decks_, stacked);
    }
}

void ProgramMainWindowBackend::export_project()
{
    if (project_ && project_files_) {
        // Queued, so the export runs from the event loop after the signal's slot has returned. The
        // lambda holds its own shared pointers, which keep the project and its files alive until
        // then; with `this` as context, the call is dropped if the backend is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [project = project_, files = project_files_] {
                run_logged("export the project", [&] { project::export_project_file(project, files); });
            },
            Qt::QueuedConnection);
    }
}

void ProgramMainWindowBackend::import_project()
{
    if (project_ && project_files_) {
        // Queued in the same way as the export; calls posted to this backend run in the order they
        // were posted.
        QMetaObject::invokeMethod(
            this,
            [project = project_, files = project_files_] {
                run_logged("import the project", [&] { project::import_project_file(project, files); });
            },
            Qt::QueuedConnection);
    }
}

void ProgramMainWindowBackend::open_settings()
{
    windows_.open("settings");
}
void ProgramMainWindowBackend::toggle_actions()
{
    // Calls open, not toggle, despite the slot's name; the slots for chat, the cue display, MIDI
    // mapping, timecode B and the timecode overlay do likewise.
    windows_.open("actions");
}
void ProgramMainWindowBackend::toggle_chat()
{
    windows_.open("chat");
}
void ProgramMainWindowBackend::toggle_control()
{
    windows_.toggle("control");
}
void ProgramMainWindowBackend::open_cue_editor()
{
    windows_.open_cue_editor();
}
void ProgramMainWindowBackend::toggle_cue_list()
{
    windows_.toggle("cue list");
}
void ProgramMainWindowBackend::toggle_cue_display()
{
    windows_.open("cue");
}
void ProgramMainWindowBackend::toggle_feedback()
{
    // The string must match the name the window was added under, here the feedback module's kName.
    windows_.toggle("feedback");
}
void ProgramMainWindowBackend::toggle_midi_mapping()
{
    windows_.open("midi mapping");
}
void ProgramMainWindowBackend::toggle_monitor()
{
    windows_.toggle("monitor");
}
void ProgramMainWindowBackend::edit_global_script()
{
    windows_.open_global_script_editor();
}
void ProgramMainWindowBackend::toggle_setlist()
{
    windows_.toggle("setlist");
}
void ProgramMainWindowBackend::toggle_timecode_b()
{
    windows_.open("timecode B");
}
void ProgramMainWindowBackend::toggle_timecode_overlay()
{
    windows_.open("timecode overlay");
}

// With null `decks` each action below does nothing. Deck numbers are passed on as they come, with
// no range check here.
MainDeckActions::MainDeckActions(std::shared_ptr<controller::DeckHandlerContext> decks, QObject* parent)
    : ui::DeckPanelActions(parent), decks_(std::move(decks))
{
}

// The one action without a deck number: key and value go to the deck selection handler unchanged.
void MainDeckActions::send_mediator_number(int key, double value)
{
    if (decks_) {
        controller::on_deck_select(*decks_, key, value);
    }
}
void MainDeckActions::record_cue(int deck, const QString& title)
{
    if (decks_) {
        controller::on_rec_cue(*decks_, deck, title);
    }
}
void MainDeckActions::add_to_setlist(int deck, const QString& title)
{
    if (decks_) {
        controller::on_to_setlist(*decks_, deck, title);
    }
}
void MainDeckActions::deck_filter_changed(int deck, const QString& address)
{
    if (decks_) {
        controller::on_deck_ip_filter(*decks_, deck, address);
    }
}
void MainDeckActions::choose_source_deck(int deck, int source_deck)
{
    if (decks_) {
        controller::on_deck_source_number(*decks_, deck, source_deck);
    }
}
void MainDeckActions::reload_deck(int deck)
{
    if (decks_) {
        controller::on_deck_reload(*decks_, deck);
    }
}
void MainDeckActions::zoom_deck(int deck, double step)
{
    if (decks_) {
        controller::on_zoom_button(*decks_, deck, step);
    }
}
void MainDeckActions::scroll_zoom_deck(int deck, double factor)
{
    if (decks_) {
        controller::on_scroll_zoom(*decks_, deck, factor);
    }
}
void MainDeckActions::toggle_deck_time_mode(int deck)
{
    if (decks_) {
        controller::on_toggle_remaining_time(*decks_, deck);
    }
}
void MainDeckActions::pop_out_deck(int deck)
{
    if (decks_) {
        controller::on_popout_deck(*decks_, deck);
    }
}
void MainDeckActions::open_deck_in_cue_editor(int deck)
{
    if (decks_) {
        controller::on_open_deck_in_cue_editor(*decks_, deck);
    }
}

namespace {

// Progress and beat are written for every deck on each frame, while texts, BPM, level and overview
// are written only when the frame brings something new.
void show_frame(ui::AppBridge& main, const ui::RefreshFrame& frame)
{
    if (!frame.main_window_there()) {
        return;
    }
    for (int i = 0; i < kDeckWindowCount; ++i) {
        main.deck(i)->set_progress(frame.decks[std::size_t(i)].fraction);
    }
    for (int i = 0; i < kDeckWindowCount; ++i) {
        // A null overview means no new picture in this frame, so the deck keeps the one it shows.
        if (const QImage* overview = frame.decks[std::size_t(i)].overview) {
            main.deck(i)->set_window_image(*overview);
        }
    }
    if (frame.live_text_changed) {
        main.set_timecode_text(frame.live_text);
    }
    for (int i = 0; i < kDeckWindowCount; ++i) {
        const ui::RefreshDeck& deck = frame.decks[std::size_t(i)];
        ui::DeckValues* values = main.deck(i);
        if (frame.time_text_changed(i)) {
            values->set_time_text(frame.shown_time_texts[std::size_t(i)]);
        }
        if (frame.bpm_changed(i)) {
            values->set_bpm(static_cast<float>(deck.bpm));
        }
        values->set_beat(deck.beat);
        // When only deck index 2's level changes, set_level runs for that deck alone, though every
        // deck still gets its beat.
        if (frame.level_changed(i)) {
            values->set_level(frame.levels[std::size_t(i)]);
        }
    }
}

} // namespace

void subscribe_main_window(ui::DisplayViews& views, ui::AppBridge& main)
{
    views.subscribe(ui::guarded(&main, show_frame), ui::guarded(&main, show_track_texts));
}

namespace {

constexpr std::string_view kName = "main";

Result<void> create_main_window(const controller::ProgramContext& program, WindowModuleContext& c)
{
    // MainWindow::create takes both objects by reference, so these pointers own them until the
    // window can. On an early return `made`, declared last, is destroyed first, so the window goes
    // before the objects it was given.
    auto backend = std::make_unique<ProgramMainWindowBackend>(program, c.windows);
    auto actions = std::make_unique<MainDeckActions>(program.decks);
    auto made = MainWindow::create(c.ui, *backend, *actions);
    if (!made) {
        return Error{made.error()};
    }
    MainWindow& window = *made.value();
    if (window.host().window() == nullptr) {
        return Error{"the main window has no native window"};
    }
    // Ownership passes to the window as QObject parent; release() keeps the unique pointers from
    // deleting the same objects a second time.
    backend.release()->setParent(&window);
    actions.release()->setParent(&window);

    const InitialWindowState& initial = c.initial;
    window.set_float_on_top(initial.float_on_top);
    window.set_stacked_layout(initial.stacked_layout);
    ui::AppBridge& main = window.app_bridge();
    main.set_waveform_cues(initial.waveform_cues);
    set_deck_layout_properties(main, initial.two_decks_mode, initial.deck_count);
    main.set_source_addresses(std::make_shared<ui::TextListModel>());
    // now() is read as seconds since the epoch and turned into local time: 0 gives month 1 in UTC,
    // but 12 in a time zone behind it. The month is set once, at creation.
    main.set_current_month(QDateTime::fromSecsSinceEpoch(c.windows.now()).date().month());
    const auto assignments = source_assignment_rows(initial.deck_assignments);
    for (int i = 0; i < kDeckWindowCount; ++i) {
        main.deck(i)->set_source_deck_index(assignments[std::size_t(i)]);
        // The address list set above is new and empty, so no entry can be selected yet; -1 stands
        // for none.
        main.deck(i)->set_source_address_index(-1);
    }
    main.set_project_name(QString::fromStdString(initial.project_name));
    // Subscribed after the initial values are in place, so that they cannot overwrite what a
    // refresh frame has already shown.
    subscribe_main_window(c.windows.views(), main);
    // Closing the main window ends the program even while other windows are open.
    window.host().close_requested.set([] { QCoreApplication::exit(0); });
    // Moves the owning pointer, not the window, so the subscription and the children set up above
    // still refer to a live object. An earlier error return leaves c.set.main untouched.
    c.set.main = std::move(made.value());
    return {};
}

} // namespace

std::shared_ptr<WindowModule> make_main_window_module(const controller::ProgramContext& program)
{
    // The lambda keeps its own copy of the context, because the window is made when the module
    // runs it, not here.
    return window_module(std::string(kName),
                         [program](WindowModuleContext& c) { return create_main_window(program, c); });
}

} // namespace qm::windows
