// The settings window's opener, Apply, close and audio device pick.
#include "controller/settings_handlers.hpp"

#include "io/interfaces.hpp"
#include "state/settings_form.hpp"
#include "waveform/deck_waveform_manager.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace qm::controller {

namespace {

// Fills the settings window from the running settings and the device lists, and stores its form
// back on Apply and on close. The running settings are reached only through with_settings, and the
// handlers work on a copy taken there, so file writes and device listing happen outside that call.
// Apply also hands the stored record to the restart, layout and waveform hooks, the last through a
// thin adapter over each waveform manager; closing only saves and hides. The window is looked up
// in each handler and may be null.
class ManagerLook final : public WaveformLook
{
  public:
    explicit ManagerLook(std::shared_ptr<waveform::DeckWaveformManager> manager)
        : manager_(std::move(manager))
    {
    }
    void set_shader_index(std::int32_t index) override { manager_->set_shader_index(index); }
    void set_hsv(float h, float s, float v) override { manager_->set_hsv(h, s, v); }
    void set_glow(bool on) override { manager_->set_glow(on); }

  private:
    std::shared_ptr<waveform::DeckWaveformManager> manager_;
};

// Makes selector texts, such as "48000" from 48000. The chosen sample rate is later looked up
// among these texts, so both sides must be written the same way.
template <class T> std::vector<std::string> decimal_texts(const std::vector<T>& values)
{
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const T v : values) {
        texts.push_back(std::to_string(v));
    }
    return texts;
}

std::filesystem::path settings_file(const SettingsHandlerContext& c)
{
    // The fallback is a relative path, so it resolves against the process's working directory.
    return c.settings_path.value_or(std::filesystem::path("settings.json"));
}

// The form collected into the running settings under the lock; the record as it now stands.
std::optional<Settings> store_form(const SettingsHandlerContext& c, const std::optional<SettingsForm>& form)
{
    if (!c.with_settings) {
        return std::nullopt;
    }
    std::optional<Settings> result;
    // Parsing happens before the lock: only the assignment needs it.
    std::optional<Settings> collected;
    if (form) {
        collected = collect_settings_from_ui(*form);
    }
    // The closure writes to locals by reference, so with_settings has to run it before returning.
    c.with_settings([&](Settings& live) {
        if (collected) {
            update_settings_from(live, *collected);
        }
        // Copied in the same locked step as the update, so the caller saves exactly what was
        // stored even if another thread changes the settings right after. With no form this is
        // simply the current record.
        result = live;
    });
    return result;
}

void save(const SettingsHandlerContext& c, const Settings& record)
{
    const auto file = settings_file(c);
    // A failed write is only logged; the running settings keep their new values.
    if (auto saved = save_settings(record, file); !saved) {
        spdlog::error("Failed to save settings to {}: {}", file.string(), saved.error());
    }
}

// No window gives no form, which store_form takes as nothing to change.
std::optional<SettingsForm> read_form(windows::SettingsView* window)
{
    if (window == nullptr) {
        return std::nullopt;
    }
    return window->form();
}

windows::SettingsView* window_of(const SettingsHandlerContext& c)
{
    return c.window ? c.window() : nullptr;
}

} // namespace

std::shared_ptr<WaveformLook> waveform_look_of(std::shared_ptr<waveform::DeckWaveformManager> manager)
{
    // A null manager gives a null look, which Apply skips.
    if (!manager) {
        return nullptr;
    }
    return std::make_shared<ManagerLook>(std::move(manager));
}

// Offered when there is no device information, or when the device lists no sizes of its own.
std::vector<std::string> default_buffer_sizes()
{
    return {"128", "256", "512", "1024", "2048"};
}

void show_settings_window(const SettingsHandlerContext& c)
{
    windows::SettingsView* window = window_of(c);
    if (window == nullptr) {
        return;
    }
    // An open window is only raised, since filling it again would overwrite edits that have not
    // been applied.
    if (window->is_visible()) {
        window->raise_window();
        return;
    }
    Settings settings;
    if (c.with_settings) {
        c.with_settings([&settings](Settings& live) { settings = live; });
    }

    // The lookups run without the settings lock: listing devices can take a while.
    std::vector<std::string> addresses;
    std::vector<std::string> labels;
    if (c.interfaces) {
        // Both lists grow together, so row n of the addresses and row n of the labels are the same
        // interface. One without a name is shown by its address alone.
        for (const auto& entry : io::list_ipv4_interfaces(*c.interfaces)) {
            addresses.push_back(entry.address);
            labels.push_back(entry.name.empty() ? entry.address : entry.address + " (" + entry.name + ")");
        }
    }
    SettingsChoices choices;
    choices.interface_addresses = addresses;
    // Stays at two when the device cannot be queried.
    int channel_count = 2;
    choices.buffer_sizes = default_buffer_sizes();
    if (c.devices) {
        choices.audio_devices = c.devices->audio_devices();
        // With no stored device name, the capabilities of "default" are asked for.
        const std::string device = settings.audio_settings.device_name.value_or("default");
        if (auto caps = c.devices->audio_device(device)) {
            choices.sample_rates = decimal_texts(caps->sample_rates);
            if (!caps->buffer_sizes.empty()) {
                choices.buffer_sizes = decimal_texts(caps->buffer_sizes);
            }
            channel_count = caps->max_channels;
        }
        // A failed port listing becomes an empty list, so the window still opens.
        choices.midi_input_ports = c.devices->midi_input_ports().value_or(std::vector<std::string>{});
        choices.midi_output_ports = c.devices->midi_output_ports().value_or(std::vector<std::string>{});
    }
    // Built from the same choices that are sent to the window below, so the form and the lists
    // agree.
    const SettingsForm form = build_settings_form(settings, choices);

    // The lists first, so each selector finds its row when the form arrives.
    if (c.room_code) {
        window->set_room_code(c.room_code());
    }
    window->set_interface_addresses(addresses);
    window->set_interface_labels(labels);
    window->set_audio_devices(choices.audio_devices);
    window->set_sample_rates(choices.sample_rates);
    window->set_buffer_sizes(choices.buffer_sizes);
    window->set_midi_devices(choices.midi_input_ports);
    window->set_midi_output_devices(choices.midi_output_ports);
    window->set_audio_channel_count(channel_count);
    // Cleared before the fill, so the fill is what sets it again and the first edit after it is pending.
    window->set_form_loaded(false);
    window->set_form(form);
    if (auto shown = window->show_window(); !shown) {
        spdlog::error("Error showing {} window: {}", "settings", shown.error());
    }
}

