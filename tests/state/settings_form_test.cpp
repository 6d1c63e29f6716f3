// The settings form: its field table, the fill from Settings and the collection back into Settings.
#include "state/settings_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace qm {
namespace {

// With no choices given the selector lists are empty, yet the form still carries every stored
// text: a value missing from its list loses its row, not its text.
SettingsForm filled(const Settings& s, const SettingsChoices& choices = {})
{
    return build_settings_form(s, choices);
}

// A repeated name shows up as a failed insert that prints it, and the size check catches a field
// added or dropped. 28 + 22 + 5 + 1 + 1 + 24 + 1 gives 82, so a new field needs this total raised
// together with the line of counts.
TEST(SettingsFormFields, EveryFieldOnceByItsName)
{
    std::set<std::string_view> names;
    for (const auto& field : settings_form_fields()) {
        EXPECT_TRUE(names.insert(field.name).second) << field.name;
    }
    // 28 texts, 22 integers, 5 floats, the colour, the frame rate, 24 flags and the routing rows.
    EXPECT_EQ(names.size(), 82u);
    // The size alone would stay at 82 after a rename, so some names are looked up one by one. A
    // selector has two entries, its text and the row of that text in its list.
    for (const char* name : {"ip", "ip_index", "device_name_index", "midi_output_device_index",
                             "midi_input_device", "midi_input_device_index", "hsv", "routing", "fps",
                             "scripting_enabled", "tcnet_bind_address_index"}) {
        EXPECT_TRUE(names.count(name)) << name;
    }
}

// Part of the form changed from a filled default form, and what the collected record must hold.
struct CollectCase
{
    // Goes into SCOPED_TRACE, so a failure inside one of the lambdas names its row.
    const char* what;
    // Changes the filled form in place; fields it leaves alone keep what the fresh settings gave
    // them.
    std::function<void(SettingsForm&)> edit;
    // Gets the record straight from collection, before update_settings_from can hold on to any
    // live key.
    std::function<void(const Settings&)> check;
};

// Collection has no failure result: a text that does not parse gives its own key a fallback and
// leaves the other keys alone. Numbers that parse but lie out of range go one of two ways, either
// to the nearest end of the range or to a fixed value.
TEST(CollectSettingsFromUi, ParsesBoundsAndFallsBackKeyByKey)
{
    // Integer texts are strict: "+8000" is read as 8000, but " 8000" and "8000.0" both give the
    // port's 3650. Decimal texts are looser, as " 2.5 " is read as 2.5. The two decimal keys
    // differ in range: the window must be finite and above zero or it becomes 4.0, while the rate
    // keeps a finite "-5" as -5.0 and turns nan or an infinity into 30.0.
    const std::vector<CollectCase> cases = {
        {"empty ports give each key's fallback",
         [](SettingsForm& f) {
             // The chain assigns from the right, so the one empty text reaches all five ports.
             f.port = f.osc_sender_port = f.osc_receiver_port = f.ma3_sender_port = f.webserver_port = "";
         },
         [](const Settings& s) {
             // These are the values for text that fails to parse. Four of the five agree with the
             // fresh record, so a change to a fresh port does not by itself settle what belongs
             // here.
             EXPECT_EQ(s.port, 3650);
             EXPECT_EQ(s.osc_sender_port, 9000);
             EXPECT_EQ(s.osc_receiver_port, 8000);
             EXPECT_EQ(s.ma3_sender_port, 8000); // not the fresh 9000
             EXPECT_EQ(s.webserver_port, 8080);
         }},
        {"a leading plus is taken", [](SettingsForm& f) { f.port = "+8000"; },
         [](const Settings& s) { EXPECT_EQ(s.port, 8000); }},
        {"a leading space fails", [](SettingsForm& f) { f.port = " 8000"; },
         [](const Settings& s) { EXPECT_EQ(s.port, 3650); }},
        {"a decimal point fails", [](SettingsForm& f) { f.port = "8000.0"; },
         [](const Settings& s) { EXPECT_EQ(s.port, 3650); }},
        {"a port above 16 bits fails", [](SettingsForm& f) { f.webserver_port = "65536"; },
         [](const Settings& s) { EXPECT_EQ(s.webserver_port, 8080); }},
        {"empty buffer size", [](SettingsForm& f) { f.buffer_size = ""; },
         [](const Settings& s) { EXPECT_EQ(s.audio_settings.buffer_size, 512u); }},
        {"negative buffer size", [](SettingsForm& f) { f.buffer_size = "-1"; },
         [](const Settings& s) { EXPECT_EQ(s.audio_settings.buffer_size, 512u); }},
        {"buffer size of 2^64", [](SettingsForm& f) { f.buffer_size = "18446744073709551616"; },
         [](const Settings& s) { EXPECT_EQ(s.audio_settings.buffer_size, 512u); }},
        {"sample rate 48000", [](SettingsForm& f) { f.sample_rate = "48000"; },
         [](const Settings& s) { EXPECT_EQ(s.audio_settings.sample_rate, 48000u); }},
        {"sample rate 48k", [](SettingsForm& f) { f.sample_rate = "48k"; },
         [](const Settings& s) { EXPECT_EQ(s.audio_settings.sample_rate, 44100u); }},
        {"multicast Listen", [](SettingsForm& f) { f.multicast_mode = 1; },
         [](const Settings& s) {
             // The flag follows the mode: 1 makes it true, 0 and 2 make it false, so the two agree
             // after collection.
             EXPECT_TRUE(s.multicast);
             EXPECT_EQ(s.multicast_mode, 1);
         }},
        {"multicast Off", [](SettingsForm& f) { f.multicast_mode = 0; },
         [](const Settings& s) {
             EXPECT_FALSE(s.multicast);
             EXPECT_EQ(s.multicast_mode, 0);
         }},
        {"multicast -1", [](SettingsForm& f) { f.multicast_mode = -1; },
         [](const Settings& s) {
             // A mode below the range is not raised to 0 but becomes 2, and the flag follows it to
             // false.
             EXPECT_FALSE(s.multicast);
             EXPECT_EQ(s.multicast_mode, 2);
         }},
        {"multicast 300", [](SettingsForm& f) { f.multicast_mode = 300; },
         [](const Settings& s) {
             // Cut to 8 bits, 300 would read as 44, so the range has to be tested on the full
             // integer before it is narrowed.
             EXPECT_FALSE(s.multicast);
             EXPECT_EQ(s.multicast_mode, 2);
         }},
        {"sharing role 5", [](SettingsForm& f) { f.sklane_role = 5; },
         [](const Settings& s) { EXPECT_EQ(s.sklane_role, 1); }},
        {"sharing role -3", [](SettingsForm& f) { f.sklane_role = -3; },
         [](const Settings& s) { EXPECT_EQ(s.sklane_role, 0); }},
        {"deck count 300", [](SettingsForm& f) { f.deck_count = 300; },
         [](const Settings& s) { EXPECT_EQ(s.deck_count, 4); }},
        {"modes outside 0-255",
         [](SettingsForm& f) { f.webviewer_mode = f.sklane_mode = f.mcp_mode = f.fader_control_mode = 256; },
         [](const Settings& s) {
             // The rows above show both range rules: a role is moved to the nearer end, 5 to 1 and
             // -3 to 0, while a deck count of 300 falls back to 4. For these modes 256 is the
             // first value past the range, and it gives 0.
             EXPECT_EQ(s.webviewer_mode, 0);
             EXPECT_EQ(s.sklane_mode, 0);
             EXPECT_EQ(s.mcp_mode, 0);
             EXPECT_EQ(s.fader_control_mode, 0);
         }},
        {"empty key is none", [](SettingsForm& f) { f.encryption_key = ""; },
         [](const Settings& s) { EXPECT_EQ(s.encryption_key, std::nullopt); }},
        {"a one-space key is kept", [](SettingsForm& f) { f.encryption_key = " "; },
         [](const Settings& s) { EXPECT_EQ(s.encryption_key, std::optional<std::string>(" ")); }},
        {"empty MIDI names are none",
         [](SettingsForm& f) { f.midi_output_device = f.midi_input_device = ""; },
         [](const Settings& s) {
             // An emptied text must become none, or the record would hold a device with a blank
             // name. The key follows the same rule, but a single space still counts as a key
             // because nothing is trimmed.
             EXPECT_EQ(s.midi_settings.midi_output_device, std::nullopt);
             EXPECT_EQ(s.midi_settings.midi_input_devices, std::nullopt);
         }},
        {"Art-Net numbers above 512",
         [](SettingsForm& f) {
             // 600 and 513 fit into 16 bits, so they parse first and are then lowered to 512.
             f.artnet_control_subnet = "600";
             f.sacn_channel = "513";
         },
         [](const Settings& s) {
             EXPECT_EQ(s.artnet_control_subnet, 512);
             EXPECT_EQ(s.sacn_channel, 512);
         }},
        {"70000 does not parse",
         [](SettingsForm& f) { f.artnet_control_universe = f.sacn_universe = "70000"; },
         [](const Settings& s) {
             // 70000 is above 65535, so it fails before a bound can apply. The sACN universe
             // therefore becomes its fallback 1 and not its upper end 63999.
             EXPECT_EQ(s.artnet_control_universe, 0);
             EXPECT_EQ(s.sacn_universe, 1);
         }},
        {"sACN universe 0 and 64000",
         [](SettingsForm& f) {
             f.sacn_universe = "0";
             f.artnet_control_channel = "x";
         },
         [](const Settings& s) {
             // A 0 parses but lies below the lowest universe, so it comes back as 1. The "x" is no
             // number and gives the channel's 0.
             EXPECT_EQ(s.sacn_universe, 1);
             EXPECT_EQ(s.artnet_control_channel, 0);
         }},
        {"sACN universe above 63999", [](SettingsForm& f) { f.sacn_universe = "64000"; },
         [](const Settings& s) { EXPECT_EQ(s.sacn_universe, 63999); }},
        {"NDI window with spaces", [](SettingsForm& f) { f.ndi_window_seconds = " 2.5 "; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_window_seconds, 2.5); }},
        {"NDI window 0, negative, inf, nan", [](SettingsForm& f) { f.ndi_window_seconds = "0"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_window_seconds, 4.0); }},
        {"NDI window negative", [](SettingsForm& f) { f.ndi_window_seconds = "-1"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_window_seconds, 4.0); }},
        {"NDI window inf", [](SettingsForm& f) { f.ndi_window_seconds = "inf"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_window_seconds, 4.0); }},
        {"NDI window nan", [](SettingsForm& f) { f.ndi_window_seconds = "NaN"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_window_seconds, 4.0); }},
        {"NDI rate 0 and negative are kept", [](SettingsForm& f) { f.ndi_frame_rate = "-5"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_frame_rate, -5.0); }},
        {"NDI rate nan gives 30", [](SettingsForm& f) { f.ndi_frame_rate = "nan"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_frame_rate, 30.0); }},
        {"NDI rate inf gives 30", [](SettingsForm& f) { f.ndi_frame_rate = "-Infinity"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_frame_rate, 30.0); }},
        {"NDI rate 29.97", [](SettingsForm& f) { f.ndi_frame_rate = "29.97"; },
         [](const Settings& s) { EXPECT_EQ(s.ndi_frame_rate, 29.97); }},
        {"copied texts stay as typed",
         [](SettingsForm& f) {
             f.ip = "";
             f.ma3_base_address = " /x ";
         },
         [](const Settings& s) {
             // An empty address is stored as it is, unlike an empty port or key, and the spaces
             // around "/x" survive.
             EXPECT_EQ(s.ip, "");
             EXPECT_EQ(s.ma3_base_address, " /x ");
         }},
        {"masks keep all 32 bits",
         [](SettingsForm& f) {
             f.ltc_b_channel_mask = -1;
             f.metro_channel_mask = 5;
         },
         [](const Settings& s) {
             // The form holds a mask as a signed integer, so -1 is the pattern with all 32 bits
             // set. A range check that refused negative values would lose each mask that uses the
             // top bit.
             EXPECT_EQ(s.audio_settings.ltc_b_channel_mask, 0xFFFFFFFFu);
             EXPECT_EQ(s.audio_settings.metro_channel_mask, 5u);
         }},
        {"the three kept keys are produced fresh", [](SettingsForm&) {},
         [](const Settings& s) {
             // The collected record holds fresh values for these keys. Assigned directly over the
             // live settings, it would switch audio output on and the stacked layout off, which is
             // why it has to go through update_settings_from.
             EXPECT_TRUE(s.midi_enable_migrated);
             EXPECT_TRUE(s.audio_output_enabled);
             EXPECT_FALSE(s.stacked_layout);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each row keeps one edit from leaking into the next case.
        SettingsForm form = filled(default_settings());
        c.edit(form);
        c.check(collect_settings_from_ui(form));
    }
}

