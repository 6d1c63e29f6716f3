// The settings window's handlers: the opener's fill, Apply, the close that keeps the edits, and the
// audio device pick; each over small seams so the tests drive them with recording stand-ins.
#pragma once

#include "devices/device_cache.hpp"
#include "feed/live/live_view.hpp"
#include "io/interfaces.hpp"
#include "messages/command_sender.hpp"
#include "state/settings.hpp"
#include "state/settings_form.hpp"
#include "windows/display_state.hpp"
#include "windows/settings_view.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::waveform {
class DeckWaveformManager;
}

namespace qm::controller {

// The device lists the settings pages offer. Thread-safe: no (UI thread).
class SettingsDevices
{
  public:
    virtual ~SettingsDevices() = default;
    // "Audio output" device labels, in their order.
    virtual std::vector<std::string> audio_devices() = 0;
    // What the device with this label offers; null when there is no such device.
    virtual std::shared_ptr<const devices::DeviceCaps> audio_device(const std::string& label) = 0;
    // Readable MIDI ports (the input choice) and writable ones (the output choice); nothing when the
    // ports cannot be listed.
    virtual std::optional<std::vector<std::string>> midi_input_ports() = 0;
    virtual std::optional<std::vector<std::string>> midi_output_ports() = 0;
};

// One window's waveform look. Thread-safe: as the manager behind it.
class WaveformLook
{
  public:
    virtual ~WaveformLook() = default;
    virtual void set_shader_index(std::int32_t index) = 0;
    virtual void set_hsv(float h, float s, float v) = 0;
    virtual void set_glow(bool on) = 0;
};

// The look of a window's waveform manager.
std::shared_ptr<WaveformLook> waveform_look_of(std::shared_ptr<waveform::DeckWaveformManager> manager);

// What Apply writes into the windows' bridges (and the main window's float-on-top flag).
struct DeckLayoutValues
{
    bool float_on_top = false;
    bool two_decks_mode = false;
    int deck_count = 4; // 4 or 6
    bool waveform_cues = true;
    bool operator==(const DeckLayoutValues&) const = default;
};

// The handlers' view of the program. Unset members skip their step.
struct SettingsHandlerContext
{
    // The settings window; null once it has gone.
    std::function<windows::SettingsView*()> window;
    // Runs `f` on the shared settings record with the settings lock held.
    std::function<void(const std::function<void(Settings&)>& f)> with_settings;
    // settings.json; none: "settings.json" in the working folder.
    std::optional<std::filesystem::path> settings_path;
    // Brings every service in line with the record (restart_services).
    std::function<void(const Settings&)> restart;
    std::function<void(const DeckLayoutValues&)> push_layout;
    // Main, Monitor, then the six deck windows (the cue editor's look is its own).
    std::vector<std::shared_ptr<WaveformLook>> waveform_looks;
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<MediatorSender> mediator;
    // The pick lists' sources, read outside the settings lock.
    std::shared_ptr<const io::InterfaceSource> interfaces;
    std::shared_ptr<SettingsDevices> devices;
    std::function<std::string()> room_code;
    // Regenerate Code: a new room code saved, and a running sharing client moved to it; gives the code.
    std::function<std::string()> regenerate_room_code;
    // The waveform views' reload requests (Apply reloads the deck windows' waveforms).
    std::shared_ptr<windows::WaveformReloads> reloads = std::make_shared<windows::WaveformReloads>();
};

// The buffer sizes offered when the device offers none, or is not found.
std::vector<std::string> default_buffer_sizes();

// Opens the settings window on the running settings, or raises it when it is shown (keeping its
// edits). The lists are written, `form_loaded` is cleared, the form is filled (so the fill only sets
// `form_loaded`), then the window is shown; a failure to show is logged.
void show_settings_window(const SettingsHandlerContext& c);

// Apply: the form collected into the running settings under the lock, settings.json saved, the
// services restarted (the chat ciphers and the MCP mode among them), then the values that take effect
// at once pushed (deck layout, waveform look and reload, the live deck cleared when past the deck count).
void on_apply_settings(const SettingsHandlerContext& c);

// The close request: the form collected into the running settings and saved; nothing restarted;
// the window hidden.
void save_settings_on_close(const SettingsHandlerContext& c);

// Regenerate Code: the new room code shown on the Web page.
void on_regenerate_room_code(const SettingsHandlerContext& c);

// The Audio page's device pick: that device's rates and channel count; an unknown name changes nothing.
void on_audio_device_selected(const SettingsHandlerContext& c, const std::string& name);

} // namespace qm::controller
