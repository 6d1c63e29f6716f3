// settings.json: the exact text of the fresh record, the reader's rules and texts, the migration, saves.
#include "state/settings.hpp"

#include "support/build_paths.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace qm {
namespace {

// The fresh record as the file must hold it, written from the key table by hand.
constexpr std::string_view kFreshText = R"json({
  "ltc_enabled": true,
  "fps": "FrameRate30",
  "ip": "127.0.0.1",
  "port": 3650,
  "multicast": false,
  "multicast_mode": 2,
  "artnet_enabled": false,
  "artnet_bind_address": "127.0.0.1",
  "artnet_control_enabled": false,
  "artnet_listen_address": "127.0.0.1",
  "artnet_control_subnet": 0,
  "artnet_control_universe": 0,
  "artnet_control_channel": 0,
  "sacn_control_enabled": false,
  "sacn_listen_address": "127.0.0.1",
  "sacn_universe": 1,
  "sacn_channel": 0,
  "tcnet_enabled": false,
  "tcnet_bind_address": "127.0.0.1",
  "osc_enabled": false,
  "osc_sender_ip": "127.0.0.1",
  "osc_sender_port": 9000,
  "osc_receiver_ip": "127.0.0.1",
  "osc_receiver_port": 8000,
  "midi_enabled": false,
  "midi_enable_migrated": true,
  "midi_settings": {
    "midi_output_device": null,
    "midi_input_devices": null
  },
  "midi_clock_enabled": false,
  "midi_timecode_enabled": false,
  "ableton_link_enabled": false,
  "scripting_enabled": false,
  "audio_settings": {
    "device_name": null,
    "buffer_size": 512,
    "sample_rate": 44100,
    "timecode_gain": 1.0,
    "metronome_gain": 1.0,
    "routing": [],
    "ltc_channel_mask": 4294967295,
    "ltc_b_channel_mask": 0,
    "metro_channel_mask": 4294967295,
    "metronome_offset_ms": 0.0
  },
  "encryption_key": null,
  "ndi_frame_rate": 30.0,
  "ndi_enabled": false,
  "ndi_full_ui": true,
  "ndi_window_seconds": 4.0,
  "webserver_enabled": false,
  "webserver_port": 8080,
  "webviewer_mode": 0,
  "sklane_enabled": false,
  "sklane_mode": 0,
  "sklane_role": 0,
  "mcp_mode": 0,
  "waveform_shader": 0,
  "hsv": {
    "h": 0.0,
    "s": 1.0,
    "v": 1.0
  },
  "glow": false,
  "waveform_cues": true,
  "float_on_top": false,
  "stacked_layout": false,
  "deck_count": 4,
  "audio_output_enabled": true,
  "metronome_enabled": false,
  "ma3_enabled": false,
  "ma3_cmd_string": "Master 3.1 at BPM $BPM",
  "ma3_sender_address": "127.0.0.1",
  "ma3_sender_port": 9000,
  "ma3_base_address": "/gma3/cmd",
  "track_logging_enabled": false,
  "always_request_waveforms": false,
  "two_decks_mode": false,
  "fuzzy_matching": false,
  "fuzzy_threshold": 0.8,
  "global_timecode_offset": 0.0,
  "fader_control_mode": 0
})json";

// The 17 keys that have no default, on one line.
const std::string kRequiredOnly =
    R"({"ltc_enabled": true, "fps": "FrameRate25", "ip": "10.0.0.2", "port": 3650, "artnet_enabled": false, )"
    R"("artnet_bind_address": "10.0.0.2", "osc_enabled": true, "osc_sender_ip": "10.0.0.9", "osc_sender_port": 9001, )"
    R"("osc_receiver_ip": "0.0.0.0", "osc_receiver_port": 8001, "midi_enabled": false, "ableton_link_enabled": true, )"
    R"("scripting_enabled": false, "audio_settings": {"buffer_size": 256, "sample_rate": 48000, "timecode_gain": 0.5, )"
    R"("metronome_gain": 0.25, "routing": [0, 1, -1]}, "ndi_enabled": false, "glow": true})";

