// The settings record: fresh values, the settings.json reader and writer, the MIDI migration.
#include "state/settings.hpp"

#include "state/atomic_file.hpp"
#include "state/json_writer.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cmath>

namespace qm {

namespace jr = json_record;

namespace {

using jr::Absent;
using jr::FieldShape;
using jr::ReadStatus;

constexpr std::array<std::string_view, 4> kFrameRateNames = {"FrameRate24", "FrameRate25", "FrameRate29",
                                                             "FrameRate30"};

constexpr std::array<FieldShape, kSettingsKeyCount> kSettingsFields = {{
    {"ltc_enabled", Absent::kRequired},
    {"fps", Absent::kRequired},
    {"ip", Absent::kRequired},
    {"port", Absent::kRequired},
    {"multicast", Absent::kDefault},
    {"multicast_mode", Absent::kDefault},
    {"artnet_enabled", Absent::kRequired},
    {"artnet_bind_address", Absent::kRequired},
    {"artnet_control_enabled", Absent::kDefault},
    {"artnet_listen_address", Absent::kDefault},
    {"artnet_control_subnet", Absent::kDefault},
    {"artnet_control_universe", Absent::kDefault},
    {"artnet_control_channel", Absent::kDefault},
    {"sacn_control_enabled", Absent::kDefault},
    {"sacn_listen_address", Absent::kDefault},
    {"sacn_universe", Absent::kDefault},
    {"sacn_channel", Absent::kDefault},
    {"tcnet_enabled", Absent::kDefault},
    {"tcnet_bind_address", Absent::kDefault},
    {"osc_enabled", Absent::kRequired},
    {"osc_sender_ip", Absent::kRequired},
    {"osc_sender_port", Absent::kRequired},
    {"osc_receiver_ip", Absent::kRequired},
    {"osc_receiver_port", Absent::kRequired},
    {"midi_enabled", Absent::kRequired},
    {"midi_enable_migrated", Absent::kDefault},
    {"midi_settings", Absent::kDefault},
    {"midi_clock_enabled", Absent::kDefault},
    {"midi_timecode_enabled", Absent::kDefault},
    {"ableton_link_enabled", Absent::kRequired},
    {"scripting_enabled", Absent::kRequired},
    {"audio_settings", Absent::kRequired},
    {"encryption_key", Absent::kOptional},
    {"ndi_frame_rate", Absent::kOptional},
    {"ndi_enabled", Absent::kRequired},
    {"ndi_full_ui", Absent::kDefault},
    {"ndi_window_seconds", Absent::kDefault},
    {"webserver_enabled", Absent::kDefault},
    {"webserver_port", Absent::kDefault},
    {"webviewer_mode", Absent::kDefault},
    {"sklane_enabled", Absent::kDefault},
    {"sklane_mode", Absent::kDefault},
    {"sklane_role", Absent::kDefault},
    {"mcp_mode", Absent::kDefault},
    {"waveform_shader", Absent::kOptional},
    {"hsv", Absent::kOptional},
    {"glow", Absent::kRequired},
    {"waveform_cues", Absent::kDefault},
    {"float_on_top", Absent::kDefault},
    {"stacked_layout", Absent::kDefault},
    {"deck_count", Absent::kDefault},
    {"audio_output_enabled", Absent::kDefault},
    {"metronome_enabled", Absent::kDefault},
    {"ma3_enabled", Absent::kDefault},
    {"ma3_cmd_string", Absent::kDefault},
    {"ma3_sender_address", Absent::kDefault},
    {"ma3_sender_port", Absent::kDefault},
    {"ma3_base_address", Absent::kDefault},
    {"track_logging_enabled", Absent::kDefault},
    {"always_request_waveforms", Absent::kDefault},
    {"two_decks_mode", Absent::kDefault},
    {"fuzzy_matching", Absent::kDefault},
    {"fuzzy_threshold", Absent::kDefault},
    {"global_timecode_offset", Absent::kDefault},
    {"fader_control_mode", Absent::kDefault},
}};

constexpr std::array<FieldShape, 10> kAudioFields = {{
    {"device_name", Absent::kOptional},
    {"buffer_size", Absent::kRequired},
    {"sample_rate", Absent::kRequired},
    {"timecode_gain", Absent::kRequired},
    {"metronome_gain", Absent::kRequired},
    {"routing", Absent::kRequired},
    {"ltc_channel_mask", Absent::kDefault},
    {"ltc_b_channel_mask", Absent::kDefault},
    {"metro_channel_mask", Absent::kDefault},
    {"metronome_offset_ms", Absent::kDefault},
}};

constexpr std::array<FieldShape, 2> kMidiFields = {{
    {"midi_output_device", Absent::kOptional},
    {"midi_input_devices", Absent::kDefault},
}};

constexpr std::array<FieldShape, 3> kHsvFields = {{
    {"h", Absent::kRequired},
    {"s", Absent::kRequired},
    {"v", Absent::kRequired},
}};

// Stores a read value into a field, or passes the read error on.
template <typename Field, typename Value> ReadStatus assign(Field& field, jr::ReadResult<Value> result)
{
    if (!result) {
        return std::move(result).error();
    }
    field = std::move(result).value();
    return {};
}

template <typename T, typename ReadValue>
ReadStatus read_optional(jr::Reader& reader, std::optional<T>& field, ReadValue read_value)
{
    auto null = reader.read_null();
    if (!null) {
        return std::move(null).error();
    }
    if (*null) {
        field.reset();
        return {};
    }
    T value{};
    if (auto s = read_value(value); !s) {
        return s;
    }
    field = std::move(value);
    return {};
}

ReadStatus read_text_option(jr::Reader& reader, std::optional<std::string>& field)
{
    return read_optional(reader, field, [&](std::string& v) { return assign(v, reader.read_string()); });
}

// A text, a list of texts (the first is kept) or null; anything else fails as the untagged form does.
ReadStatus read_one_or_many(jr::Reader& reader, std::optional<std::string>& field)
{
    auto null = reader.read_null();
    if (!null) {
        return std::move(null).error();
    }
    if (*null) {
        field.reset();
        return {};
    }
    auto value = reader.read_any();
    if (!value) {
        return std::move(value).error();
    }
    if (value->kind == jr::Value::Kind::kString) {
        field = std::move(value->text);
        return {};
    }
    if (value->kind == jr::Value::Kind::kArray) {
        bool all_texts = true;
        for (const jr::Value& item : value->items) {
            all_texts = all_texts && item.kind == jr::Value::Kind::kString;
        }
        if (all_texts) {
            if (value->items.empty()) {
                field.reset();
            } else {
                field = std::move(value->items.front().text);
            }
            return {};
        }
    }
    return jr::custom_error("data did not match any variant of untagged enum OneOrMany");
}

ReadStatus read_hsv(jr::Reader& reader, Hsv& hsv)
{
    return reader.read_struct({"struct Hsv", kHsvFields}, [&](std::size_t i) -> ReadStatus {
        switch (i) {
        case 0:
            return assign(hsv.h, reader.read_f32());
        case 1:
            return assign(hsv.s, reader.read_f32());
        default:
            return assign(hsv.v, reader.read_f32());
        }
    });
}

ReadStatus read_midi(jr::Reader& reader, MidiSettings& midi)
{
    midi = MidiSettings{};
    return reader.read_struct({"struct MidiSettings", kMidiFields}, [&](std::size_t i) -> ReadStatus {
        if (i == 0) {
            return read_text_option(reader, midi.midi_output_device);
        }
        return read_one_or_many(reader, midi.midi_input_devices);
    });
}

ReadStatus read_audio(jr::Reader& reader, AudioSettings& audio)
{
    audio = AudioSettings{};
    audio.device_name.reset();
    return reader.read_struct({"struct AudioSettings", kAudioFields}, [&](std::size_t i) -> ReadStatus {
        switch (i) {
        case 0:
            return read_text_option(reader, audio.device_name);
        case 1:
            return assign(audio.buffer_size, reader.read_u64());
        case 2:
            return assign(audio.sample_rate, reader.read_u32());
        case 3:
            return assign(audio.timecode_gain, reader.read_f32());
        case 4:
            return assign(audio.metronome_gain, reader.read_f32());
        case 5:
            audio.routing.clear();
            return reader.read_list("a sequence", [&](std::size_t) -> ReadStatus {
                auto value = reader.read_i32();
                if (!value) {
                    return std::move(value).error();
                }
                audio.routing.push_back(*value);
                return {};
            });
        case 6:
            return assign(audio.ltc_channel_mask, reader.read_u32());
        case 7:
            return assign(audio.ltc_b_channel_mask, reader.read_u32());
        case 8:
            return assign(audio.metro_channel_mask, reader.read_u32());
        default:
            return assign(audio.metronome_offset_ms, reader.read_f32());
        }
    });
}

ReadStatus read_frame_rate(jr::Reader& reader, FrameRate& fps)
{
    static constexpr std::array<jr::VariantShape, 4> kVariants = {{
        {kFrameRateNames[0], jr::VariantKind::kUnit},
        {kFrameRateNames[1], jr::VariantKind::kUnit},
        {kFrameRateNames[2], jr::VariantKind::kUnit},
        {kFrameRateNames[3], jr::VariantKind::kUnit},
    }};
    auto index = reader.read_enum({kVariants}, [](std::size_t) -> ReadStatus { return {}; });
    if (!index) {
        return std::move(index).error();
    }
    fps = static_cast<FrameRate>(*index);
    return {};
}

// The values a read record holds for keys the file leaves out.
Settings settings_for_missing_keys()
{
    Settings s;
    s.multicast_mode.reset();
    s.artnet_listen_address.clear();
    s.sacn_listen_address.clear();
    s.sacn_universe = 0;
    s.tcnet_bind_address.clear();
    s.midi_enable_migrated = false;
    s.encryption_key.reset();
    s.ndi_frame_rate.reset();
    s.webserver_port = 0;
    s.waveform_shader.reset();
    s.hsv.reset();
    s.ma3_sender_address.clear();
    s.ma3_sender_port = 0;
    return s;
}

ReadStatus read_settings_field(jr::Reader& r, Settings& s, std::size_t i)
{
    switch (i) {
    case 0:
        return assign(s.ltc_enabled, r.read_bool());
    case 1:
        return read_frame_rate(r, s.fps);
    case 2:
        return assign(s.ip, r.read_string());
    case 3:
        return assign(s.port, r.read_u16());
    case 4:
        return assign(s.multicast, r.read_bool());
    case 5:
        return read_optional(r, s.multicast_mode, [&](std::uint8_t& v) { return assign(v, r.read_u8()); });
    case 6:
        return assign(s.artnet_enabled, r.read_bool());
    case 7:
        return assign(s.artnet_bind_address, r.read_string());
    case 8:
        return assign(s.artnet_control_enabled, r.read_bool());
    case 9:
        return assign(s.artnet_listen_address, r.read_string());
    case 10:
        return assign(s.artnet_control_subnet, r.read_u16());
    case 11:
        return assign(s.artnet_control_universe, r.read_u16());
    case 12:
        return assign(s.artnet_control_channel, r.read_u16());
    case 13:
        return assign(s.sacn_control_enabled, r.read_bool());
    case 14:
        return assign(s.sacn_listen_address, r.read_string());
    case 15:
        return assign(s.sacn_universe, r.read_u16());
    case 16:
        return assign(s.sacn_channel, r.read_u16());
    case 17:
        return assign(s.tcnet_enabled, r.read_bool());
    case 18:
        return assign(s.tcnet_bind_address, r.read_string());
    case 19:
        return assign(s.osc_enabled, r.read_bool());
    case 20:
        return assign(s.osc_sender_ip, r.read_string());
    case 21:
        return assign(s.osc_sender_port, r.read_u16());
    case 22:
        return assign(s.osc_receiver_ip, r.read_string());
    case 23:
        return assign(s.osc_receiver_port, r.read_u16());
    case 24:
        return assign(s.midi_enabled, r.read_bool());
    case 25:
        return assign(s.midi_enable_migrated, r.read_bool());
    case 26:
        return read_midi(r, s.midi_settings);
    case 27:
        return assign(s.midi_clock_enabled, r.read_bool());
    case 28:
        return assign(s.midi_timecode_enabled, r.read_bool());
    case 29:
        return assign(s.ableton_link_enabled, r.read_bool());
    case 30:
        return assign(s.scripting_enabled, r.read_bool());
    case 31:
        return read_audio(r, s.audio_settings);
    case 32:
        return read_text_option(r, s.encryption_key);
    case 33:
        return read_optional(r, s.ndi_frame_rate, [&](double& v) { return assign(v, r.read_f64()); });
    case 34:
        return assign(s.ndi_enabled, r.read_bool());
    case 35:
        return assign(s.ndi_full_ui, r.read_bool());
    case 36:
        return assign(s.ndi_window_seconds, r.read_f64());
    case 37:
        return assign(s.webserver_enabled, r.read_bool());
    case 38:
        return assign(s.webserver_port, r.read_u16());
    case 39:
        return assign(s.webviewer_mode, r.read_u8());
    case 40:
        return assign(s.sklane_enabled, r.read_bool());
    case 41:
        return assign(s.sklane_mode, r.read_u8());
    case 42:
        return assign(s.sklane_role, r.read_u8());
    case 43:
        return assign(s.mcp_mode, r.read_u8());
    case 44:
        return read_optional(r, s.waveform_shader, [&](std::int32_t& v) { return assign(v, r.read_i32()); });
    case 45:
        return read_optional(r, s.hsv, [&](Hsv& v) { return read_hsv(r, v); });
    case 46:
        return assign(s.glow, r.read_bool());
    case 47:
        return assign(s.waveform_cues, r.read_bool());
    case 48:
        return assign(s.float_on_top, r.read_bool());
    case 49:
        return assign(s.stacked_layout, r.read_bool());
    case 50:
        return assign(s.deck_count, r.read_u8());
    case 51:
        return assign(s.audio_output_enabled, r.read_bool());
    case 52:
        return assign(s.metronome_enabled, r.read_bool());
    case 53:
        return assign(s.ma3_enabled, r.read_bool());
    case 54:
        return assign(s.ma3_cmd_string, r.read_string());
    case 55:
        return assign(s.ma3_sender_address, r.read_string());
    case 56:
        return assign(s.ma3_sender_port, r.read_u16());
    case 57:
        return assign(s.ma3_base_address, r.read_string());
    case 58:
        return assign(s.track_logging_enabled, r.read_bool());
    case 59:
        return assign(s.always_request_waveforms, r.read_bool());
    case 60:
        return assign(s.two_decks_mode, r.read_bool());
    case 61:
        return assign(s.fuzzy_matching, r.read_bool());
    case 62:
        return assign(s.fuzzy_threshold, r.read_f32());
    case 63:
        return assign(s.global_timecode_offset, r.read_f32());
    default:
        return assign(s.fader_control_mode, r.read_u8());
    }
}

// A finite number, or the key's fresh value: null would make the next read fail.
template <typename T> T finite_or(T value, T fresh, std::string_view key)
{
    if (std::isfinite(value)) {
        return value;
    }
    spdlog::warn("Setting `{}` is not a finite number; saving its default instead", key);
    return fresh;
}

void write_text_option(jr::Writer& w, const std::optional<std::string>& value)
{
    if (value) {
        w.string(*value);
    } else {
        w.null();
    }
}

} // namespace

std::string_view frame_rate_name(FrameRate rate)
{
    return kFrameRateNames[static_cast<std::size_t>(rate) & 3];
}

double frame_rate_fps(FrameRate rate)
{
    switch (rate) {
    case FrameRate::kFrameRate24:
        return 24.0;
    case FrameRate::kFrameRate25:
        return 25.0;
    case FrameRate::kFrameRate29:
        return 29.97;
    case FrameRate::kFrameRate30:
        return 30.0;
    }
    return 30.0;
}

Settings default_settings()
{
    return Settings{};
}

jr::ReadResult<Settings> deserialize_settings(std::string_view text)
{
    jr::Reader reader(text);
    Settings record = settings_for_missing_keys();
    auto status = reader.read_struct({"struct Settings", kSettingsFields},
                                     [&](std::size_t i) { return read_settings_field(reader, record, i); });
    if (!status) {
        return std::move(status).error();
    }
    if (auto end = reader.finish(); !end) {
        return std::move(end).error();
    }
    return record;
}

std::string serialize_settings(const Settings& s)
{
    const Settings fresh;
    jr::Writer w;
    w.begin_object();
    w.key("ltc_enabled");
    w.boolean(s.ltc_enabled);
    w.key("fps");
    w.string(frame_rate_name(s.fps));
    w.key("ip");
    w.string(s.ip);
    w.key("port");
    w.unsigned_integer(s.port);
    w.key("multicast");
    w.boolean(s.multicast);
    w.key("multicast_mode");
    if (s.multicast_mode) {
        w.unsigned_integer(*s.multicast_mode);
    } else {
        w.null();
    }
    w.key("artnet_enabled");
    w.boolean(s.artnet_enabled);
    w.key("artnet_bind_address");
    w.string(s.artnet_bind_address);
    w.key("artnet_control_enabled");
    w.boolean(s.artnet_control_enabled);
    w.key("artnet_listen_address");
    w.string(s.artnet_listen_address);
    w.key("artnet_control_subnet");
    w.unsigned_integer(s.artnet_control_subnet);
    w.key("artnet_control_universe");
    w.unsigned_integer(s.artnet_control_universe);
    w.key("artnet_control_channel");
    w.unsigned_integer(s.artnet_control_channel);
    w.key("sacn_control_enabled");
    w.boolean(s.sacn_control_enabled);
    w.key("sacn_listen_address");
    w.string(s.sacn_listen_address);
    w.key("sacn_universe");
    w.unsigned_integer(s.sacn_universe);
    w.key("sacn_channel");
    w.unsigned_integer(s.sacn_channel);
    w.key("tcnet_enabled");
    w.boolean(s.tcnet_enabled);
    w.key("tcnet_bind_address");
    w.string(s.tcnet_bind_address);
    w.key("osc_enabled");
    w.boolean(s.osc_enabled);
    w.key("osc_sender_ip");
    w.string(s.osc_sender_ip);
    w.key("osc_sender_port");
    w.unsigned_integer(s.osc_sender_port);
    w.key("osc_receiver_ip");
    w.string(s.osc_receiver_ip);
    w.key("osc_receiver_port");
    w.unsigned_integer(s.osc_receiver_port);
    w.key("midi_enabled");
    w.boolean(s.midi_enabled);
    w.key("midi_enable_migrated");
    w.boolean(s.midi_enable_migrated);
    w.key("midi_settings");
    w.begin_object();
    w.key("midi_output_device");
    write_text_option(w, s.midi_settings.midi_output_device);
    w.key("midi_input_devices");
    write_text_option(w, s.midi_settings.midi_input_devices);
    w.end_object();
    w.key("midi_clock_enabled");
    w.boolean(s.midi_clock_enabled);
    w.key("midi_timecode_enabled");
    w.boolean(s.midi_timecode_enabled);
    w.key("ableton_link_enabled");
    w.boolean(s.ableton_link_enabled);
    w.key("scripting_enabled");
    w.boolean(s.scripting_enabled);
    w.key("audio_settings");
    {
        const AudioSettings& a = s.audio_settings;
        const AudioSettings& f = fresh.audio_settings;
        w.begin_object();
        w.key("device_name");
        write_text_option(w, a.device_name);
        w.key("buffer_size");
        w.unsigned_integer(a.buffer_size);
        w.key("sample_rate");
        w.unsigned_integer(a.sample_rate);
        w.key("timecode_gain");
        w.number(finite_or(a.timecode_gain, f.timecode_gain, "timecode_gain"));
        w.key("metronome_gain");
        w.number(finite_or(a.metronome_gain, f.metronome_gain, "metronome_gain"));
        w.key("routing");
        w.begin_array();
        for (const std::int32_t row : a.routing) {
            w.signed_integer(row);
        }
        w.end_array();
        w.key("ltc_channel_mask");
        w.unsigned_integer(a.ltc_channel_mask);
        w.key("ltc_b_channel_mask");
        w.unsigned_integer(a.ltc_b_channel_mask);
        w.key("metro_channel_mask");
        w.unsigned_integer(a.metro_channel_mask);
        w.key("metronome_offset_ms");
        w.number(finite_or(a.metronome_offset_ms, f.metronome_offset_ms, "metronome_offset_ms"));
        w.end_object();
    }
    w.key("encryption_key");
    write_text_option(w, s.encryption_key);
    w.key("ndi_frame_rate");
    if (s.ndi_frame_rate) {
        w.number(finite_or(*s.ndi_frame_rate, *fresh.ndi_frame_rate, "ndi_frame_rate"));
    } else {
        w.null();
    }
    w.key("ndi_enabled");
    w.boolean(s.ndi_enabled);
    w.key("ndi_full_ui");
    w.boolean(s.ndi_full_ui);
    w.key("ndi_window_seconds");
    w.number(finite_or(s.ndi_window_seconds, fresh.ndi_window_seconds, "ndi_window_seconds"));
    w.key("webserver_enabled");
    w.boolean(s.webserver_enabled);
    w.key("webserver_port");
    w.unsigned_integer(s.webserver_port);
    w.key("webviewer_mode");
    w.unsigned_integer(s.webviewer_mode);
    w.key("sklane_enabled");
    w.boolean(s.sklane_enabled);
    w.key("sklane_mode");
    w.unsigned_integer(s.sklane_mode);
    w.key("sklane_role");
    w.unsigned_integer(s.sklane_role);
    w.key("mcp_mode");
    w.unsigned_integer(s.mcp_mode);
    w.key("waveform_shader");
    if (s.waveform_shader) {
        w.signed_integer(*s.waveform_shader);
    } else {
        w.null();
    }
    w.key("hsv");
    if (s.hsv) {
        const Hsv f;
        w.begin_object();
        w.key("h");
        w.number(finite_or(s.hsv->h, f.h, "hsv.h"));
        w.key("s");
        w.number(finite_or(s.hsv->s, f.s, "hsv.s"));
        w.key("v");
        w.number(finite_or(s.hsv->v, f.v, "hsv.v"));
        w.end_object();
    } else {
        w.null();
    }
    w.key("glow");
    w.boolean(s.glow);
    w.key("waveform_cues");
    w.boolean(s.waveform_cues);
    w.key("float_on_top");
    w.boolean(s.float_on_top);
    w.key("stacked_layout");
    w.boolean(s.stacked_layout);
    w.key("deck_count");
    w.unsigned_integer(s.deck_count);
    w.key("audio_output_enabled");
    w.boolean(s.audio_output_enabled);
    w.key("metronome_enabled");
    w.boolean(s.metronome_enabled);
    w.key("ma3_enabled");
    w.boolean(s.ma3_enabled);
    w.key("ma3_cmd_string");
    w.string(s.ma3_cmd_string);
    w.key("ma3_sender_address");
    w.string(s.ma3_sender_address);
    w.key("ma3_sender_port");
    w.unsigned_integer(s.ma3_sender_port);
    w.key("ma3_base_address");
    w.string(s.ma3_base_address);
    w.key("track_logging_enabled");
    w.boolean(s.track_logging_enabled);
    w.key("always_request_waveforms");
    w.boolean(s.always_request_waveforms);
    w.key("two_decks_mode");
    w.boolean(s.two_decks_mode);
    w.key("fuzzy_matching");
    w.boolean(s.fuzzy_matching);
    w.key("fuzzy_threshold");
    w.number(finite_or(s.fuzzy_threshold, fresh.fuzzy_threshold, "fuzzy_threshold"));
    w.key("global_timecode_offset");
    w.number(finite_or(s.global_timecode_offset, fresh.global_timecode_offset, "global_timecode_offset"));
    w.key("fader_control_mode");
    w.unsigned_integer(s.fader_control_mode);
    w.end_object();
    return w.take();
}

Result<void> save_settings(const Settings& record, const std::filesystem::path& path)
{
    return save_file_atomically(path, serialize_settings(record), kModePrivate);
}

void migrate_midi_settings(Settings& record, const std::filesystem::path& path)
{
    if (record.midi_enable_migrated) {
        return;
    }
    const auto named = [](const std::optional<std::string>& name) { return name && !name->empty(); };
    if (named(record.midi_settings.midi_output_device) || named(record.midi_settings.midi_input_devices)) {
        record.midi_enabled = true;
    }
    record.midi_enable_migrated = true;
    // The migrated record is what start-up goes on with; a failed save only means it runs again next time.
    (void)save_settings(record, path);
}

Settings settings_clone(const Settings& record)
{
    return record;
}

std::uint8_t feed_mode(const Settings& record)
{
    if (record.multicast_mode) {
        return *record.multicast_mode;
    }
    return record.multicast ? 1 : 2;
}

} // namespace qm