TEST(UpdateSettingsFrom, KeepsLayoutAudioOutputAndMigrationFlag)
{
    // Each kept key gets opposite values in the two records, so copying it by mistake would flip
    // it. The port shows that an ordinary key does move.
    Settings live = default_settings();
    live.stacked_layout = true;
    live.audio_output_enabled = false;
    live.midi_enable_migrated = false;
    Settings from = default_settings();
    from.port = 4000;
    from.stacked_layout = false;
    from.audio_output_enabled = true;
    from.midi_enable_migrated = true;
    update_settings_from(live, from);
    EXPECT_EQ(live.port, 4000);
    EXPECT_TRUE(live.stacked_layout);
    EXPECT_FALSE(live.audio_output_enabled);
    EXPECT_FALSE(live.midi_enable_migrated);

    // No device stored and "default" chosen: still none; another device, or none stored before, is taken.
    live.audio_settings.device_name.reset();
    // The form shows a missing device as "default", so that text comes back even when nobody
    // touched the selector. Taken literally, it would turn none into a stored name.
    from.audio_settings.device_name = "default";
    update_settings_from(live, from);
    EXPECT_EQ(live.audio_settings.device_name, std::nullopt);
    from.audio_settings.device_name = "hw:Loop (Alsa)";
    update_settings_from(live, from);
    EXPECT_EQ(live.audio_settings.device_name, from.audio_settings.device_name);
    // The live record now holds a name, so "default" is a real change and is stored as text. The
    // exception applies just while no device is stored.
    from.audio_settings.device_name = "default";
    update_settings_from(live, from);
    EXPECT_EQ(live.audio_settings.device_name, std::optional<std::string>("default"));
}

