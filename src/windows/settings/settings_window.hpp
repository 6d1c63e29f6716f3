// The settings window: its class over the QML, the program's backend object and the window's module.
#pragma once

#include "controller/midi_learn_handlers.hpp"
#include "controller/program_context.hpp"
#include "controller/settings_handlers.hpp"
#include "controller/update_checks.hpp"
#include "ui/ui_engine.hpp"
#include "util/url_opener.hpp"
#include "windows/program_windows.hpp"
#include "windows/settings/settings_form_holder.hpp"
#include "windows/settings_view.hpp"
#include "windows/window_module.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qm::windows {

// The settings window. What its QML and the program share (names exact):
//   Context properties `settings_form` (SettingsFormHolder) and `settings_backend`
//   (SettingsWindowBackend), both reached typed through SettingsWindowGlobals:
//     `form`: a map keyed by the SettingsForm field names (settings_form.hpp); `hsv` is {h, s, v},
//       `routing` a list of ints, `fps` an int 0-3 (24, 25, 29.97, 30), masks ints (all bits: -1);
//     `pending_changes`, `form_loaded`: flags (Apply clears `pending_changes`);
//     `set_field(name, value)`: one field through the same rule as writing the whole `form`;
//     the backend's actions: `apply_settings()`, `check_for_update()`, `regenerate_room_code()`,
//       `open_link(url)`, `start_midi_learn(target)`, `stop_midi_learn()`, `audio_device_selected(name)`.
//   Root properties the program writes: `app_version`, `room_code` (strings); `interface_labels`,
//     `interface_addresses`, `audio_devices`, `sample_rates`, `buffer_sizes`, `midi_devices` (readable
//     ports: the input choice), `midi_output_devices` (writable ports: the output choice) (lists of
//     strings); `audio_channel_count` (int). The window keeps `current_tab` (int, 0 = Main) itself.
class SettingsWindow : public ProgramWindow, public SettingsView
{
  public:
    // Builds the window from SettingsWindow.qml with its form holder and `backend` in the context; the
    // backend must outlive the window.
    static Result<std::unique_ptr<SettingsWindow>> create(ui::UiEngine& ui, SettingsWindowBackend& backend);

    SettingsFormHolder& form_holder() { return *holder_; }

    bool is_visible() const override { return ProgramWindow::is_visible(); }
    Result<void> show_window() override;
    void raise_window() override { ProgramWindow::raise_window(); }
    void hide_window() override { hide(); }
    SettingsForm form() const override { return holder_->record(); }
    void set_form(const SettingsForm& form) override { holder_->set_record(form); }
    bool form_loaded() const override { return holder_->form_loaded(); }
    void set_form_loaded(bool on) override { holder_->set_form_loaded(on); }
    bool pending_changes() const override { return holder_->pending_changes(); }
    void set_interface_addresses(const std::vector<std::string>& v) override;
    void set_interface_labels(const std::vector<std::string>& v) override;
    void set_audio_devices(const std::vector<std::string>& v) override;
    void set_sample_rates(const std::vector<std::string>& v) override;
    void set_buffer_sizes(const std::vector<std::string>& v) override;
    void set_midi_devices(const std::vector<std::string>& v) override;
    void set_midi_output_devices(const std::vector<std::string>& v) override;
    void set_audio_channel_count(int count) override;
    void set_room_code(const std::string& code) override;
    void set_app_version(const std::string& text) override;
    int current_tab() const override;
    void set_current_tab(int tab) override;

  private:
    using ProgramWindow::ProgramWindow;
    SettingsFormHolder* holder_ = nullptr; // a child of the window's host
};

// The program's answers to the settings window: Apply, the device pick, Regenerate Code and MIDI learn
// through the settings and learn handlers, the pages' links through the URL opener (a failure logged as
// "Failed to open URL {}: {}") and Check For Update through the program's update checks (an interactive
// check when updates are on, else a line saying they are only in the release AppImage).
// Thread-safe: no (UI thread only).
class ProgramSettingsBackend final : public SettingsWindowBackend
{
  public:
    // `opener` outlives the backend.
    ProgramSettingsBackend(std::shared_ptr<const controller::SettingsHandlerContext> context,
                           std::shared_ptr<midi::MidiDevices> midi, UrlOpener& opener = desktop_url_opener(),
                           std::shared_ptr<const controller::UpdateChecks> updates = nullptr);

    void apply_settings() override;
    void start_midi_learn(int target) override;
    void stop_midi_learn() override;
    void audio_device_selected(const QString& name) override;
    // Returns once the launcher has started; its result is logged from the opener's thread.
    void open_link(const QString& url) override;
    void regenerate_room_code() override;
    // None provided: updates are off.
    void check_for_update() override;

  private:
    std::shared_ptr<const controller::SettingsHandlerContext> context_;
    controller::MidiLearnHandlers midi_learn_;
    UrlOpener& opener_;
    std::shared_ptr<const controller::UpdateChecks> updates_;
};

// The settings window's module: the window named "settings", opened through the settings handlers'
// fill (the running settings, the device lists), saved into settings.json when closed. MIDI learn goes
// to the `midi::MidiDevices` the program provides (none: learning starts nothing); links to the
// `UrlOpener` it provides (none: the desktop's); Check For Update to the `controller::UpdateChecks` it
// provides (none: updates are off).
std::shared_ptr<WindowModule> make_settings_window_module(const controller::ProgramContext& program);

} // namespace qm::windows