void on_apply_settings(const SettingsHandlerContext& c)
{
    const std::optional<SettingsForm> form = read_form(window_of(c));
    // Without a window the current record still comes back, so the steps below run with unchanged
    // settings. Only a missing with_settings ends Apply here.
    const std::optional<Settings> stored = store_form(c, form);
    if (!stored) {
        return;
    }
    const Settings& s = *stored;
    save(c, s);
    // The pages show what was stored: a text that did not parse, or was out of range, shows its fallback.
    if (windows::SettingsView* window = window_of(c); window != nullptr && form) {
        window->set_form(form_after_apply(*form, s));
    }
    if (c.restart) {
        c.restart(s);
    }
    // Any deck count other than 6 is pushed as 4, so a stored 5 shows four decks.
    if (c.push_layout) {
        c.push_layout(
            DeckLayoutValues{s.float_on_top, s.two_decks_mode, s.deck_count == 6 ? 6 : 4, s.waveform_cues});
    }
    for (const auto& look : c.waveform_looks) {
        if (!look) {
            continue;
        }
        look->set_shader_index(s.waveform_shader.value_or(0));
        // Without a stored colour the look keeps the one it has, whereas a missing shader index
        // falls back to 0.
        if (s.hsv) {
            look->set_hsv(s.hsv->h, s.hsv->s, s.hsv->v);
        }
        look->set_glow(s.glow);
    }
    if (c.live) {
        // Marks each deck for reloading. The relaxed store orders nothing else, so a reader that
        // sees the flag cannot infer from it that other data is visible too.
        for (auto& flag : c.reloads->decks) {
            flag.store(true, std::memory_order_relaxed);
        }
        // A live deck the new deck count no longer shows is no longer live.
        const std::size_t live_deck = c.live->live().live_deck;
        // With a limit of 4, live deck 5 leads to a post of 0, meaning none, while deck 4 stays
        // live. The post's result is dropped.
        if (live_deck > c.live->active_deck_limit() && c.mediator) {
            (void)c.mediator->post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, 0.0});
        }
    }
}

void save_settings_on_close(const SettingsHandlerContext& c)
{
    windows::SettingsView* window = window_of(c);
    if (window == nullptr) {
        return;
    }
    // Stores and saves like Apply but runs none of its hooks, so changed settings are on record
    // without a restart or layout push. The window is hidden even if nothing could be stored or
    // the save failed.
    if (const std::optional<Settings> stored = store_form(c, read_form(window))) {
        save(c, *stored);
    }
    window->hide_window();
}

void on_audio_device_selected(const SettingsHandlerContext& c, const std::string& name)
{
    windows::SettingsView* window = window_of(c);
    if (window == nullptr || !c.devices) {
        return;
    }
    const auto caps = c.devices->audio_device(name);
    // A device that cannot be queried leaves the window's lists and form as they were.
    if (!caps) {
        return;
    }
    const std::vector<std::string> rates = decimal_texts(caps->sample_rates);
    window->set_sample_rates(rates);
    window->set_audio_channel_count(caps->max_channels);
    // The rate selector stays on the row of its text in the new list, or on none.
    SettingsForm form = window->form();
    // With rates 44100, 48000 and 96000, a form text of "48000" selects row 1, while "88200" gives
    // -1 and the text itself stays in the form.
    form.sample_rate_index = row_of(rates, form.sample_rate).value_or(-1);
    window->set_form(form);
}

void on_regenerate_room_code(const SettingsHandlerContext& c)
{
    if (!c.regenerate_room_code) {
        return;
    }
    // The new code is made whether or not a window exists; the window only shows it.
    const std::string code = c.regenerate_room_code();
    if (auto* window = c.window ? c.window() : nullptr) {
        window->set_room_code(code);
    }
}

} // namespace qm::controller