// Takes a record through build, collect and update, in that order. The update works on a copy of
// the input because the three kept keys have to come from there; a fresh record in its place would
// lose them.
Settings round_trip(const Settings& s, const SettingsChoices& choices = {})
{
    Settings live = s;
    update_settings_from(live, collect_settings_from_ui(build_settings_form(s, choices)));
    return live;
}

TEST(SettingsFormRoundTrip, FreshRecordComesBackUnchanged)
{
    // The fresh record has no audio device and the form shows "default" for it, so equality also
    // depends on update_settings_from leaving none in place.
    EXPECT_EQ(round_trip(default_settings()), default_settings());
}

TEST(SettingsFormRoundTrip, EveryKeyChangedComesBackUnchanged)
{
    // The values have to lie inside the form's bounds and agree with each other. Otherwise
    // collection would correct them, and the comparison would fail although no key was lost.
    Settings s;
    s.ltc_enabled = false;
    s.fps = FrameRate::kFrameRate29;
    s.ip = "10.0.0.7";
    s.port = 3700;
    s.multicast = true;
    // Mode 1 has to go with a true flag, since collection derives the flag from the mode.
    s.multicast_mode = 1;
    s.artnet_enabled = true;
    s.artnet_bind_address = "10.0.0.8";
    s.artnet_control_enabled = true;
    s.artnet_listen_address = "10.0.0.9";
    s.artnet_control_subnet = 3;
    s.artnet_control_universe = 4;
    s.artnet_control_channel = 512;
    s.sacn_control_enabled = true;
    s.sacn_listen_address = "10.0.0.10";
    // The highest universe that collection leaves as it is; 64000 would come back as this same
    // number.
    s.sacn_universe = 63999;
    s.sacn_channel = 12;
    s.tcnet_enabled = true;
    s.tcnet_bind_address = "10.0.0.11";
    s.osc_enabled = true;
    s.osc_sender_ip = "10.0.0.12";
    s.osc_sender_port = 9100;
    s.osc_receiver_ip = "10.0.0.13";
    s.osc_receiver_port = 8100;
    s.midi_enabled = true;
    s.midi_settings = {"Out Port", "In Port"};
    s.midi_clock_enabled = true;
    s.midi_timecode_enabled = true;
    s.ableton_link_enabled = true;
    s.scripting_enabled = true;
    // The values are matched to members by position, so a member inserted in the middle would
    // shift those after it. 0x80000001 has its top bit set: as a signed 32-bit integer it is
    // -2147483647, and it must return with the same bits.
    s.audio_settings = {"hw:Loop (Alsa)", 1024,        96000, 0.25f, 0.5f,
                        {3, 0, 1, -2},    0x80000001u, 6u,    0u,    -12.5f};
    s.encryption_key = "0123456789abcdef";
    // 29.97 has no exact binary form, so the text in the form needs enough digits to parse back to
    // the same double.
    s.ndi_frame_rate = 29.97;
    s.ndi_enabled = true;
    s.ndi_full_ui = false;
    s.ndi_window_seconds = 7.5;
    s.webserver_enabled = true;
    s.webserver_port = 8443;
    s.webviewer_mode = 1;
    s.sklane_enabled = true;
    s.sklane_mode = 1;
    // The top of the role range; a higher role would come back as 1 and break the equality.
    s.sklane_role = 1;
    s.mcp_mode = 2;
    s.waveform_shader = 5;
    s.hsv = Hsv{0.5f, 0.25f, 0.75f};
    s.glow = true;
    s.waveform_cues = false;
    s.float_on_top = true;
    // Collection produces false here, so true survives only through the copy that round_trip
    // starts from. The audio output flag below depends on the same copy.
    s.stacked_layout = true;
    s.deck_count = 6;
    s.audio_output_enabled = false;
    s.metronome_enabled = true;
    s.ma3_enabled = true;
    s.ma3_cmd_string = "Go+ $BPM";
    s.ma3_sender_address = "10.0.0.14";
    s.ma3_sender_port = 9001;
    s.ma3_base_address = "/cmd";
    s.track_logging_enabled = true;
    s.always_request_waveforms = true;
    s.two_decks_mode = true;
    s.fuzzy_matching = true;
    s.fuzzy_threshold = 0.6f;
    s.global_timecode_offset = -1.5f;
    s.fader_control_mode = 4;
    // If the record equalled the fresh one, the checks below could pass even with a form that
    // ignored its input.
    ASSERT_NE(s, default_settings());
    // Every key but the three the form never touches differs from the fresh record.
    EXPECT_EQ(round_trip(s), s);
    // Listed or not, the selectors' values come back the same.
    SettingsChoices listed;
    listed.interface_addresses = {"10.0.0.7", "10.0.0.8"};
    listed.audio_devices = {"hw:Loop (Alsa)"};
    listed.midi_output_ports = {"Out Port"};
    EXPECT_EQ(round_trip(s, listed), s);
}