// The required object with `extra` members added before the closing brace.
std::string required_with(const std::string& extra)
{
    // Cuts the closing brace and adds the members, so "hsv": 1 gives a text ending in "glow":
    // true, "hsv": 1}. The extra text must not be empty, which would leave a trailing comma, and
    // must not repeat a required key, which the reader rejects as a duplicate.
    return kRequiredOnly.substr(0, kRequiredOnly.size() - 1) + ", " + extra + "}";
}

// The positional form of the fresh text: the top-level values in key order.
std::string fresh_as_array()
{
    // Depends on the layout of kFreshText: top-level keys stand behind two spaces and nested ones
    // behind more. Only the top-level keys are removed, so midi_settings, audio_settings and hsv
    // remain objects with named members.
    std::string out;
    std::size_t start = 0;
    while (start < kFreshText.size()) {
        std::size_t end = kFreshText.find('\n', start);
        // The last line has no newline. If end stayed at npos, end + 1 would wrap to 0 and the
        // loop would start again from the top without end.
        if (end == std::string_view::npos) {
            end = kFreshText.size();
        }
        std::string line(kFreshText.substr(start, end - start));
        // rfind with position 0 tests for a prefix. A nested line has a third space where the
        // quote is expected, so it passes through unchanged, as do the lines that hold just a
        // brace.
        if (line.rfind("  \"", 0) == 0) {
            // The first quote, colon and space in a line close its key, and the 3 steps over them.
            // The port line thus becomes two spaces, 3650 and the comma.
            line = "  " + line.substr(line.find("\": ") + 3);
        }
        out += line;
        // No newline is added after the last line, so the final character stays the closing brace
        // that is replaced below.
        if (end < kFreshText.size()) {
            out += '\n';
        }
        start = end + 1;
    }
    // The fresh text begins and ends with the braces of the record itself, so changing the first
    // and last characters is enough to make it an array.
    out.front() = '[';
    out.back() = ']';
    return out;
}

// The first `count` top-level values of the positional form.
std::string fresh_array_prefix(std::size_t count)
{
    const Settings fresh = default_settings();
    // The bracket is left open here because both returns close it. Some values are in another
    // accepted form than the saved text: floats as whole numbers, midi_settings as an empty object
    // and hsv as null.
    std::string out =
        "[true, \"FrameRate30\", \"127.0.0.1\", 3650, false, 2, false, \"127.0.0.1\", false, "
        "\"127.0.0.1\", 0, 0, 0, false, \"127.0.0.1\", 1, 0, false, \"127.0.0.1\", false, \"127.0.0.1\", "
        "9000, \"127.0.0.1\", 8000, false, true, {}, false, false, false, false, "
        "{\"buffer_size\": 512, \"sample_rate\": 44100, \"timecode_gain\": 1, \"metronome_gain\": 1, "
        "\"routing\": []}, null, 30, false, true, 4, false, 8080, 0, false, 0, 0, 0, 0, null, false";
    // Values 0..46 above; cut back to `count` of them by counting top-level commas.
    int depth = 0;
    std::size_t seen = 0;
    // Starts behind the opening bracket, so that commas between top-level values are met at depth
    // 0.
    for (std::size_t i = 1; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0 && ++seen == count) {
            return out.substr(0, i) + "]";
        }
    }
    (void)fresh;
    // 47 values have 46 commas between them, so a count of 47 matches none and the whole list is
    // returned. A count of 0 or one above 47 would end here too.
    return out + "]";
}

TEST(SettingsText, FreshRecordSavesAsTheExactTextAndReadsBackEqual)
{
    // The comparison covers key order, indentation, the .0 on whole floats and the absence of a
    // newline at the end.
    EXPECT_EQ(serialize_settings(default_settings()), kFreshText);

    test::ScratchDir dir;
    const auto path = dir / "settings.json";
    ASSERT_TRUE(save_settings(default_settings(), path));
    // Reading the file again shows that saving writes the serialized text and adds nothing to it.
    EXPECT_EQ(test::read_text(path), kFreshText);

    auto read = deserialize_settings(test::read_text(path));
    // The result has to hold a record before it is dereferenced; a failure prints the reader's own
    // message.
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, default_settings());
}

