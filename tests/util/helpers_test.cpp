// Timestamps, the MIDI mapping path, free viewer decks and cue table rows.
#include "util/cue_rows.hpp"
#include "util/paths.hpp"
#include "util/timestamp.hpp"
#include "util/viewer_decks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono;

TEST(FormatLocalTimestamp, Table)
{
    const std::pair<sys_seconds, std::string> cases[] = {
        {sys_seconds{seconds{0}}, "1970-01-01 00:00:00"},
        {sys_days{year{2025} / March / 7} + hours{18} + minutes{5} + seconds{9}, "2025-03-07 18:05:09"},
        {sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}, "2024-02-29 23:59:59"},
        {sys_seconds{seconds{-1}}, "1969-12-31 23:59:59"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(format_local_timestamp(time), text);
    }
}

TEST(BuildMidiMappingPath, JoinsTheConfigurationDirectory)
{
    EXPECT_EQ(build_midi_mapping_path(std::filesystem::path("/tmp/x/QuillmarshViewerPro")),
              std::filesystem::path("/tmp/x/QuillmarshViewerPro/midi_mapping.json"));
    EXPECT_EQ(build_midi_mapping_path(std::nullopt), std::nullopt);
}

TEST(NextFreeViewerDeck, SkipsAssignedAndUnreadableDecks)
{
    std::array<std::uint32_t, 6> sources{0, 0x7f000002, 0, 0, 0, 0};
    int lookups = 0;
    const DeckSourceLookup assigned = [&](int deck) -> std::optional<std::uint32_t> {
        ++lookups;
        return sources.at(static_cast<std::size_t>(deck));
    };
    EXPECT_EQ(collect_free_viewer_decks({0, 6}, assigned), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(lookups, 6);

    // Consumed from the start: each call resumes after the previous result.
    ViewerDeckRange range{0, 6};
    EXPECT_EQ(next_free_viewer_deck(range, assigned), 0);
    EXPECT_EQ(next_free_viewer_deck(range, assigned), 2);
    EXPECT_EQ(range.next, 3);

    // Indices above 5 are free without a lookup.
    EXPECT_EQ(collect_free_viewer_decks({4, 8}, assigned), (std::vector<int>{4, 5, 6, 7}));

    const DeckSourceLookup unreadable = [](int) -> std::optional<std::uint32_t> { return std::nullopt; };
    EXPECT_TRUE(collect_free_viewer_decks({0, 6}, unreadable).empty());
}

struct TestCue
{
    std::string label;
    double time = 0.0;
    double beatgrid = 0.0;
    std::uint32_t id = 0;
    bool beat_sync = false;
};

TEST(CueRowWalk, RowsPerTrackInMapOrder)
{
    const std::map<std::string, std::vector<TestCue>> cues{
        {"Alpha", {{"Drop", 61.5, 64.5, 7, true}, {"Outro", 200.0, 12.345, 8, false}}},
        {"Empty", {}},
        {"Zulu", {{"", 0.02, 0.0, 4294967295U, false}}},
    };
    CueRowWalk walk(cues, 30.0);
    std::vector<CueTableRow> rows;
    while (auto row = next_cue_model_row(walk)) {
        rows.push_back(*row);
    }
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], (CueTableRow{"64.50", "Drop", "00:01:01:15", "Alpha", 7, 61.5F, true}));
    EXPECT_EQ(rows[1].beat_text, "12.35");
    EXPECT_EQ(rows[1].timecode, "00:03:20:00");
    EXPECT_EQ(rows[2], (CueTableRow{"0.00", "", "00:00:00:01", "Zulu", -1, 0.02F, false}));
    EXPECT_FALSE(next_cue_model_row(walk)); // stays at the end

    CueRowWalk window_walk(cues, 25.0);
    const auto first = next_cue_list_window_row(window_walk);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timecode, "00:01:01:13"); // 1537.5 frames round up
}

} // namespace
} // namespace qm
