// The controller's window directory over the program's windows, and its callback and mediator routing.
#include "controller/program_handlers.hpp"

#include "controller/list_file_actions.hpp"
#include "controller/transport_handlers.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QThread>

namespace qm::controller {

namespace {

template <class W> W* on_ui_thread(W* window)
{
    if (window == nullptr || QThread::currentThread() != window->thread()) {
        return nullptr;
    }
    return window;
}

} // namespace

class WindowSetDirectory::Ref final : public BridgeWindow
{
  public:
    explicit Ref(windows::ProgramWindow* window) : window_(window) {}
    windows::ProgramWindow* get() const { return on_ui_thread(window_.data()); }

    ui::AppBridge& app_bridge() override { return window_->app_bridge(); }
    bool is_visible() const override { return window_->is_visible(); }
    Result<void> show() override
    {
        window_->show();
        if (!window_->is_visible()) {
            return make_error("the window system did not show the window");
        }
        return {};
    }
    void focus() override { window_->raise_window(); }
    void request_redraw() override { window_->request_redraw(); }

  private:
    QPointer<windows::ProgramWindow> window_;
};

WindowSetDirectory::WindowSetDirectory(windows::WindowSet& set) : set_(set)
{
    monitor_ = std::make_unique<Ref>(set.monitor.get());
    for (std::size_t i = 0; i < decks_.size(); ++i) {
        decks_[i] = std::make_unique<Ref>(set.decks[i].get());
    }
    cue_ = std::make_unique<Ref>(set.cue.get());
    overlay_ = std::make_unique<Ref>(set.timecode_overlay.get());
}

WindowSetDirectory::~WindowSetDirectory() = default;

windows::MainWindowInterface* WindowSetDirectory::main_window()
{
    return on_ui_thread(set_.main.get());
}

void WindowSetDirectory::request_main_redraw()
{
    if (windows::MainWindow* main = on_ui_thread(set_.main.get())) {
        if (QQuickWindow* window = main->host().window()) {
            window->update();
        }
    }
}

BridgeWindow* WindowSetDirectory::monitor_window()
{
    return monitor_->get() != nullptr ? monitor_.get() : nullptr;
}

BridgeWindow* WindowSetDirectory::deck_window(std::size_t index)
{
    if (index >= decks_.size()) {
        return nullptr;
    }
    return decks_[index]->get() != nullptr ? decks_[index].get() : nullptr;
}

BridgeWindow* WindowSetDirectory::cue_window()
{
    return cue_->get() != nullptr ? cue_.get() : nullptr;
}

BridgeWindow* WindowSetDirectory::timecode_overlay_window()
{
    return overlay_->get() != nullptr ? overlay_.get() : nullptr;
}

UiPoster qt_ui_poster()
{
    return [](std::function<void()> closure) -> Result<void> {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return make_error("no event loop");
        }
        if (!QMetaObject::invokeMethod(app, std::move(closure), Qt::QueuedConnection)) {
            return make_error("the event loop refused the update");
        }
        return {};
    };
}

ControllerWindowHandlers::ControllerWindowHandlers(std::shared_ptr<DeckHandlerContext> context,
                                                   std::shared_ptr<midi::MidiDevices> midi,
                                                   std::shared_ptr<const project::ProjectTaskContext> project)
    : context_(std::move(context)), project_(std::move(project)), midi_learn_(std::move(midi))
{
}

