// The settings window's form record, its field table, its fill from Settings and its collection back.
#pragma once

#include "state/settings.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

// Everything the settings pages edit, as the controls hold it: texts as typed, each selector's text
// with the index of its row, choice numbers, slider values, flags, the frame-rate choice and the
// routing rows. A plain value; equal when every field is equal (a NaN float equals nothing).
struct SettingsForm
{
    // Main page
    std::string ip;
    std::int32_t ip_index = 0;
    std::string port;
    std::int32_t multicast_mode = 0;
    std::string encryption_key;
    float global_timecode_offset = 0.0f;
    FrameRate fps = FrameRate::kFrameRate24;
    // Audio page
    bool ltc_enabled = false;
    float timecode_gain = 0.0f;
    std::string device_name;
    std::int32_t device_name_index = 0;
    std::string sample_rate;
    std::int32_t sample_rate_index = 0;
    std::string buffer_size;
    std::int32_t buffer_size_index = 0;
    bool metronome_enabled = false;
    float metronome_gain = 0.0f;
    float metronome_offset_ms = 0.0f;
    std::vector<std::int32_t> routing;
    // The masks' 32 bits, held as signed integers (all bits set is -1).
    std::int32_t ltc_channel_mask = 0;
    std::int32_t ltc_b_channel_mask = 0;
    std::int32_t metro_channel_mask = 0;
    // Midi page
    bool midi_enabled = false;
    std::string midi_output_device;
    std::int32_t midi_output_device_index = 0;
    std::string midi_input_device;
    std::int32_t midi_input_device_index = 0;
    bool midi_clock_enabled = false;
    bool midi_timecode_enabled = false;
    // OSC page
    bool osc_enabled = false;
    std::string osc_receiver_ip;
    std::int32_t osc_receiver_ip_index = 0;
    std::string osc_receiver_port;
    std::string osc_sender_ip;
    std::string osc_sender_port;
    bool ma3_enabled = false;
    std::string ma3_sender_address;
    std::string ma3_sender_port;
    std::string ma3_base_address;
    std::string ma3_cmd_string;
    // DMX page
    bool artnet_enabled = false;
    std::string artnet_bind_address;
    std::int32_t artnet_bind_address_index = 0;
    bool artnet_control_enabled = false;
    std::string artnet_listen_address;
    std::int32_t artnet_listen_address_index = 0;
    std::string artnet_control_subnet;
    std::string artnet_control_universe;
    std::string artnet_control_channel;
    bool sacn_control_enabled = false;
    std::string sacn_listen_address;
    std::int32_t sacn_listen_address_index = 0;
    std::string sacn_universe;
    std::string sacn_channel;
    // NDI page
    bool ndi_enabled = false;
    std::string ndi_frame_rate;
    bool ndi_full_ui = false;
    std::string ndi_window_seconds;
    // Link/TCNet page
    bool ableton_link_enabled = false;
    bool tcnet_enabled = false;
    std::string tcnet_bind_address;
    std::int32_t tcnet_bind_address_index = 0;
    // Web page
    bool webserver_enabled = false;
    std::string webserver_port;
    std::int32_t webviewer_mode = 0;
    bool sklane_enabled = false;
    std::int32_t sklane_mode = 0;
    std::int32_t sklane_role = 0;
    // Look/Feel page
    std::int32_t fader_control_mode = 0;
    bool track_logging_enabled = false;
    bool always_request_waveforms = false;
    std::int32_t mcp_mode = 0;
    bool fuzzy_matching = false;
    float fuzzy_threshold = 0.0f;
    bool float_on_top = false;
    std::int32_t deck_count = 0;
    bool two_decks_mode = false;
    std::int32_t waveform_shader = 0;
    Hsv hsv{0.0f, 0.0f, 0.0f};
    bool glow = false;
    bool waveform_cues = false;
    // No page: carried from the fill back to Settings unchanged.
    bool scripting_enabled = false;

    bool operator==(const SettingsForm&) const = default;
};

// One field of the form by its name: the member it names, by kind.
struct SettingsFormField
{
    using Member = std::variant<std::string SettingsForm::*, std::int32_t SettingsForm::*,
                                float SettingsForm::*, bool SettingsForm::*, FrameRate SettingsForm::*,
                                Hsv SettingsForm::*, std::vector<std::int32_t> SettingsForm::*>;
    std::string_view name;
    Member member;
};

// Every field of the form once, in page order. Thread-safe: yes.
std::span<const SettingsFormField> settings_form_fields();

// The row of `text` in `list` (first exact match), none when it is not listed.
std::optional<std::int32_t> row_of(const std::vector<std::string>& list, std::string_view text);

// What the form's selectors offer, looked up before the fill.
struct SettingsChoices
{
    std::vector<std::string> interface_addresses;
    std::vector<std::string> audio_devices;
    // The rates of the configured device; empty when it is not found.
    std::vector<std::string> sample_rates;
    std::vector<std::string> buffer_sizes;
    std::vector<std::string> midi_input_ports;
    std::vector<std::string> midi_output_ports;
};

// The form shown for a settings record: numbers as decimal texts, the feed mode from the old flag
// when no mode is stored, "default" for no audio device, (0, 1, 1) for no colour, 30 for no NDI
// rate. A selector's index is the row of its text, -1 when the text is not listed; every text is
// the stored value, listed or not, so showing and closing the window changes no setting.
// Thread-safe: yes.
SettingsForm build_settings_form(const Settings& settings, const SettingsChoices& choices);

// The form that shows `stored`, the record Apply made of `applied`: every text and value is the stored
// one (a port typed as 70000 shows the fallback it was stored as), and each selector keeps the row
// `applied` had for it while its text is unchanged, else it is on no row. Thread-safe: yes.
SettingsForm form_after_apply(const SettingsForm& applied, const Settings& stored);

// A complete Settings record from the form alone: numbers parsed strictly, with each key's
// fallback and bounds; `midi_enable_migrated` and `audio_output_enabled` true, `stacked_layout`
// false (update_settings_from keeps the live values of those three). Never fails. Thread-safe: yes.
Settings collect_settings_from_ui(const SettingsForm& form);

// Replaces every key of `live` with the one in `from`, except `stacked_layout`,
// `audio_output_enabled` and `midi_enable_migrated`, which keep their live values; a live record
// with no audio device keeps none when `from` names "default" (the same device).
// Call it with the settings lock held.
void update_settings_from(Settings& live, const Settings& from);

} // namespace qm
