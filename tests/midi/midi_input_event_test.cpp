// MIDI mapping entries: accepted forms, the exact error texts with positions, and the debug text.
#include "midi/midi_input_event.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qm::midi {
namespace {

using mediator_message::Numeric;
using mediator_message::String;

// Reads one entry and then requires the text to end there. The end is checked only after a
// successful read, so an earlier error is returned with its own position and not replaced by one
// about leftover text.
json_record::ReadResult<MidiMappingEntry> read_entry(std::string_view text)
{
    json_record::Reader reader(text);
    auto entry = read_midi_mapping_entry(reader);
    if (entry) {
        if (auto end = reader.finish(); !end) {
            return std::move(end).error();
        }
    }
    return entry;
}

// An entry text and the value it must read as.
struct GoodCase
{
    const char* text;
    MidiMappingEntry entry;
};

TEST(ReadMidiMappingEntry, AcceptedForms)
{
    // A control may be an object with named members or an array, where the channel comes first:
    // [1, 7] under Cc is channel 1, controller 7. Numbers are checked against their integer type,
    // not against MIDI's ranges, so channel 255 is accepted. 2147483647 is the largest value the
    // signed 32-bit index takes.
    const GoodCase cases[] = {
        {R"([{"Note": {"channel": 0, "note": 60}}, {"Numeric": [0, 0, 1]}])",
         {midi_input::Note{0, 60}, Numeric{0, 0, 1.0}}},
        // Members in the other order; unknown members skipped, whatever their value.
        {R"([{"Note": {"note": 60, "velocity": [1, {"x": null}], "channel": 0}}, {"Numeric": [1, 0, 0.5]}])",
         {midi_input::Note{0, 60}, Numeric{1, 0, 0.5}}},
        {R"([{"Cc": [1, 7]}, {"String": [2, 3, "Track Title"]}])",
         {midi_input::Cc{1, 7}, String{2, 3, "Track Title"}}},
        {R"([{"Program": {"channel": 255, "program": 0}}, {"Numeric": [-4, 2147483647, -1e300]}])",
         {midi_input::Program{255, 0}, Numeric{-4, 2147483647, -1e300}}},
        {" [ { \"Cc\" : { \"controller\" : 7 , \"channel\" : 15 } } ,\n { \"String\" : [ 3 , 6 , \"\" ] } ] ",
         {midi_input::Cc{15, 7}, String{3, 6, ""}}},
        // The same message as the leader-deck choice selecting deck 3.
        {R"([{"Note": [9, 36]}, {"Numeric": [0, 0, 3.0]}])", {midi_input::Note{9, 36}, Numeric{0, 0, 3.0}}},
    };
    for (const auto& c : cases) {
        auto entry = read_entry(c.text);
        // The failure must end the test here, because the next line dereferences the entry.
        ASSERT_TRUE(entry) << c.text << ": " << entry.error().to_string();
        EXPECT_EQ(*entry, c.entry) << c.text;
    }
}

TEST(ReadMidiMappingEntry, ANullValueReadsAsNotANumber)
{
    // Non-finite values are written as null; reading them back must not lose the mapping.
    auto entry = read_entry(R"([{"Note": [0, 1]}, {"Numeric": [1, 0, null]}])");
    ASSERT_TRUE(entry) << entry.error().to_string();
    // NaN is unequal to itself, so comparing whole entries as above could not succeed; the value
    // is taken out and tested alone.
    EXPECT_TRUE(std::isnan(std::get<Numeric>(entry->action).value));
}

// A null `error` means that the read must fail with a position, while its wording is left open.
struct BadCase
{
    const char* text;
    const char* error;
};

TEST(ReadMidiMappingEntry, ErrorTexts)
{
    const BadCase cases[] = {
        {R"([])", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
        {R"([{"Note": {"channel": 0, "note": 60}}])",
         "invalid length 1, expected a tuple of size 2 at line 1 column 38"},
        {R"([{"Note": {}}, {"Numeric": [0, 0, 1]}])", "missing field `channel` at line 1 column 12"},
        {R"([{"Note": {"note": 60}}, {"Numeric": [0, 0, 1]}])",
         "missing field `channel` at line 1 column 22"},
        {R"([{"Note": {"channel": 0}}, {"Numeric": [0, 0, 1]}])", "missing field `note` at line 1 column 24"},
        {R"([{"Note": {"channel": 0, "channel": 1, "note": 2}}, {"Numeric": [0, 0, 1]}])",
         "duplicate field `channel` at line 1 column 34"},
        {R"([{"Note": {"channel": 0, "note": 256}}, {"Numeric": [0, 0, 1]}])",
         "invalid value: integer `256`, expected u8 at line 1 column 36"},
        {R"([{"Note": {"channel": 0, "note": -1}}, {"Numeric": [0, 0, 1]}])",
         "invalid value: integer `-1`, expected u8 at line 1 column 35"},
        {R"([{"Note": {"channel": 0, "note": 60.0}}, {"Numeric": [0, 0, 1]}])",
         "invalid type: floating point `60.0`, expected u8 at line 1 column 37"},
        {R"([{"Program": [1]}, {"Numeric": [0, 0, 1]}])",
         "invalid length 1, expected struct variant MidiInputEvents::Program with 2 elements at line 1 "
         "column 16"},
        {R"(["Note", {"Numeric": [0, 0, 1]}])",
         "invalid type: unit variant, expected struct variant at line 1 column 9"},
        {R"([{"Pitch": [1, 2]}, {"Numeric": [0, 0, 1]}])",
         "unknown variant `Pitch`, expected one of `Note`, `Cc`, `Program` at line 1 column 9"},
        {R"([{"Note": [0, 1], "Cc": [0, 1]}, {"Numeric": [0, 0, 1]}])", nullptr},
        {R"([{"Note": [0, 1]}, {"Numeric": [0, 0]}])",
         "invalid length 2, expected tuple variant EventType::Numeric with 3 elements at line 1 column 37"},
        {R"([{"Note": [0, 1]}, {"String": [2, 1]}])",
         "invalid length 2, expected tuple variant EventType::String with 3 elements at line 1 column 36"},
        {R"([{"Note": [0, 1]}, "Numeric"])",
         "invalid type: unit variant, expected tuple variant at line 1 column 29"},
        {R"([{"Note": [0, 1]}, {"Text": [0, 0, "x"]}])",
         "unknown variant `Text`, expected `Numeric` or `String` at line 1 column 26"},
        {R"([{"Note": [0, 1]}, {"String": [2, 1, 5]}])", nullptr},
        {R"([{"Note": [0, 1]}, {"Numeric": [2147483648, 0, 1]}])", nullptr},
        {R"([{"Note": [0, 1]}, {"Numeric": [0, 0, 1]}, 3])", "trailing characters at line 1 column 44"},
        {"[\n  {\"Note\": {\"channel\": 0}},\n  {\"Numeric\": [0, 0, 1]}\n]",
         "missing field `note` at line 2 column 25"},
    };
    for (const auto& c : cases) {
        auto entry = read_entry(c.text);
        ASSERT_FALSE(entry) << c.text;
        // Checked for the rows without a text too, so that no error comes back lacking its line
        // and column.
        EXPECT_TRUE(entry.error().placed()) << c.text;
        // The guard is needed because comparing a std::string with a null pointer is undefined.
        if (c.error != nullptr) {
            EXPECT_EQ(entry.error().to_string(), c.error) << c.text;
        }
    }
}

TEST(MidiEventDebugText, PlainAndPretty)
{
    EXPECT_EQ(midi_event_debug_text(midi_input::Note{1, 60}), "Note { channel: 1, note: 60 }");
    EXPECT_EQ(midi_event_debug_text(midi_input::Cc{0, 7}), "Cc { channel: 0, controller: 7 }");
    EXPECT_EQ(midi_event_debug_text(midi_input::Program{2, 5}), "Program { channel: 2, program: 5 }");
    // The second argument selects the pretty form: one field per line, indented by four spaces,
    // with a comma after the last field as well.
    EXPECT_EQ(midi_event_debug_text(midi_input::Program{2, 5}, true),
              "Program {\n    channel: 2,\n    program: 5,\n}");
}

TEST(MediatorMessageDebugText, ValueWithAPointAndTheTextQuoted)
{
    const std::pair<MediatorMessage, const char*> cases[] = {
        {Numeric{0, 0, 1.0}, "Numeric(0, 0, 1.0)"},
        {Numeric{4, 0, 0.0}, "Numeric(4, 0, 0.0)"},
        {Numeric{0, -1, 2.5}, "Numeric(0, -1, 2.5)"},
        {Numeric{0, 0, 1e20}, "Numeric(0, 0, 100000000000000000000.0)"},
        {Numeric{0, 0, std::nan("")}, "Numeric(0, 0, NaN)"},
        {String{2, 1, ""}, R"(String(2, 1, ""))"},
        {String{3, 6, "Intro \"A\"\n\u0085"}, R"(String(3, 6, "Intro \"A\"\n\u{85}"))"},
    };
    for (const auto& [message, text] : cases) {
        EXPECT_EQ(mediator_message_debug_text(message), text);
    }
}

TEST(MidiInputEvents, SameBindingOnlyWhenVariantChannelAndNumberMatch)
{
    const MidiInputEvents note{midi_input::Note{1, 60}};
    EXPECT_EQ(note, (MidiInputEvents{midi_input::Note{1, 60}}));
    // Each of these differs from the note in one respect: the first two hold the same numbers
    // under another type, the third changes the channel and the last the note. If the type were
    // ignored, note 60 and controller 60 on one channel would count as the same binding.
    const MidiInputEvents others[] = {midi_input::Cc{1, 60}, midi_input::Program{1, 60},
                                      midi_input::Note{2, 60}, midi_input::Note{1, 61}};
    for (const auto& other : others) {
        EXPECT_NE(note, other) << midi_event_debug_text(other);
    }
}

} // namespace
} // namespace qm::midi
