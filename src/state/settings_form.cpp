// The settings form's field table, its fill from Settings and its collection back into Settings.
#include "state/settings_form.hpp"
#include "util/text.hpp"

#include "sheets/numbers.hpp"
#include "util/message_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace qm {

namespace {

using F = SettingsForm;

// clang-format off
const std::array kFields = {
    SettingsFormField{"ip", &F::ip},
    SettingsFormField{"ip_index", &F::ip_index},
    SettingsFormField{"port", &F::port},
    SettingsFormField{"multicast_mode", &F::multicast_mode},
    SettingsFormField{"encryption_key", &F::encryption_key},
    SettingsFormField{"global_timecode_offset", &F::global_timecode_offset},
    SettingsFormField{"fps", &F::fps},
    SettingsFormField{"ltc_enabled", &F::ltc_enabled},
    SettingsFormField{"timecode_gain", &F::timecode_gain},
    SettingsFormField{"device_name", &F::device_name},
    SettingsFormField{"device_name_index", &F::device_name_index},
    SettingsFormField{"sample_rate", &F::sample_rate},
    SettingsFormField{"sample_rate_index", &F::sample_rate_index},
    SettingsFormField{"buffer_size", &F::buffer_size},
    SettingsFormField{"buffer_size_index", &F::buffer_size_index},
    SettingsFormField{"metronome_enabled", &F::metronome_enabled},
    SettingsFormField{"metronome_gain", &F::metronome_gain},
    SettingsFormField{"metronome_offset_ms", &F::metronome_offset_ms},
    SettingsFormField{"routing", &F::routing},
    SettingsFormField{"ltc_channel_mask", &F::ltc_channel_mask},
    SettingsFormField{"ltc_b_channel_mask", &F::ltc_b_channel_mask},
    SettingsFormField{"metro_channel_mask", &F::metro_channel_mask},
    SettingsFormField{"midi_enabled", &F::midi_enabled},
    SettingsFormField{"midi_output_device", &F::midi_output_device},
    SettingsFormField{"midi_output_device_index", &F::midi_output_device_index},
    SettingsFormField{"midi_input_device", &F::midi_input_device},
    SettingsFormField{"midi_input_device_index", &F::midi_input_device_index},
    SettingsFormField{"midi_clock_enabled", &F::midi_clock_enabled},
    SettingsFormField{"midi_timecode_enabled", &F::midi_timecode_enabled},
    SettingsFormField{"osc_enabled", &F::osc_enabled},
    SettingsFormField{"osc_receiver_ip", &F::osc_receiver_ip},
    SettingsFormField{"osc_receiver_ip_index", &F::osc_receiver_ip_index},
    SettingsFormField{"osc_receiver_port", &F::osc_receiver_port},
    SettingsFormField{"osc_sender_ip", &F::osc_sender_ip},
    SettingsFormField{"osc_sender_port", &F::osc_sender_port},
    SettingsFormField{"ma3_enabled", &F::ma3_enabled},
    SettingsFormField{"ma3_sender_address", &F::ma3_sender_address},
    SettingsFormField{"ma3_sender_port", &F::ma3_sender_port},
    SettingsFormField{"ma3_base_address", &F::ma3_base_address},
    SettingsFormField{"ma3_cmd_string", &F::ma3_cmd_string},
    SettingsFormField{"artnet_enabled", &F::artnet_enabled},
    SettingsFormField{"artnet_bind_address", &F::artnet_bind_address},
    SettingsFormField{"artnet_bind_address_index", &F::artnet_bind_address_index},
    SettingsFormField{"artnet_control_enabled", &F::artnet_control_enabled},
    SettingsFormField{"artnet_listen_address", &F::artnet_listen_address},
    SettingsFormField{"artnet_listen_address_index", &F::artnet_listen_address_index},
    SettingsFormField{"artnet_control_subnet", &F::artnet_control_subnet},
    SettingsFormField{"artnet_control_universe", &F::artnet_control_universe},
    SettingsFormField{"artnet_control_channel", &F::artnet_control_channel},
    SettingsFormField{"sacn_control_enabled", &F::sacn_control_enabled},
    SettingsFormField{"sacn_listen_address", &F::sacn_listen_address},
    SettingsFormField{"sacn_listen_address_index", &F::sacn_listen_address_index},
    SettingsFormField{"sacn_universe", &F::sacn_universe},
    SettingsFormField{"sacn_channel", &F::sacn_channel},
    SettingsFormField{"ndi_enabled", &F::ndi_enabled},
    SettingsFormField{"ndi_frame_rate", &F::ndi_frame_rate},
    SettingsFormField{"ndi_full_ui", &F::ndi_full_ui},
    SettingsFormField{"ndi_window_seconds", &F::ndi_window_seconds},
    SettingsFormField{"ableton_link_enabled", &F::ableton_link_enabled},
    SettingsFormField{"tcnet_enabled", &F::tcnet_enabled},
    SettingsFormField{"tcnet_bind_address", &F::tcnet_bind_address},
    SettingsFormField{"tcnet_bind_address_index", &F::tcnet_bind_address_index},
    SettingsFormField{"webserver_enabled", &F::webserver_enabled},
    SettingsFormField{"webserver_port", &F::webserver_port},
    SettingsFormField{"webviewer_mode", &F::webviewer_mode},
    SettingsFormField{"sklane_enabled", &F::sklane_enabled},
    SettingsFormField{"sklane_mode", &F::sklane_mode},
    SettingsFormField{"sklane_role", &F::sklane_role},
    SettingsFormField{"fader_control_mode", &F::fader_control_mode},
    SettingsFormField{"track_logging_enabled", &F::track_logging_enabled},
    SettingsFormField{"always_request_waveforms", &F::always_request_waveforms},
    SettingsFormField{"mcp_mode", &F::mcp_mode},
    SettingsFormField{"fuzzy_matching", &F::fuzzy_matching},
    SettingsFormField{"fuzzy_threshold", &F::fuzzy_threshold},
    SettingsFormField{"float_on_top", &F::float_on_top},
    SettingsFormField{"deck_count", &F::deck_count},
    SettingsFormField{"two_decks_mode", &F::two_decks_mode},
    SettingsFormField{"waveform_shader", &F::waveform_shader},
    SettingsFormField{"hsv", &F::hsv},
    SettingsFormField{"glow", &F::glow},
    SettingsFormField{"waveform_cues", &F::waveform_cues},
    SettingsFormField{"scripting_enabled", &F::scripting_enabled},
};
// clang-format on

std::string decimal(std::uint64_t value)
{
    // The parameter is 64 bits wide so that buffer_size passes through uncut; ports, DMX numbers
    // and the sample rate widen to it without change.
    return std::to_string(value);
}

// A finite value as its shortest decimal, never in exponent form (30 as "30", 29.97 as "29.97").
std::string shortest_text(double value)
{
    return float_text(value);
}

// Turns a missing match into -1, the form's mark for a selector with no row. The text field beside
// it still holds the value, so a device or address that is not in the list now is kept when the
// form is collected.
std::int32_t row_or_none(const std::vector<std::string>& list, std::string_view text)
{
    return row_of(list, text).value_or(-1);
}

// Reads text as a number from 0 to 65535; unparsable text and larger numbers both give none, so
// callers need only one fallback.
std::optional<std::uint16_t> parse_u16(std::string_view text)
{
    const auto value = sheets::parse_u32(text);
    // The range is checked on the 32-bit value, before the cast: 70000 is rejected here, where the
    // cast alone would wrap it to 4464.
    if (!value || *value > 0xFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// Replaces text that is not a 16-bit number by the caller's fallback. A number that does parse is
// kept as it is, so this sets no lower limit.
std::uint16_t port_or(std::string_view text, std::uint16_t fallback)
{
    return parse_u16(text).value_or(fallback);
}

// Caps a parsed number at upper but swaps an unreadable one for fallback. With upper 512 and
// fallback 0, "600" gives 512, while "70000" gives 0, because it already fails the 16-bit parse.
std::uint16_t bounded_or(std::string_view text, std::uint16_t upper, std::uint16_t fallback)
{
    const auto value = parse_u16(text);
    return value ? std::min(*value, upper) : fallback;
}

// Narrows a form index to the record's byte. The test comes before the cast so that -1 (no row)
// and 256 give the fallback instead of wrapping to 255 and 0.
std::uint8_t index_or(std::int32_t value, std::uint8_t fallback)
{
    return value >= 0 && value <= 255 ? static_cast<std::uint8_t>(value) : fallback;
}

// The inverse of the value_or("") used when the form is filled: an empty edit field stands for an
// unset optional. A stored empty string therefore comes back as none after a round trip through
// the form.
std::optional<std::string> text_or_none(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// The span views a constant table with static storage, so it stays valid while the program runs.
// Each entry pairs a name with a pointer to member, which can be applied to whichever SettingsForm
// the caller holds.
std::span<const SettingsFormField> settings_form_fields()
{
    return kFields;
}

// Finds the zero-based row whose text equals the given one exactly, case included. With duplicates
// the first row wins, and an empty list gives none. For {"44100", "48000"}, "48000" gives 1.
std::optional<std::int32_t> row_of(const std::vector<std::string>& list, std::string_view text)
{
    const auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(it - list.begin());
}

// Fills the form page by page from the record. Numbers that are edited as text become decimal
// strings, unset optionals become a displayable value, and each selector gets both its text and
// its row. Neither argument is changed, and collect_settings_from_ui makes the way back.
SettingsForm build_settings_form(const Settings& s, const SettingsChoices& choices)
{
    // Each row lookup below reads the text from f, not from the record, so the text has to be
    // assigned before its index.
    SettingsForm f;
    const auto& addresses = choices.interface_addresses;
    // Main page
    f.ip = s.ip;
    f.ip_index = row_or_none(addresses, f.ip);
    f.port = decimal(s.port);
    // Goes through feed_mode because multicast_mode may be none in the record; the older multicast
    // flag then decides, 1 when set and 2 when not. The form itself has no unset state.
    f.multicast_mode = feed_mode(s);
    f.encryption_key = s.encryption_key.value_or("");
    f.global_timecode_offset = s.global_timecode_offset;
    f.fps = s.fps;
    // Audio page
    const AudioSettings& a = s.audio_settings;
    f.ltc_enabled = s.ltc_enabled;
    f.timecode_gain = a.timecode_gain;
    // An unset device is shown as "default", which is also the text looked up in the device list
    // on the next line. update_settings_from undoes this substitution when the form is applied.
    f.device_name = a.device_name.value_or("default");
    f.device_name_index = row_or_none(choices.audio_devices, f.device_name);
    f.sample_rate = decimal(a.sample_rate);
    // The choices are lists of text, so the row is found by comparing decimal strings: a list
    // entry must be spelled "48000", not "48 kHz", to match a stored 48000.
    f.sample_rate_index = row_or_none(choices.sample_rates, f.sample_rate);
    f.buffer_size = decimal(a.buffer_size);
    f.buffer_size_index = row_or_none(choices.buffer_sizes, f.buffer_size);
    f.metronome_enabled = s.metronome_enabled;
    f.metronome_gain = a.metronome_gain;
    f.metronome_offset_ms = a.metronome_offset_ms;
    f.routing = a.routing;
    // The form holds the masks as signed 32-bit values. bit_cast keeps the bit pattern, so all
    // channels on, 0xFFFFFFFF, appears as -1, and the opposite cast in collect_settings_from_ui
    // restores it exactly.
    f.ltc_channel_mask = std::bit_cast<std::int32_t>(a.ltc_channel_mask);
    f.ltc_b_channel_mask = std::bit_cast<std::int32_t>(a.ltc_b_channel_mask);
    f.metro_channel_mask = std::bit_cast<std::int32_t>(a.metro_channel_mask);
    // Midi page
    f.midi_enabled = s.midi_enabled;
    f.midi_output_device = s.midi_settings.midi_output_device.value_or("");
    f.midi_output_device_index = row_or_none(choices.midi_output_ports, f.midi_output_device);
    f.midi_input_device = s.midi_settings.midi_input_devices.value_or("");
    f.midi_input_device_index = row_or_none(choices.midi_input_ports, f.midi_input_device);
    f.midi_clock_enabled = s.midi_clock_enabled;
    f.midi_timecode_enabled = s.midi_timecode_enabled;
    // OSC page
    f.osc_enabled = s.osc_enabled;
    f.osc_receiver_ip = s.osc_receiver_ip;
    f.osc_receiver_ip_index = row_or_none(addresses, f.osc_receiver_ip);
    f.osc_receiver_port = decimal(s.osc_receiver_port);
    f.osc_sender_ip = s.osc_sender_ip;
    f.osc_sender_port = decimal(s.osc_sender_port);
    f.ma3_enabled = s.ma3_enabled;
    f.ma3_sender_address = s.ma3_sender_address;
    f.ma3_sender_port = decimal(s.ma3_sender_port);
    f.ma3_base_address = s.ma3_base_address;
    f.ma3_cmd_string = s.ma3_cmd_string;
    // DMX page
    f.artnet_enabled = s.artnet_enabled;
    f.artnet_bind_address = s.artnet_bind_address;
    f.artnet_bind_address_index = row_or_none(addresses, f.artnet_bind_address);
    f.artnet_control_enabled = s.artnet_control_enabled;
    f.artnet_listen_address = s.artnet_listen_address;
    f.artnet_listen_address_index = row_or_none(addresses, f.artnet_listen_address);
    f.artnet_control_subnet = decimal(s.artnet_control_subnet);
    f.artnet_control_universe = decimal(s.artnet_control_universe);
    f.artnet_control_channel = decimal(s.artnet_control_channel);
    f.sacn_control_enabled = s.sacn_control_enabled;
    f.sacn_listen_address = s.sacn_listen_address;
    f.sacn_listen_address_index = row_or_none(addresses, f.sacn_listen_address);
    f.sacn_universe = decimal(s.sacn_universe);
    f.sacn_channel = decimal(s.sacn_channel);
    // NDI page: a rate that is unset or not finite shows the fresh 30.
    f.ndi_enabled = s.ndi_enabled;
    const double ndi_rate = s.ndi_frame_rate.value_or(30.0);
    // The finite test follows value_or, so an unset rate and a stored infinity or NaN end in the
    // same text.
    f.ndi_frame_rate = shortest_text(std::isfinite(ndi_rate) ? ndi_rate : 30.0);
    f.ndi_full_ui = s.ndi_full_ui;
    f.ndi_window_seconds = shortest_text(s.ndi_window_seconds);
    // Link/TCNet page
    f.ableton_link_enabled = s.ableton_link_enabled;
    f.tcnet_enabled = s.tcnet_enabled;
    f.tcnet_bind_address = s.tcnet_bind_address;
    f.tcnet_bind_address_index = row_or_none(addresses, f.tcnet_bind_address);
    // Web page
    f.webserver_enabled = s.webserver_enabled;
    f.webserver_port = decimal(s.webserver_port);
    f.webviewer_mode = s.webviewer_mode;
    f.sklane_enabled = s.sklane_enabled;
    f.sklane_mode = s.sklane_mode;
    f.sklane_role = s.sklane_role;
    // Look/Feel page
    f.fader_control_mode = s.fader_control_mode;
    f.track_logging_enabled = s.track_logging_enabled;
    f.always_request_waveforms = s.always_request_waveforms;
    f.mcp_mode = s.mcp_mode;
    f.fuzzy_matching = s.fuzzy_matching;
    f.fuzzy_threshold = s.fuzzy_threshold;
    f.float_on_top = s.float_on_top;
    // The form offers only 4 or 6 decks, so another stored count, such as 2, is shown as 4 and
    // becomes 4 in the record once the form is collected.
    f.deck_count = s.deck_count == 6 ? 6 : 4;
    f.two_decks_mode = s.two_decks_mode;
    // An unset shader is shown as 0 and is collected as a set 0, so none does not survive an
    // apply. The same holds for hsv below.
    f.waveform_shader = s.waveform_shader.value_or(0);
    f.hsv = s.hsv.value_or(Hsv{0.0f, 1.0f, 1.0f});
    f.glow = s.glow;
    f.waveform_cues = s.waveform_cues;
    f.scripting_enabled = s.scripting_enabled;
    return f;
}

// Produces the form to show once the settings are stored. Texts are taken from the stored record,
// so corrections become visible: a port typed as "70000" is collected as 3650 and then shown as
// "3650".
SettingsForm form_after_apply(const SettingsForm& applied, const Settings& stored)
{
    // Empty choices make every row lookup yield -1 here. The real rows are put back by the
    // keep_row calls below, without needing the window's lists.
    SettingsForm shown = build_settings_form(stored, SettingsChoices{});
    // The lists are the window's; a selector's row still holds its text when the text is the same.
    const auto keep_row = [&](std::string SettingsForm::*text, std::int32_t SettingsForm::*row) {
        // Compares the new text with the one applied. If "abc" was entered as a sample rate and
        // 44100 was stored, the texts differ and the row becomes -1, since the old row no longer
        // describes the value shown.
        shown.*row = shown.*text == applied.*text ? applied.*row : -1;
    };
    // Each text and index pair of the form needs a call here; a selector left out would lose its
    // row after every apply.
    keep_row(&F::ip, &F::ip_index);
    // With no stored device the rebuilt text is "default" again, so a selection of "default" keeps
    // its row.
    keep_row(&F::device_name, &F::device_name_index);
    keep_row(&F::sample_rate, &F::sample_rate_index);
    keep_row(&F::buffer_size, &F::buffer_size_index);
    keep_row(&F::midi_output_device, &F::midi_output_device_index);
    keep_row(&F::midi_input_device, &F::midi_input_device_index);
    keep_row(&F::osc_receiver_ip, &F::osc_receiver_ip_index);
    keep_row(&F::artnet_bind_address, &F::artnet_bind_address_index);
    keep_row(&F::artnet_listen_address, &F::artnet_listen_address_index);
    keep_row(&F::sacn_listen_address, &F::sacn_listen_address_index);
    keep_row(&F::tcnet_bind_address, &F::tcnet_bind_address_index);
    return shown;
}

// Builds a complete record from the form and never fails: a field that cannot be read gets a
// fallback. Row indices are ignored; the texts are what count. Values the form does not carry are
// set to constants, so the result should reach a live record through update_settings_from rather
// than by plain assignment.
Settings collect_settings_from_ui(const SettingsForm& f)
{
    Settings s;
    s.ltc_enabled = f.ltc_enabled;
    s.fps = f.fps;
    s.ip = f.ip;
    s.port = port_or(f.port, 3650);
    // The flag is derived from the mode so that the two agree, as feed_mode expects when the mode
    // is none. A mode of -1 gives false here and 2 on the next line, which is the same
    // non-multicast choice.
    s.multicast = f.multicast_mode == 1;
    s.multicast_mode = index_or(f.multicast_mode, 2);
    s.artnet_enabled = f.artnet_enabled;
    s.artnet_bind_address = f.artnet_bind_address;
    s.artnet_control_enabled = f.artnet_control_enabled;
    s.artnet_listen_address = f.artnet_listen_address;
    s.artnet_control_subnet = bounded_or(f.artnet_control_subnet, 512, 0);
    s.artnet_control_universe = bounded_or(f.artnet_control_universe, 512, 0);
    s.artnet_control_channel = bounded_or(f.artnet_control_channel, 512, 0);
    s.sacn_control_enabled = f.sacn_control_enabled;
    s.sacn_listen_address = f.sacn_listen_address;
    // The universe is kept within 1 to 63999. bounded_or handles the top and unreadable text, and
    // the outer max lifts a typed "0" to 1: "64000" gives 63999, "0" gives 1 and "x" gives 1.
    s.sacn_universe = std::max<std::uint16_t>(bounded_or(f.sacn_universe, 63999, 1), 1);
    s.sacn_channel = bounded_or(f.sacn_channel, 512, 0);
    s.tcnet_enabled = f.tcnet_enabled;
    s.tcnet_bind_address = f.tcnet_bind_address;
    s.osc_enabled = f.osc_enabled;
    s.osc_sender_ip = f.osc_sender_ip;
    s.osc_sender_port = port_or(f.osc_sender_port, 9000);
    s.osc_receiver_ip = f.osc_receiver_ip;
    s.osc_receiver_port = port_or(f.osc_receiver_port, 8000);
    s.midi_enabled = f.midi_enabled;
    // Marks the record as migrated, because MIDI on or off was chosen in the form. A live record
    // still keeps its own flag in update_settings_from.
    s.midi_enable_migrated = true;
    s.midi_settings.midi_output_device = text_or_none(f.midi_output_device);
    s.midi_settings.midi_input_devices = text_or_none(f.midi_input_device);
    s.midi_clock_enabled = f.midi_clock_enabled;
    s.midi_timecode_enabled = f.midi_timecode_enabled;
    s.ableton_link_enabled = f.ableton_link_enabled;
    s.scripting_enabled = f.scripting_enabled;
    AudioSettings& a = s.audio_settings;
    // Stored as a set value even when the text is "default"; the difference from an unset device
    // is settled in update_settings_from, which can see the previous record.
    a.device_name = f.device_name;
    // Parsed at the full 64 bits of the field, with no upper limit applied. Only text that does
    // not parse gives 512.
    a.buffer_size = sheets::parse_u64(f.buffer_size).value_or(512);
    a.sample_rate = sheets::parse_u32(f.sample_rate).value_or(44100);
    a.timecode_gain = f.timecode_gain;
    a.metronome_gain = f.metronome_gain;
    a.routing = f.routing;
    a.ltc_channel_mask = std::bit_cast<std::uint32_t>(f.ltc_channel_mask);
    a.ltc_b_channel_mask = std::bit_cast<std::uint32_t>(f.ltc_b_channel_mask);
    a.metro_channel_mask = std::bit_cast<std::uint32_t>(f.metro_channel_mask);
    a.metronome_offset_ms = f.metronome_offset_ms;
    // An emptied key field removes the key from the record instead of storing an empty one.
    s.encryption_key = text_or_none(f.encryption_key);
    // A rate that is not finite would run the NDI output at no rate and make settings.json
    // unreadable; it counts as not parsed.
    const auto ndi_rate = sheets::parse_float(f.ndi_frame_rate);
    s.ndi_frame_rate = ndi_rate && std::isfinite(*ndi_rate) ? *ndi_rate : 30.0;
    s.ndi_enabled = f.ndi_enabled;
    s.ndi_full_ui = f.ndi_full_ui;
    const auto window = sheets::parse_float(trim_ascii_space(f.ndi_window_seconds));
    // The window length must be finite and above zero, else it becomes 4 seconds. Surrounding
    // spaces are trimmed first, so " 2.5 " gives 2.5, while "0", "-1" and unreadable text give 4.
    s.ndi_window_seconds = window && std::isfinite(*window) && *window > 0.0 ? *window : 4.0;
    s.webserver_enabled = f.webserver_enabled;
    s.webserver_port = port_or(f.webserver_port, 8080);
    s.webviewer_mode = index_or(f.webviewer_mode, 0);
    s.sklane_enabled = f.sklane_enabled;
    s.sklane_mode = index_or(f.sklane_mode, 0);
    // Unlike the modes around it, the role is reduced to two values: anything above zero becomes
    // 1, and zero or a negative index becomes 0.
    s.sklane_role = f.sklane_role > 0 ? 1 : 0;
    s.mcp_mode = index_or(f.mcp_mode, 0);
    s.waveform_shader = f.waveform_shader;
    s.hsv = f.hsv;
    s.glow = f.glow;
    s.waveform_cues = f.waveform_cues;
    s.float_on_top = f.float_on_top;
    // The form has no field for this one or for audio_output_enabled below; both are placeholders
    // that update_settings_from overwrites with the live values.
    s.stacked_layout = false;
    // Passes on any count from 0 to 255; the restriction to 4 or 6 is made where the form is
    // filled, not here.
    s.deck_count = index_or(f.deck_count, 4);
    s.audio_output_enabled = true;
    s.metronome_enabled = f.metronome_enabled;
    s.ma3_enabled = f.ma3_enabled;
    s.ma3_cmd_string = f.ma3_cmd_string;
    s.ma3_sender_address = f.ma3_sender_address;
    s.ma3_sender_port = port_or(f.ma3_sender_port, 8000);
    s.ma3_base_address = f.ma3_base_address;
    s.track_logging_enabled = f.track_logging_enabled;
    s.always_request_waveforms = f.always_request_waveforms;
    s.two_decks_mode = f.two_decks_mode;
    s.fuzzy_matching = f.fuzzy_matching;
    s.fuzzy_threshold = f.fuzzy_threshold;
    s.global_timecode_offset = f.global_timecode_offset;
    s.fader_control_mode = index_or(f.fader_control_mode, 0);
    return s;
}

// Takes over a collected record while keeping what the form cannot express: three flags and the
// distinction between no device and "default". Without it, applying an untouched form could change
// the stored settings.
void update_settings_from(Settings& live, const Settings& from)
{
    // These values, and the device test below, must be read before the assignment, which
    // overwrites the whole live record.
    const bool stacked_layout = live.stacked_layout;
    const bool audio_output_enabled = live.audio_output_enabled;
    const bool midi_enable_migrated = live.midi_enable_migrated;
    // No stored device and "default" both name the system's default output; the form shows the
    // one as the other, which must not turn into a stored change.
    const bool keep_no_device =
        !live.audio_settings.device_name && from.audio_settings.device_name == "default";
    live = from;
    // Applies only when live had no device and the form says "default". A live record that named a
    // device and is switched to "default" does store that text, and one without a device that gets
    // a real name stores the name.
    if (keep_no_device) {
        live.audio_settings.device_name.reset();
    }
    // Puts back the live flags over the constants that collect_settings_from_ui wrote, so a live
    // audio_output_enabled of false stays false after an apply.
    live.stacked_layout = stacked_layout;
    live.audio_output_enabled = audio_output_enabled;
    live.midi_enable_migrated = midi_enable_migrated;
}

} // namespace qm