// The demo starts from the fresh settings with the live deck following the mixer (HTP): a new or
// changed setting is written into its file as well.
TEST(SettingsText, TheDemosSettingsAreTheFreshOnesWithTheDecksFollowingTheMixer)
{
    Settings demo = default_settings();
    demo.fader_control_mode = 2;
    // The match is byte for byte, so even a newline that an editor adds at the end of the demo's
    // file fails it.
    EXPECT_EQ(test::read_text(qm::test::source_dir() / "tools" / "demo" / "settings.json"),
              serialize_settings(demo));
}

TEST(SettingsText, EveryFieldRoundTripsWithShortestNumbers)
{
    // The values below sit at the ends of their types, need escaping, or have no exact binary
    // form, where a writer or reader is most likely to lose something.
    Settings s = default_settings();
    s.fps = FrameRate::kFrameRate29;
    s.ip = "192.168.1.20";
    s.port = 65535;
    s.multicast = true;
    s.multicast_mode.reset();
    // Holds a quote, a backslash, a newline and the control character 1, each of which JSON allows
    // in a string only as an escape.
    s.encryption_key = "k\"ey\\\n\x01";
    s.ndi_frame_rate.reset();
    s.ndi_window_seconds = 0.1;
    s.waveform_shader = -7;
    s.hsv = Hsv{0.3f, 0.45f, 0.9f};
    s.midi_settings.midi_output_device = "Out";
    s.midi_settings.midi_input_devices = "In";
    s.audio_settings.device_name = "Card";
    // 2^64 - 1 needs all 64 bits. Passed through a double it would be rounded to 2^64, which no
    // longer fits.
    s.audio_settings.buffer_size = std::numeric_limits<std::uint64_t>::max();
    s.audio_settings.routing = {std::numeric_limits<std::int32_t>::min(), 0, 7};
    s.audio_settings.metronome_offset_ms = -12.5f;
    // Widened to a double, this float would print as 0.10000000149011612. The writer has to use
    // the shortest digits that give the same float.
    s.fuzzy_threshold = 0.1f;
    s.global_timecode_offset = 1e-7f;
    s.fader_control_mode = 255;

    const std::string text = serialize_settings(s);
    // The comma in the search text marks the end of the number, so a longer run of digits starting
    // with 0.1 would not match.
    EXPECT_NE(text.find("\"fuzzy_threshold\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"global_timecode_offset\": 1e-7,"), std::string::npos);
    EXPECT_NE(text.find("\"ndi_window_seconds\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"encryption_key\": \"k\\\"ey\\\\\\n\\u0001\","), std::string::npos);
    // A filled list has one entry per line, indented two spaces more than its key, while an empty
    // one is written as [] on the key's line.
    EXPECT_NE(text.find("    \"routing\": [\n      -2147483648,\n      0,\n      7\n    ],"),
              std::string::npos);
    // None is written as null; the key is not left out.
    EXPECT_NE(text.find("\"multicast_mode\": null,"), std::string::npos);
    auto read = deserialize_settings(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, s);
    // Saving what was read gives the same text again, so repeated loading and saving does not
    // change the file.
    EXPECT_EQ(serialize_settings(*read), text);
}

