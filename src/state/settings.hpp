// The settings record (settings.json): the program's whole configuration, its reader, writer and migration.
#pragma once

#include "state/json_record.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The timecode frame rate, stored in settings.json by name ("FrameRate24" ...); the index is the code.
enum class FrameRate : std::uint8_t
{
    kFrameRate24 = 0,
    kFrameRate25 = 1,
    kFrameRate29 = 2, // 29.97
    kFrameRate30 = 3,
};

std::string_view frame_rate_name(FrameRate rate);
double frame_rate_fps(FrameRate rate);

struct Hsv
{
    float h = 0.0f;
    float s = 1.0f;
    float v = 1.0f;
    bool operator==(const Hsv&) const = default;
};

struct AudioSettings
{
    std::optional<std::string> device_name;
    std::uint64_t buffer_size = 512;
    std::uint32_t sample_rate = 44100;
    float timecode_gain = 1.0f;
    float metronome_gain = 1.0f;
    std::vector<std::int32_t> routing;
    std::uint32_t ltc_channel_mask = 0xFFFFFFFFu;
    std::uint32_t ltc_b_channel_mask = 0;
    std::uint32_t metro_channel_mask = 0xFFFFFFFFu;
    float metronome_offset_ms = 0.0f;
    bool operator==(const AudioSettings&) const = default;
};

struct MidiSettings
{
    std::optional<std::string> midi_output_device;
    // At most one input port name; the file may hold a list, of which the first is kept.
    std::optional<std::string> midi_input_devices;
    bool operator==(const MidiSettings&) const = default;
};

// The fields in key order (the order of the file and of the array form). Initialisers are the fresh record.
struct Settings
{
    bool ltc_enabled = true;
    FrameRate fps = FrameRate::kFrameRate30;
    std::string ip = "127.0.0.1";
    std::uint16_t port = 3650;
    bool multicast = false;
    std::optional<std::uint8_t> multicast_mode = 2;
    bool artnet_enabled = false;
    std::string artnet_bind_address = "127.0.0.1";
    bool artnet_control_enabled = false;
    std::string artnet_listen_address = "127.0.0.1";
    std::uint16_t artnet_control_subnet = 0;
    std::uint16_t artnet_control_universe = 0;
    std::uint16_t artnet_control_channel = 0;
    bool sacn_control_enabled = false;
    std::string sacn_listen_address = "127.0.0.1";
    std::uint16_t sacn_universe = 1;
    std::uint16_t sacn_channel = 0;
    bool tcnet_enabled = false;
    std::string tcnet_bind_address = "127.0.0.1";
    bool osc_enabled = false;
    std::string osc_sender_ip = "127.0.0.1";
    std::uint16_t osc_sender_port = 9000;
    std::string osc_receiver_ip = "127.0.0.1";
    std::uint16_t osc_receiver_port = 8000;
    bool midi_enabled = false;
    bool midi_enable_migrated = true;
    MidiSettings midi_settings;
    bool midi_clock_enabled = false;
    bool midi_timecode_enabled = false;
    bool ableton_link_enabled = false;
    bool scripting_enabled = false;
    AudioSettings audio_settings;
    std::optional<std::string> encryption_key;
    std::optional<double> ndi_frame_rate = 30.0;
    bool ndi_enabled = false;
    bool ndi_full_ui = true;
    double ndi_window_seconds = 4.0;
    bool webserver_enabled = false;
    std::uint16_t webserver_port = 8080;
    std::uint8_t webviewer_mode = 0;
    bool sklane_enabled = false;
    std::uint8_t sklane_mode = 0;
    std::uint8_t sklane_role = 0;
    std::uint8_t mcp_mode = 0;
    std::optional<std::int32_t> waveform_shader = 0;
    std::optional<Hsv> hsv = Hsv{};
    bool glow = false;
    bool waveform_cues = true;
    bool float_on_top = false;
    bool stacked_layout = false;
    std::uint8_t deck_count = 4;
    bool audio_output_enabled = true;
    bool metronome_enabled = false;
    bool ma3_enabled = false;
    std::string ma3_cmd_string = "Master 3.1 at BPM $BPM";
    std::string ma3_sender_address = "127.0.0.1";
    std::uint16_t ma3_sender_port = 9000;
    std::string ma3_base_address = "/gma3/cmd";
    bool track_logging_enabled = false;
    bool always_request_waveforms = false;
    bool two_decks_mode = false;
    bool fuzzy_matching = false;
    float fuzzy_threshold = 0.8f;
    float global_timecode_offset = 0.0f;
    std::uint8_t fader_control_mode = 0;

    bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsKeyCount = 65;

// The fresh record, used when there is no settings.json.
Settings default_settings();

// Reads settings.json text: the object form (or the positional array form), with the record's
// error texts and the position at which reading stopped. Thread-safe: yes.
json_record::ReadResult<Settings> deserialize_settings(std::string_view text);

// The settings.json text of a record: key order, two-space indentation, no final line break.
// A non-finite number is written as the key's fresh value (null would make the file unreadable).
std::string serialize_settings(const Settings& record);

// Writes the record to `path` through the atomic save (a new file gets mode 0600: it holds the chat key).
// The error is the file system's. The record is not changed. Thread-safe: yes (for distinct paths).
Result<void> save_settings(const Settings& record, const std::filesystem::path& path);

// The one-time MIDI migration, run on the record just read: turns MIDI on when a device is named,
// marks the record migrated and saves it to `path` (a failed save is ignored).
void migrate_midi_settings(Settings& record, const std::filesystem::path& path);

// A deep copy.
Settings settings_clone(const Settings& record);

// The feed mode: `multicast_mode`, or when it is none, 1 with `multicast` set and 2 without.
std::uint8_t feed_mode(const Settings& record);

} // namespace qm
