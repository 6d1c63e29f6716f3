// midi_mapping.json: reading, writing, protecting an unreadable file.
#include <filesystem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "logging/log_lines.hpp"
#include "midi/midi_mapping_file.hpp"
#include "state/test_support.hpp"

namespace qm::midi {
namespace {

using qm::test::LogLines;
using qm::test::read_text;
using qm::test::ScratchDir;
using qm::test::write_text;

// kEntryA and kEntryA2 bind the same event, note 60 on channel 1, to different messages, so a list
// holding both shows what becomes of a repeated event.
const char* const kEntryA = R"([{"Note": {"channel": 1, "note": 60}}, {"Numeric": [0, 1, 2.0]}])";
const char* const kEntryB = R"([{"Cc": [2, 7]}, {"String": [3, 0, "x"]}])";
const char* const kEntryA2 = R"([{"Note": {"channel": 1, "note": 60}}, {"Numeric": [1, 0, 1.0]}])";

// One bad element anywhere makes the whole text an error: the good first entry of a text is not
// handed back on its own.
TEST(MidiMappingFile, ParsesTheWholeTextOrNothing)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<std::size_t> size; // none: an error
    };
    const Case cases[] = {
        {"empty list", " [ ] \n", 0},
        {"two entries", std::string("[") + kEntryA + "," + kEntryB + "]", 2},
        {"same event twice keeps one", std::string("[") + kEntryA + "," + kEntryA2 + "]", 1},
        {"malformed second entry", std::string("[") + kEntryA + R"(, [{"Note": {"channel": 1}}, 5]])", {}},
        {"entry with three elements",
         std::string("[") + R"([{"Cc": [2, 7]}, {"String": [3, 0, "x"]}, 1])" + "]",
         {}},
        {"trailing character", std::string("[") + kEntryA + "]x", {}},
        {"an object", "{}", {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_midi_mapping(c.text);
        // Comparing the two has_value() results first is what allows parsed-> below: when c.size
        // is set, parsed is known to hold a map. A mismatch ends the test at that case.
        ASSERT_EQ(parsed.has_value(), c.size.has_value()) << (parsed ? "" : parsed.error().to_string());
        if (c.size) {
            EXPECT_EQ(parsed->size(), *c.size);
        }
    }
    // A size of 1 does not tell which entry survived. The later one does: the message is
    // Numeric{1, 0, 1.0} from kEntryA2, not {0, 1, 2.0} from kEntryA.
    auto later = parse_midi_mapping(std::string("[") + kEntryA + "," + kEntryA2 + "]");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->begin()->second, MediatorMessage(mediator_message::Numeric{1, 0, 1.0}));
}

// Round trip through serialize_midi_mapping and parse_midi_mapping, with values that are easy to
// lose on the way: quotes that need escaping, a negative number, a fraction and 0.0.
TEST(MidiMappingFile, WritesWhatItReads)
{
    MidiMap map;
    map.emplace(midi_input::Note{1, 60}, mediator_message::Numeric{0, 1, 2.5});
    map.emplace(midi_input::Cc{2, 7}, mediator_message::String{3, 0, "a \"quoted\" text"});
    map.emplace(midi_input::Program{15, 127}, mediator_message::Numeric{4, -1, 0.0});
    const auto text = serialize_midi_mapping(map);
    // The leading "[\n  [" can only match at the outer bracket, so this pins both the two-space
    // indent and the Note entry as the first one written.
    EXPECT_NE(text.find("[\n  [\n    {\n      \"Note\": {\n        \"channel\": 1,\n        \"note\": 60\n"),
              std::string::npos)
        << text;
    auto back = parse_midi_mapping(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, map);
}

// Deck 1 Select learned from note 36 on the first channel: 17 lines, no line break at the end.
TEST(MidiMappingFile, OneBindingIsWrittenAsSeventeenLines)
{
    MidiMap map;
    map.emplace(midi_input::Note{0, 36}, mediator_message::Numeric{0, 0, 1.0});
    // The whole number 1.0 keeps its decimal point in the text, while the two integers before it
    // are written without one.
    const std::string expected = "[\n"
                                 "  [\n"
                                 "    {\n"
                                 "      \"Note\": {\n"
                                 "        \"channel\": 0,\n"
                                 "        \"note\": 36\n"
                                 "      }\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"Numeric\": [\n"
                                 "        0,\n"
                                 "        0,\n"
                                 "        1.0\n"
                                 "      ]\n"
                                 "    }\n"
                                 "  ]\n"
                                 "]";
    EXPECT_EQ(serialize_midi_mapping(map), expected);
    // The text holds 16 line breaks, and the unterminated last line makes 17.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n') + 1, 17);
    // An empty map gives a bare pair of brackets with no line break inside.
    EXPECT_EQ(serialize_midi_mapping({}), "[]");
}

// Walks load_midi_mapping through its three states. Each failure still returns a usable empty map,
// so callers tell the cases apart by state, not by map size.
TEST(MidiMappingFile, LoadReportsAMalformedFileAndAMissingOneQuietly)
{
    ScratchDir dir;
    const auto path = dir / "midi_mapping.json";
    {
        // The capture lives only in this block, so the lines of one step cannot be counted in
        // another.
        LogLines log;
        auto loaded = load_midi_mapping(path);
        EXPECT_EQ(loaded.state, MidiMappingFileState::kMissing);
        EXPECT_TRUE(loaded.map.empty());
        EXPECT_TRUE(log.lines().empty());
    }
    {
        write_text(path, std::string("[") + kEntryA + "," + kEntryB + "]");
        auto loaded = load_midi_mapping(path);
        EXPECT_EQ(loaded.state, MidiMappingFileState::kRead);
        EXPECT_EQ(loaded.map.size(), 2u);
    }
    {
        LogLines log;
        // The first entry is valid, yet the map below must be empty: loading follows the parser's
        // all-or-nothing rule.
        write_text(path, std::string("[") + kEntryA + ", 5]");
        auto loaded = load_midi_mapping(path);
        EXPECT_EQ(loaded.state, MidiMappingFileState::kUnreadable);
        EXPECT_TRUE(loaded.map.empty());
        EXPECT_EQ(
            log.matching("WARN QuillmarshViewer3::midi: Failed to read MIDI mapping " + path.string()).size(),
            1u);
    }
    // Having no path at all counts as a missing file, not as an error.
    EXPECT_EQ(load_midi_mapping(std::nullopt).state, MidiMappingFileState::kMissing);
    // A folder in the file's place is unreadable: it neither throws nor stops the start.
    {
        LogLines log;
        const auto folder = dir / "folder" / "midi_mapping.json";
        // This creates a directory that itself bears the name midi_mapping.json, so the path
        // exists but cannot be read as a file.
        std::filesystem::create_directories(folder);
        auto loaded = load_midi_mapping(folder);
        EXPECT_EQ(loaded.state, MidiMappingFileState::kUnreadable);
        EXPECT_TRUE(loaded.map.empty());
        EXPECT_EQ(log.matching("Failed to read MIDI mapping " + folder.string() + ": Is a directory").size(),
                  1u);
    }
}

// An unreadable file is replaced only once there is something new to store. The first save leaves
// it alone, and the save after bind() moves its text to the backups folder and writes the new
// mapping.
TEST(MidiMappingFile, AnUnreadableFileSurvivesUntilTheMappingChangesThenGoesToBackups)
{
    ScratchDir dir;
    const auto path = dir / "midi_mapping.json";
    const std::string broken = std::string("[") + kEntryA + ", {\"oops\": 1}]";
    write_text(path, broken);
    auto loaded = load_midi_mapping(path);
    // A mapping built from a loaded map starts out unchanged, which is what makes the first save
    // below keep the file.
    MidiMapping mapping(std::move(loaded.map));

    LogLines log;
    // Keeping the file counts as success, so the caller sees no error although nothing was
    // written.
    ASSERT_TRUE(save_midi_mapping(mapping, path));
    EXPECT_EQ(read_text(path), broken);
    EXPECT_FALSE(std::filesystem::exists(dir / "backups"));
    EXPECT_EQ(log.matching("Keeping unreadable MIDI mapping").size(), 1u);

    mapping.bind(midi_input::Cc{0, 1}, mediator_message::Numeric{0, 2, 1.0});
    ASSERT_TRUE(save_midi_mapping(mapping, path));
    auto saved = parse_midi_mapping(read_text(path));
    ASSERT_TRUE(saved);
    // Only the new Cc binding is in the file. The valid Note entry inside the broken text is not
    // salvaged, otherwise the size would be 2.
    EXPECT_EQ(saved->size(), 1u);
    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "backups")) {
        backups.push_back(read_text(entry.path()));
    }
    // Exactly one backup exists, and it holds the broken text unaltered.
    EXPECT_EQ(backups, std::vector<std::string>{broken});
    // A successful save clears the changed mark.
    EXPECT_FALSE(mapping.changed());
}