void ControllerWindowHandlers::send_mediator_number(int key, double value)
{
    on_deck_select(*context_, key, value);
}
void ControllerWindowHandlers::record_cue(int deck, const QString& title)
{
    on_rec_cue(*context_, deck, title);
}
void ControllerWindowHandlers::add_to_setlist(int deck, const QString& title)
{
    on_to_setlist(*context_, deck, title);
}
void ControllerWindowHandlers::deck_filter_changed(int deck, const QString& address)
{
    on_deck_ip_filter(*context_, deck, address);
}
void ControllerWindowHandlers::choose_source_deck(int deck, int source_deck)
{
    on_deck_source_number(*context_, deck, source_deck);
}
void ControllerWindowHandlers::reload_deck(int deck)
{
    on_deck_reload(*context_, deck);
}
void ControllerWindowHandlers::zoom_deck(int deck, double step)
{
    on_zoom_button(*context_, deck, step);
}
void ControllerWindowHandlers::scroll_zoom_deck(int deck, double factor)
{
    on_scroll_zoom(*context_, deck, factor);
}
void ControllerWindowHandlers::toggle_deck_time_mode(int deck)
{
    on_toggle_remaining_time(*context_, deck);
}
void ControllerWindowHandlers::pop_out_deck(int deck)
{
    on_popout_deck(*context_, deck);
}
void ControllerWindowHandlers::open_deck_in_cue_editor(int deck)
{
    on_open_deck_in_cue_editor(*context_, deck);
}
void ControllerWindowHandlers::mixer_filter_changed(int, const QString& address)
{
    on_mixer_ip_filter(*context_, address);
}
void ControllerWindowHandlers::mixer_deck_changed(int, int index)
{
    on_mixer_assignment(*context_, index);
}
void ControllerWindowHandlers::zoom_deck_window(int deck_index, double step)
{
    if (deck_index >= 0) {
        on_deck_window_zoom_button(*context_, static_cast<std::size_t>(deck_index), step);
    }
}
void ControllerWindowHandlers::scroll_zoom_deck_window(int deck_index, double factor)
{
    if (deck_index >= 0) {
        on_deck_window_scroll_zoom(*context_, static_cast<std::size_t>(deck_index), factor);
    }
}
void ControllerWindowHandlers::select_timecode_b_deck(int deck)
{
    on_timecode_b_deck(*context_, deck);
}
void ControllerWindowHandlers::deck_transport_command(const QString& command, int deck, int value)
{
    on_deck_transport_command(*context_, command, deck, value);
}
void ControllerWindowHandlers::set_on_air(bool on)
{
    on_live_toggled(*context_, on);
}
void ControllerWindowHandlers::stacked_layout_changed(bool stacked)
{
    on_layout_toggled(*context_, stacked);
}
void ControllerWindowHandlers::start_midi_learn(int target)
{
    midi_learn_.on_midi_learn_start(target);
}
void ControllerWindowHandlers::stop_midi_learn()
{
    midi_learn_.on_midi_learn_stop();
}
void ControllerWindowHandlers::start_mapping_learn(int kind, int value)
{
    midi_learn_.on_midi_mapping_learn_start(kind, value);
}
void ControllerWindowHandlers::stop_pending_midi_learn()
{
    midi_learn_.on_midi_mapping_window_close();
}

void ControllerWindowHandlers::project_name_changed(const QString& text)
{
    if (project_) {
        project_->metadata->set_project_name(text.toStdString());
    }
}
void ControllerWindowHandlers::import_project()
{
    if (project_) {
        project::import_project_file(project_);
    }
}
void ControllerWindowHandlers::export_project()
{
    if (project_) {
        project::export_project_file(project_);
    }
}
void ControllerWindowHandlers::import_cuelist()
{
    if (project_) {
        import_cuelist_dialog(context_->windows, *project_);
    }
}
void ControllerWindowHandlers::export_cuelist()
{
    if (project_) {
        export_cuelist_file(project_);
    }
}
void ControllerWindowHandlers::save_cuelist_on_close()
{
    if (project_) {
        controller::save_cuelist_on_close(*project_);
    }
}
void ControllerWindowHandlers::import_setlist()
{
    if (project_) {
        import_setlist_dialog(context_->windows, *project_);
    }
}
void ControllerWindowHandlers::export_setlist()
{
    if (project_) {
        export_setlist_file(project_);
    }
}
void ControllerWindowHandlers::save_setlist_on_close()
{
    if (project_) {
        controller::save_setlist_on_close(*project_);
    }
}

void ControllerWindowHandlers::show_settings_window()
{
    if (settings_) {
        controller::show_settings_window(*settings_);
    }
}

void ControllerWindowHandlers::apply_settings()
{
    if (settings_) {
        on_apply_settings(*settings_);
    }
}

void ControllerWindowHandlers::save_settings_on_close()
{
    if (settings_) {
        controller::save_settings_on_close(*settings_);
    }
}

void ControllerWindowHandlers::audio_device_selected(const QString& name)
{
    if (settings_) {
        on_audio_device_selected(*settings_, name.toStdString());
    }
}

ControllerMediatorHandlers::ControllerMediatorHandlers(std::shared_ptr<MediatorHandlerContext> context)
    : context_(std::move(context))
{
}

void ControllerMediatorHandlers::handle_live_deck_selected(std::int32_t, double value)
{
    controller::handle_live_deck_selected(*context_, value);
}
void ControllerMediatorHandlers::handle_timecode_b_deck_selected(std::int32_t, double value)
{
    controller::handle_timecode_b_deck_selected(*context_, value);
}
void ControllerMediatorHandlers::handle_live_flag(std::int32_t, double value)
{
    controller::handle_live_flag(*context_, value);
}
void ControllerMediatorHandlers::handle_record_cue(std::int32_t deck, std::string text)
{
    controller::handle_record_cue(*context_, deck, text);
}
void ControllerMediatorHandlers::handle_add_to_setlist(std::int32_t deck, std::string text)
{
    controller::handle_add_to_setlist(*context_, deck, text);
}

} // namespace qm::controller