TEST(SettingsText, NonFiniteNumbersAreSavedAsTheirFreshValues)
{
    // JSON has no notation for NaN or infinity, so a value of that kind must be replaced before it
    // is written, or the file could not be read again.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Settings s = default_settings();
    s.fuzzy_threshold = nan;
    s.global_timecode_offset = -std::numeric_limits<float>::infinity();
    s.ndi_window_seconds = inf;
    s.ndi_frame_rate = -inf;
    // The middle component is finite and has to survive, which shows that the colour is repaired
    // one component at a time.
    s.hsv = Hsv{nan, 0.5f, nan};
    s.audio_settings.timecode_gain = nan;
    s.audio_settings.metronome_gain = nan;
    s.audio_settings.metronome_offset_ms = nan;

    auto read = deserialize_settings(serialize_settings(s));
    ASSERT_TRUE(read) << read.error().to_string();
    Settings expected = default_settings();
    expected.hsv = Hsv{0.0f, 0.5f, 1.0f};
    // NaN is unequal even to itself, so a NaN that got through would fail this comparison as well.
    EXPECT_EQ(*read, expected);

    // An absent optional stays absent.
    s.ndi_frame_rate.reset();
    s.hsv.reset();
    read = deserialize_settings(serialize_settings(s));
    ASSERT_TRUE(read);
    // The replacement is for a number that is present but not finite. An absent rate must not turn
    // into the fresh 30.0.
    EXPECT_FALSE(read->ndi_frame_rate.has_value());
    EXPECT_FALSE(read->hsv.has_value());
}

TEST(SettingsRead, RequiredKeysAloneTakeTheMissingValues)
{
    auto read = deserialize_settings(kRequiredOnly);
    ASSERT_TRUE(read) << read.error().to_string();
    const Settings& s = *read;
    EXPECT_EQ(s.fps, FrameRate::kFrameRate25);
    EXPECT_EQ(s.osc_sender_port, 9001);
    EXPECT_EQ(s.audio_settings.routing, (std::vector<std::int32_t>{0, 1, -1}));
    EXPECT_EQ(s.audio_settings.timecode_gain, 0.5f);
    EXPECT_FALSE(s.audio_settings.device_name.has_value());

    // What a missing key reads as is not always the fresh value. This port is 0 although a fresh
    // record has 8080; likewise the universe is 0 instead of 1 and the sender port 0 instead of
    // 9000.
    EXPECT_EQ(s.webserver_port, 0);
    EXPECT_EQ(s.sacn_universe, 0);
    EXPECT_EQ(s.ma3_sender_port, 0);
    // The missing addresses read as empty texts, not as the fresh 127.0.0.1.
    EXPECT_EQ(s.ma3_sender_address, "");
    EXPECT_EQ(s.artnet_listen_address, "");
    EXPECT_EQ(s.sacn_listen_address, "");
    EXPECT_EQ(s.tcnet_bind_address, "");
    // From here to ma3_base_address the missing value equals the fresh one, so changing either
    // side calls for a look at the other.
    EXPECT_EQ(s.deck_count, 4);
    EXPECT_TRUE(s.ndi_full_ui);
    EXPECT_TRUE(s.waveform_cues);
    EXPECT_TRUE(s.audio_output_enabled);
    EXPECT_EQ(s.ndi_window_seconds, 4.0);
    EXPECT_EQ(s.fuzzy_threshold, 0.8f);
    EXPECT_EQ(s.audio_settings.ltc_channel_mask, 4294967295u);
    EXPECT_EQ(s.audio_settings.ltc_b_channel_mask, 0u);
    EXPECT_EQ(s.audio_settings.metro_channel_mask, 4294967295u);
    EXPECT_EQ(s.ma3_cmd_string, "Master 3.1 at BPM $BPM");
    EXPECT_EQ(s.ma3_base_address, "/gma3/cmd");
    // Missing means false, whereas a fresh record has true. migrate_midi_settings therefore acts
    // on a file without the key and leaves a fresh record alone.
    EXPECT_FALSE(s.midi_enable_migrated);
    // An optional key that is missing stays none. The fresh record differs in four of these five,
    // as it has a mode, a rate, a shader and a colour.
    EXPECT_FALSE(s.multicast_mode.has_value());
    EXPECT_FALSE(s.encryption_key.has_value());
    EXPECT_FALSE(s.ndi_frame_rate.has_value());
    EXPECT_FALSE(s.waveform_shader.has_value());
    EXPECT_FALSE(s.hsv.has_value());
    EXPECT_EQ(s.midi_settings, MidiSettings{});
}