TEST(MidiMappingFile, SavesAReadableOrMissingFileAndSkipsWithoutAFolder)
{
    ScratchDir dir;
    const auto path = dir / "midi_mapping.json";
    MidiMapping mapping;
    // Nothing has been bound, but with no file in place an unchanged mapping is still written.
    ASSERT_TRUE(save_midi_mapping(mapping, path));
    EXPECT_EQ(read_text(path), "[]");

    LogLines log;
    // Without a path the save is skipped with one warning and still reports success.
    ASSERT_TRUE(save_midi_mapping(mapping, std::nullopt));
    EXPECT_EQ(log.matching("WARN QuillmarshViewer3::midi: No config dir; skipping MIDI mapping save").size(),
              1u);

    // The error names the file, which the shutdown's "Failed to save the MIDI mapping: ..." shows.
    const auto unwritable = dir / "no-folder" / "midi_mapping.json";
    // The parent folder does not exist and the save does not create it, so the write fails.
    auto failed = save_midi_mapping(mapping, unwritable);
    ASSERT_FALSE(failed);
    // rfind with position 0 can match only at the start, so this checks that the error begins with
    // the path.
    EXPECT_EQ(failed.error().rfind(unwritable.string() + ": ", 0), 0u) << failed.error();
}

} // namespace
} // namespace qm::midi