TEST(SettingsFormRoundTrip, OldRecordsGainTheirShownDefaults)
{
    Settings s = default_settings();
    // These keys may be none in the record, but the form shows a concrete value for each, so one
    // pass through it stores that value. The audio device is the exception.
    s.hsv.reset();
    s.waveform_shader.reset();
    s.ndi_frame_rate.reset();
    s.audio_settings.device_name.reset();
    s.multicast_mode.reset();
    s.multicast = true;
    const Settings back = round_trip(s);
    EXPECT_EQ(back.hsv, (Hsv{0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(back.waveform_shader, 0);
    EXPECT_EQ(back.ndi_frame_rate, 30.0);
    EXPECT_EQ(back.audio_settings.device_name, std::nullopt); // shown as "default", the same device
    // With no mode stored, the flag chooses the one shown: true gives 1 and false gives 2.
    // Collection then derives the same flag from that mode.
    EXPECT_EQ(back.multicast_mode, 1);
    EXPECT_TRUE(back.multicast);

    s.multicast = false;
    EXPECT_EQ(round_trip(s).multicast_mode, 2);
}

TEST(BuildSettingsForm, TextsAndTheRowsOfTheirLists)
{
    Settings s = default_settings();
    s.ip = "192.168.9.9"; // no longer on any interface
    s.osc_receiver_ip = "192.168.1.20";
    s.audio_settings.buffer_size = 4096;
    s.audio_settings.sample_rate = 48000;
    // A count of 2 is shown as 4, whereas the 6 in the round trip above stays 6.
    s.deck_count = 2;
    s.ndi_frame_rate = std::numeric_limits<double>::quiet_NaN();
    s.ndi_window_seconds = 2.5;
    s.midi_settings.midi_output_device = "Synth:0";
    s.midi_settings.midi_input_devices = "Pads:0";
    SettingsChoices choices;
    choices.interface_addresses = {"192.168.1.20", "10.1.1.1"};
    // "default" stands second, so the expected row 1 can come only from a lookup and not from a
    // selector resting on its first row.
    choices.audio_devices = {"hw:A (Alsa)", "default"};
    choices.sample_rates = {"44100", "48000"};
    choices.buffer_sizes = {"128", "256", "512", "1024", "2048"};
    // "Synth:0" is also in this input list, at row 1. Its expected output row of 0 therefore shows
    // that the output port is looked up in the output list.
    choices.midi_input_ports = {"Pads:0", "Synth:0"};
    choices.midi_output_ports = {"Synth:0"};

    const SettingsForm f = build_settings_form(s, choices);
    EXPECT_EQ(f.ip, "192.168.9.9");
    // -1 means that no row matches. The text beside it still holds the stored address, so
    // collecting the form does not lose it.
    EXPECT_EQ(f.ip_index, -1);
    EXPECT_EQ(f.osc_receiver_ip_index, 0);
    EXPECT_EQ(f.device_name, "default");
    EXPECT_EQ(f.device_name_index, 1);
    EXPECT_EQ(f.sample_rate, "48000");
    EXPECT_EQ(f.sample_rate_index, 1);
    EXPECT_EQ(f.buffer_size, "4096");
    EXPECT_EQ(f.buffer_size_index, -1);
    EXPECT_EQ(f.midi_output_device_index, 0);
    EXPECT_EQ(f.midi_input_device_index, 0);
    EXPECT_EQ(f.deck_count, 4);
    // NaN is replaced before it becomes text. A whole rate has no decimal part here, while
    // settings.json writes it as 30.0.
    EXPECT_EQ(f.ndi_frame_rate, "30");
    EXPECT_EQ(f.ndi_window_seconds, "2.5");
    EXPECT_EQ(f.port, "3650");
    // The fresh mask 4294967295, seen as a signed 32-bit integer.
    EXPECT_EQ(f.ltc_channel_mask, -1);

    s.audio_settings.buffer_size = 512;
    // The row counts from 0, and "512" is the third of the listed sizes.
    EXPECT_EQ(build_settings_form(s, choices).buffer_size_index, 2);
    s.ndi_frame_rate = 29.97;
    EXPECT_EQ(build_settings_form(s, choices).ndi_frame_rate, "29.97");
}

} // namespace
} // namespace qm