TEST(SettingsRead, AcceptedForms)
{
    struct Case
    {
        // Added to the required members by required_with, and also printed as the name of a
        // failing case.
        std::string extra;
        std::function<void(const Settings&)> check;
    };
    // An unknown key is skipped with everything nested in it. A list of inputs gives its first
    // name, or none when it is empty. For the feed, a stored mode wins over the flag, so mode 0
    // with a true flag stays 0; with a null mode the flag decides, true giving 1 and false giving
    // 2.
    const std::vector<Case> cases = {
        {R"("unknown": {"deep": [1, {"x": null}], "s": "\u00e9"})",
         [](const Settings& s) { EXPECT_EQ(s.port, 3650); }},
        {R"("midi_settings": {"midi_input_devices": ["A", "B"]})",
         [](const Settings& s) { EXPECT_EQ(s.midi_settings.midi_input_devices, "A"); }},
        {R"("midi_settings": {"midi_input_devices": []})",
         [](const Settings& s) { EXPECT_FALSE(s.midi_settings.midi_input_devices.has_value()); }},
        {R"("midi_settings": {"midi_input_devices": "Single", "midi_output_device": "Out"})",
         [](const Settings& s) {
             EXPECT_EQ(s.midi_settings.midi_input_devices, "Single");
             EXPECT_EQ(s.midi_settings.midi_output_device, "Out");
         }},
        {R"("multicast_mode": null, "multicast": true)",
         [](const Settings& s) { EXPECT_EQ(feed_mode(s), 1); }},
        {R"("multicast_mode": null, "multicast": false)",
         [](const Settings& s) { EXPECT_EQ(feed_mode(s), 2); }},
        {R"("multicast_mode": 0, "multicast": true)", [](const Settings& s) { EXPECT_EQ(feed_mode(s), 0); }},
        {R"("hsv": [0.5, 0.25, 1])",
         [](const Settings& s) {
             // The array form is read by position, in the order h, s, v.
             EXPECT_EQ(s.hsv, (Hsv{0.5f, 0.25f, 1.0f}));
         }},
        {R"("ndi_frame_rate": 25, "ndi_window_seconds": 2)",
         [](const Settings& s) {
             // A whole number is accepted for a floating-point key. The reverse does not hold,
             // since 3650.0 is refused for a port.
             EXPECT_EQ(s.ndi_frame_rate, 25.0);
             EXPECT_EQ(s.ndi_window_seconds, 2.0);
         }},
        {R"("waveform_shader": -2147483648, "deck_count": 255, "mcp_mode": 9)",
         [](const Settings& s) {
             // The reader checks these numbers against their types and nothing narrower, so the
             // lowest 32-bit integer and a deck count of 255 are kept.
             EXPECT_EQ(s.waveform_shader, std::numeric_limits<std::int32_t>::min());
             EXPECT_EQ(s.deck_count, 255);
             EXPECT_EQ(s.mcp_mode, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        auto read = deserialize_settings(required_with(c.extra));
        ASSERT_TRUE(read) << read.error().to_string();
        c.check(*read);
    }

    // fps as a one-member object naming the rate.
    std::string text = kRequiredOnly;
    // 13 is the length of FrameRate25 with its two quotes, so the object takes the exact place of
    // the string.
    text.replace(text.find("\"FrameRate25\""), 13, R"({"FrameRate24": null})");
    auto read = deserialize_settings(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->fps, FrameRate::kFrameRate24);

    // A foreign key is gone after the next save; a list of inputs is written back as its first name.
    read = deserialize_settings(
        required_with(R"("foreign": 1, "midi_settings": {"midi_input_devices": ["A", "B"]})"));
    ASSERT_TRUE(read);
    const std::string saved = serialize_settings(*read);
    EXPECT_EQ(saved.find("foreign"), std::string::npos);
    // The search text ends in a newline and not a comma because this is the last member of
    // midi_settings. It also shows a plain string where the input had a list.
    EXPECT_NE(saved.find("\"midi_input_devices\": \"A\"\n"), std::string::npos);
}

// The reader stops at the first problem it meets in the text. {"port": 70000} reports the port
// although ltc_enabled is missing too, because missing keys are reported at the closing brace.
TEST(SettingsRead, RejectedInputsGiveTheExactTextAndPosition)
{
    struct Case
    {
        std::string text;
        // Lines count from 1, and the column is the number of characters read on that line, hence
        // 0 for an empty text. In {"port": 70000} the number fills columns 10 to 14 and is
        // reported at 14, its last digit.
        std::string error;
    };
    // Notation decides a number's type: 365e1 equals 3650 but counts as floating point, and
    // 99999999999999999999 is too large for a 64-bit integer, so it is reported as floating point
    // too. A value that may be a text or a list is read to its end before it is matched, so [1,
    // "a"] is reported at its closing bracket in column 49 and not at the 1.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{}", "missing field `ltc_enabled` at line 1 column 2"},
        {R"({"ltc_enabled": true})", "missing field `fps` at line 1 column 21"},
        {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
        {R"({"port": 70000})", "invalid value: integer `70000`, expected u16 at line 1 column 14"},
        {R"({"port": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
        {R"({"port": 3650.0})", "invalid type: floating point `3650.0`, expected u16 at line 1 column 15"},
        {R"({"port": 365e1})", "invalid type: floating point `3650.0`, expected u16 at line 1 column 14"},
        {R"({"port": "3650"})", "invalid type: string \"3650\", expected u16 at line 1 column 15"},
        {R"({"port": 99999999999999999999})",
         "invalid type: floating point `100000000000000000000.0`, expected u16 at line 1 column 29"},
        {"{\n  \"port\": 70000\n}", "invalid value: integer `70000`, expected u16 at line 2 column 15"},
        {R"({"port": 1, "port": 2})", "duplicate field `port` at line 1 column 18"},
        {R"({"ltc_enabled": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
        {R"({"ltc_enabled": tru})", "expected ident at line 1 column 20"},
        {R"({"ltc_enabled": true,})", "trailing comma at line 1 column 22"},
        {R"({"ltc_enabled" true})", "expected `:` at line 1 column 16"},
        {R"({"ltc_enabled": true "fps")", "expected `,` or `}` at line 1 column 22"},
        {R"({"ltc_enabled": true)", "EOF while parsing an object at line 1 column 20"},
        {R"({"fps": "FrameRate31"})", "unknown variant `FrameRate31`, expected one of `FrameRate24`, "
                                      "`FrameRate25`, `FrameRate29`, `FrameRate30` "
                                      "at line 1 column 21"},
        {R"({"fps": 30})", "expected value at line 1 column 9"},
        {R"({"fps": {"FrameRate25": 1}})", "invalid type: integer `1`, expected unit at line 1 column 25"},
        {R"({"ip": null})", "invalid type: null, expected a string at line 1 column 11"},
        {R"({"ndi_window_seconds": null})", "invalid type: null, expected f64 at line 1 column 27"},
        {R"({"waveform_shader": 2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 30"},
        {R"({"deck_count": 256})", "invalid value: integer `256`, expected u8 at line 1 column 18"},
        {R"({"hsv": {"h": 0.0, "s": 1.0}})", "missing field `v` at line 1 column 28"},
        {R"({"hsv": {"h": 0.0, "h": 1.0}})", "duplicate field `h` at line 1 column 22"},
        {R"({"hsv": [0.0, 1.0]})",
         "invalid length 2, expected struct Hsv with 3 elements at line 1 column 18"},
        {R"({"hsv": 1})", "invalid type: integer `1`, expected struct Hsv at line 1 column 9"},
        {R"({"midi_settings": {"midi_input_devices": 5}})",
         "data did not match any variant of untagged enum OneOrMany at line 1 column 42"},
        {"{\n  \"midi_settings\": {\n    \"midi_input_devices\": 5\n  }\n}",
         "data did not match any variant of untagged enum OneOrMany at line 3 column 27"},
        {R"({"midi_settings": {"midi_input_devices": [1, "a"], "midi_output_device": "x"}})",
         "data did not match any variant of untagged enum OneOrMany at line 1 column 49"},
        {R"({"midi_settings": {"midi_input_devices": {"a": 1}}})",
         "data did not match any variant of untagged enum OneOrMany at line 1 column 49"},
        {R"({"midi_settings": {"midi_input_devices": ["a", 1]}})",
         "data did not match any variant of untagged enum OneOrMany at line 1 column 49"},
        {R"({"audio_settings": {"buffer_size": 512, "sample_rate": 44100, "timecode_gain": 1.0, "metronome_gain": 1.0, "routing": [1.5]}})",
         "invalid type: floating point `1.5`, expected i32 at line 1 column 122"},
        {R"({"audio_settings": {"buffer_size": 512}})", "missing field `sample_rate` at line 1 column 39"},
        {R"({"x": [1,]})", "expected value at line 1 column 10"},
        {R"({"x": 01})", "invalid number at line 1 column 8"},
        {R"({"x": "a\qb"})", "invalid escape at line 1 column 10"},
        {"{\"ip\": \"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {R"({"ndi_frame_rate": 1e400})", "number out of range at line 1 column 24"},
        {"[true]", "invalid length 1, expected struct Settings with 65 elements at line 1 column 6"},
        {R"([true, "FrameRate30", "127.0.0.1"])",
         "invalid length 3, expected struct Settings with 65 elements at line 1 column 34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = deserialize_settings(c.text);
        // Ends the test if the text was accepted, because there would be no error to read on the
        // next line.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.error);
    }

    // A second required key missing is named only after the first.
    auto read = deserialize_settings(kRequiredOnly.substr(0, kRequiredOnly.find(", \"glow\"")) + "}");
    // The last key of kRequiredOnly is cut off together with its comma, which leaves a well-formed
    // object. Just the message is compared, as the position would shift with each edit of that
    // text.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "missing field `glow`");

    // Anything after the value.
    read = deserialize_settings(kRequiredOnly + " x");
    ASSERT_FALSE(read);
    // kRequiredOnly is a single line, so the x stands two columns past its end, one for the space
    // and one for itself.
    EXPECT_EQ(read.error().to_string(),
              "trailing characters at line 1 column " + std::to_string(kRequiredOnly.size() + 2));
}

TEST(SettingsRead, PositionalArrayForm)
{
    auto read = deserialize_settings(fresh_as_array());
    // The nested objects still have their keys here, so this also covers named members inside a
    // positional record.
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, default_settings());

    // 47 values reach `glow`, the last key without a default: the rest take their missing values.
    read = deserialize_settings(fresh_array_prefix(47));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_TRUE(read->waveform_cues);
    // The rule for missing keys holds in the array form too: 0, not the fresh 9000.
    EXPECT_EQ(read->ma3_sender_port, 0);
    EXPECT_EQ(read->audio_settings.ltc_channel_mask, 4294967295u);

    struct Case
    {
        // How many leading values are kept. Since positions count from 0, this is also the
        // position of the first missing key: 46 leaves out glow, and 47 includes it.
        std::size_t count;
        bool ok;
    };
    // Cut before a required key, before `encryption_key` and before `hsv` fail; between them a
    // defaulted key is no reason to stop.
    for (const Case c : {Case{3, false}, Case{4, false}, Case{24, false}, Case{32, false}, Case{33, false},
                         Case{44, false}, Case{45, false}, Case{46, false}, Case{47, true}}) {
        SCOPED_TRACE(c.count);
        read = deserialize_settings(fresh_array_prefix(c.count));
        EXPECT_EQ(static_cast<bool>(read), c.ok);
        if (!c.ok) {
            // The number in the message is how many values were given, while 65 is the full
            // length.
            EXPECT_EQ(read.error().message, "invalid length " + std::to_string(c.count) +
                                                ", expected struct Settings with 65 elements");
        }
    }

    // More than 65 values.
    std::string long_array = fresh_as_array();
    // The text ends in a newline and a bracket, so size - 2 is the position of that newline. The
    // extra 0 lands after the last value and becomes the 66th.
    long_array.insert(long_array.size() - 2, ",\n  0");
    read = deserialize_settings(long_array);
    ASSERT_FALSE(read);
    // With all 65 keys filled, a further value is reported as trailing characters and not as a
    // wrong length.
    EXPECT_EQ(read.error().message, "trailing characters");
}

TEST(SettingsMigration, RunsOnceAndSavesTheMigratedRecord)
{
    test::ScratchDir dir;
    const auto path = dir / "settings.json";
    struct Case
    {
        // None and an empty text are separate cases: both occur in a record, and neither counts as
        // a device.
        std::optional<std::string> output;
        std::optional<std::string> input;
        // One device name, output or input, is enough to switch MIDI on.
        bool enabled_after;
    };
    for (const Case& c : {Case{"Port 1", std::nullopt, true}, Case{std::nullopt, "In", true},
                          Case{"", "", false}, Case{std::nullopt, std::nullopt, false}}) {
        // The required keys have MIDI off and no migration flag, which is the state that the
        // migration acts on.
        Settings s = *deserialize_settings(kRequiredOnly);
        s.midi_settings.midi_output_device = c.output;
        s.midi_settings.midi_input_devices = c.input;
        ASSERT_FALSE(s.midi_enable_migrated);
        // With the old file gone, the one read below can come only from this call, not from the
        // previous case.
        std::filesystem::remove(path);

        migrate_midi_settings(s, path);
        EXPECT_EQ(s.midi_enabled, c.enabled_after);
        EXPECT_TRUE(s.midi_enable_migrated);
        auto saved = deserialize_settings(test::read_text(path));
        ASSERT_TRUE(saved);
        // The whole record is saved, including the new flag, so a later load finds the migration
        // done.
        EXPECT_EQ(*saved, s);

        // Once migrated, nothing changes and nothing is written.
        std::filesystem::remove(path);
        // The first two cases still have a device name here, so a second run would switch MIDI on
        // again. The flag prevents that, and a user's choice to turn it off stands.
        s.midi_enabled = false;
        migrate_midi_settings(s, path);
        EXPECT_FALSE(s.midi_enabled);
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    // A failed save is ignored: the record is migrated all the same.
    Settings s = *deserialize_settings(kRequiredOnly);
    s.midi_settings.midi_output_device = "Out";
    // The folder does not exist, so nothing can be written there, yet the record in memory still
    // gets both changes.
    migrate_midi_settings(s, dir / "missing" / "settings.json");
    EXPECT_TRUE(s.midi_enabled);
    EXPECT_TRUE(s.midi_enable_migrated);
}

TEST(SettingsSave, NewFileIsPrivateAndReadOnlyFileIsRefused)
{
    test::ScratchDir dir;
    const auto path = dir / "settings.json";
    // Under a mask of 022 a file created with the common mode 0666 would end up as 0644, so the
    // 0600 checked below has to come from the saving code. The mask belongs to the whole process,
    // hence the old one is remembered.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(save_settings(default_settings(), path));
    ::umask(old_mask);
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 drops the file type bits that stat returns in the same field. What is left must be
    // read and write for the owner and nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Settings changed = default_settings();
    // A different port gives a different text, so the content check below can tell a refused save
    // from one that went through.
    changed.port = 1;
    auto saved = save_settings(changed, path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
    EXPECT_EQ(test::read_text(path), kFreshText);
    // A refused save must also leave no second file behind, such as a temporary one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"settings.json"});

    // A missing folder is the file system's error too.
    saved = save_settings(changed, dir / "nope" / "settings.json");
    ASSERT_FALSE(saved);
    // The missing folder is reported and not created.
    EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
}

TEST(SettingsClone, IsADeepEqualCopy)
{
    Settings s = default_settings();
    s.encryption_key = "secret";
    s.audio_settings.routing = {1, 2};
    Settings copy = settings_clone(s);
    // Equality alone would also hold for a copy that shared its data, so the copy is changed next
    // and the source looked at again.
    EXPECT_EQ(copy, s);
    // The list and the key keep their contents outside the record itself, which makes them the
    // members where sharing would show.
    copy.audio_settings.routing.push_back(3);
    copy.encryption_key->append("!");
    EXPECT_EQ(s.audio_settings.routing.size(), 2u);
    EXPECT_EQ(*s.encryption_key, "secret");
}

} // namespace
} // namespace qm
