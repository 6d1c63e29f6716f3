// The played-track log: recording, flushing (also onto a full disk and past a file-size limit),
// clearing, the line reader, local times across daylight-saving changes, and the CSV export.
#include "project/track_logger.hpp"

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_file_dialogs.hpp"

#include <gtest/gtest.h>

#include <date/tz.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qm::project {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The logger stamps each event with `at`, so time moves only when a test moves it and expected
// timestamps can be exact. Left alone it stays at the epoch, which gives timestamp 0.
class FixedClock final : public WallClock
{
  public:
    std::chrono::system_clock::time_point now() const override { return at; }
    std::chrono::system_clock::time_point at{};
};

// The reference points into the date library's zone database, so the caller does not own it. An
// unknown name throws in locate_zone.
const date::time_zone& zone(const char* name)
{
    return *date::locate_zone(name);
}

// Goes through local_datetime_to_ms, so skipped and repeated hours resolve here as they do in an
// export. LocalDateTime stops at whole seconds; `extra` adds the milliseconds. Times before 1970
// come back as 0, so a test that needs one sets the clock directly.
std::chrono::system_clock::time_point instant(const LocalDateTime& when, const char* zone_name,
                                              std::chrono::milliseconds extra = 0ms)
{
    return std::chrono::system_clock::time_point{
               std::chrono::milliseconds{local_datetime_to_ms(when, zone(zone_name))}} +
           extra;
}

// Text that ends in LF gives no empty last element, while a last line without its LF is still
// returned. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// record() only fills the logger's pending list, while export_csv() reads the file, so a test has
// to call flush_to_file() between them. The constructor switches the logger on because a new one
// ignores recordings.
class TrackLoggerTest : public ::testing::Test
{
  protected:
    TrackLoggerTest() { logger.set_enabled(true); }

    // Artist and album are built from the title: Alpha gives Artist Alpha and Album Alpha. The
    // clock keeps the time set here after the call.
    void record(const LocalDateTime& when, const std::string& title, std::uint8_t deck,
                const char* zone_name = "Europe/Berlin")
    {
        clock.at = instant(when, zone_name);
        logger.record_track_change(title, "Artist " + title, "Album " + title, deck);
    }

    // Runs the export into dir/out.csv; the text written, or none when no file was written.
    std::optional<std::string> export_csv(const LocalDateTime& start, const LocalDateTime& end,
                                          const char* zone_name = "Europe/Berlin")
    {
        auto context = std::make_shared<TrackHistoryExport>();
        context->log_file = log_file;
        context->dialogs = dialogs;
        context->zone = &zone(zone_name);
        dialogs->answers.push_back(out);
        std::error_code ignored;
        // Removes the result of an earlier export in the same test; otherwise the check below
        // would take the old file for a new one. A missing file is no error here.
        fs::remove(out, ignored);
        export_track_history_csv(context, start, end);
        if (!fs::exists(out)) {
            return std::nullopt;
        }
        return test::read_text(out);
    }

    // Declaration order matters: the paths are built from dir, and the logger takes log_file and
    // clock, so those must exist first. Destruction runs in reverse, so the folder outlives the
    // logger.
    test::TempDir dir{"qm-track-log"};
    fs::path log_file = dir.path() / "track_log.jsonl";
    fs::path out = dir.path() / "out.csv";
    FixedClock clock;
    TrackLogger logger{log_file, clock};
    std::shared_ptr<test::ScriptedFileDialogs> dialogs = std::make_shared<test::ScriptedFileDialogs>();
    test::LogCapture log{{log::logger(), log::logger("track_logger")}};
};

// A track ends at the next change on its own deck, or at the end of the range if there is none.
// Gamma on deck 1 ends Alpha after 3:30 but leaves Beta on deck 2 running until 11:00:00, which
// makes 59:00.
TEST_F(TrackLoggerTest, ThePartsExampleAsExactCsvBytes)
{
    record({2024, 5, 10, 10, 0, 0}, "Alpha", 1);
    record({2024, 5, 10, 10, 1, 0}, "Beta", 2);
    record({2024, 5, 10, 10, 3, 30}, "Gamma", 1);
    ASSERT_TRUE(logger.flush_to_file());
    EXPECT_TRUE(logger.pending().empty());

    const auto csv = export_csv({2024, 5, 10, 9, 0, 0}, {2024, 5, 10, 11, 0, 0});
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv, "title,artist,album,start_time,end_time,play_length\n"
                    "Alpha,Artist Alpha,Album Alpha,2024-05-10 10:00:00,2024-05-10 10:03:30,00:03:30\n"
                    "Beta,Artist Beta,Album Beta,2024-05-10 10:01:00,2024-05-10 11:00:00,00:59:00\n"
                    "Gamma,Artist Gamma,Album Gamma,2024-05-10 10:03:30,2024-05-10 11:00:00,00:56:30\n");
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "save");
    EXPECT_EQ(dialogs->shown[0].request,
              (FileDialogRequest{{FileFilter{"CSV Files", {"csv"}}}, "/", "tracklist.csv"}));
    EXPECT_EQ(log.count("info Exported tracklist to " + out.string()), 1u);
}

// Both bounds belong to the range: a track starting exactly at 10:00:00 or at 10:30:00 is
// exported, the latter with length zero.
TEST_F(TrackLoggerTest, BoundsQuotingAndALaterEventOfTheSameDeck)
{
    record({2024, 5, 10, 9, 59, 59}, "Before", 2); // before the start: left out
    record({2024, 5, 10, 10, 0, 0}, "At start", 1);
    // Recorded at 10:10:00.750. The start column drops the milliseconds, but the length is taken
    // from the full timestamps: 19 min 59.25 s becomes 00:19:59, not the 20 minutes the two
    // columns suggest.
    clock.at = instant({2024, 5, 10, 10, 10, 0}, "Europe/Berlin", 750ms);
    // Each field holds a character that forces quotes: a comma, a double quote, which is also
    // doubled, and a line feed, which stays as it is inside the quotes.
    logger.record_track_change("Hello, World", "Say \"Hi\"", "Line\nBreak", 3);
    record({2024, 5, 10, 10, 30, 0}, "At end", 2);
    record({2024, 5, 10, 10, 45, 0}, "Late", 1); // past the end: does not end deck 1's track
    ASSERT_TRUE(logger.flush_to_file());

    const auto csv = export_csv({2024, 5, 10, 10, 0, 0}, {2024, 5, 10, 10, 30, 0});
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv,
              "title,artist,album,start_time,end_time,play_length\n"
              "At start,Artist At start,Album At start,2024-05-10 10:00:00,2024-05-10 10:30:00,00:30:00\n"
              "\"Hello, World\",\"Say \"\"Hi\"\"\",\"Line\nBreak\",2024-05-10 10:10:00,"
              "2024-05-10 10:30:00,00:19:59\n"
              "At end,Artist At end,Album At end,2024-05-10 10:30:00,2024-05-10 10:30:00,00:00:00\n");
}

TEST_F(TrackLoggerTest, AHundredHoursAndAnEmptyOrMissingLog)
{
    // 360,000,000 ms is 100 hours: hours run on past 24 and take a third digit. Parts of a second
    // are cut off, not rounded, so 3,599,999 ms stays at 00:59:59.
    EXPECT_EQ(format_play_length(360'000'000), "100:00:00");
    EXPECT_EQ(format_play_length(3'599'999), "00:59:59");
    EXPECT_EQ(format_play_length(0), "00:00:00");

    // A missing log: an error and no file.
    EXPECT_FALSE(export_csv({2024, 1, 1, 0, 0, 0}, {2024, 1, 5, 4, 0, 0}, "UTC"));
    EXPECT_EQ(log.count("error Failed to read events for export: No such file or directory (os error 2)"),
              1u);

    // An empty log: the header only.
    test::write_text(log_file, "");
    // Unlike a missing log, an empty one lets the export succeed. The header constant carries its
    // own line feed, so rows can be appended directly.
    EXPECT_EQ(export_csv({2024, 1, 1, 0, 0, 0}, {2024, 1, 5, 4, 0, 0}, "UTC"),
              std::string(kTrackHistoryHeader));

    record({2024, 1, 1, 0, 0, 0}, "Long", 4, "UTC");
    ASSERT_TRUE(logger.flush_to_file());
    EXPECT_EQ(export_csv({2024, 1, 1, 0, 0, 0}, {2024, 1, 5, 4, 0, 0}, "UTC"),
              std::string(kTrackHistoryHeader) +
                  "Long,Artist Long,Album Long,2024-01-01 00:00:00,2024-01-05 04:00:00,100:00:00\n");
}

TEST_F(TrackLoggerTest, BlankAndMalformedLinesAreSkippedAndInvalidUtf8StopsTheExport)
{
    const TrackEvent a{"A", "", "", "track_changed_deck_1", 1'000'000};
    const TrackEvent b{"B", "", "", "track_changed_deck_1", 1'060'000};
    // The CR before the first LF does no harm, and the empty and whitespace-only lines are skipped
    // without a message. The text that is not JSON and the object with a number as its title each
    // cost a warning, hence the two counted below.
    test::write_text(log_file, *serialize_track_event(a) + "\r\n\n   \t\nnot json\n{\"title\":1}\n" +
                                   *serialize_track_event(b)); // the last line without its LF
    const auto csv = export_csv({1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 1, 0, 0}, "UTC");
    ASSERT_TRUE(csv);
    // A starts at 1,000 s, which is 00:16:40. B follows 60 s later on the same deck and ends A; B
    // runs to the end of the range at 3,600 s, so 2,540 s or 42:20.
    EXPECT_EQ(*csv, std::string(kTrackHistoryHeader) +
                        "A,,,1970-01-01 00:16:40,1970-01-01 00:17:40,00:01:00\n" +
                        "B,,,1970-01-01 00:17:40,1970-01-01 01:00:00,00:42:20\n");
    EXPECT_EQ(log.count_starting("warning Skipping malformed log line: "), 2u);

    // The byte 0xff cannot occur in UTF-8. Unlike a malformed line, it gives up the whole export,
    // so even the good first line yields no file. The message counts lines from 1.
    test::write_text(log_file,
                     *serialize_track_event(a) + "\n{\"title\":\"\xff\"}\n" + *serialize_track_event(b));
    EXPECT_FALSE(export_csv({1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 1, 0, 0}, "UTC"));
    EXPECT_EQ(log.count("error Failed to read events for export: line 2 is not valid UTF-8"), 1u);

    // A folder in the log's place cannot be read either.
    fs::remove(log_file);
    fs::create_directory(log_file);
    EXPECT_FALSE(export_csv({1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 1, 0, 0}, "UTC"));
    EXPECT_EQ(log.count("error Failed to read events for export: Is a directory (os error 21)"), 1u);
}

TEST_F(TrackLoggerTest, DateTimesAreCheckedBeforeTheDialogAndACancelWritesNothing)
{
    test::write_text(log_file, "");
    // The first five cases each have one field out of range, in the start or in the end: 29
    // February in a common year, month 13, hour 24, minute 60, second 60. In the last case the
    // fields are valid, but the start is one second after the end.
    const struct
    {
        LocalDateTime start, end;
        const char* message;
    } cases[] = {
        {{2023, 2, 29, 0, 0, 0},
         {2023, 3, 1, 0, 0, 0},
         "error Export playlist: invalid start/end DateTime fields"},
        {{2024, 1, 1, 0, 0, 0},
         {2024, 13, 1, 0, 0, 0},
         "error Export playlist: invalid start/end DateTime fields"},
        {{2024, 1, 1, 24, 0, 0},
         {2024, 1, 2, 0, 0, 0},
         "error Export playlist: invalid start/end DateTime fields"},
        {{2024, 1, 1, 0, 60, 0},
         {2024, 1, 2, 0, 0, 0},
         "error Export playlist: invalid start/end DateTime fields"},
        {{2024, 1, 1, 0, 0, 0},
         {2024, 1, 1, 0, 0, 60},
         "error Export playlist: invalid start/end DateTime fields"},
        {{2024, 1, 1, 0, 0, 1}, {2024, 1, 1, 0, 0, 0}, "error Export playlist: start is after end"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case lets the comparison demand exactly one line, the refusal.
        test::LogCapture each{{log::logger()}};
        auto context = std::make_shared<TrackHistoryExport>();
        context->log_file = log_file;
        context->dialogs = dialogs;
        export_track_history_csv(context, c.start, c.end);
        EXPECT_EQ(each.lines(), std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(is_valid_local_datetime({2024, 2, 29, 23, 59, 59}));

    // Equal start and end are allowed; a cancelled dialog writes nothing.
    auto context = std::make_shared<TrackHistoryExport>();
    context->log_file = log_file;
    context->dialogs = dialogs;
    // No answer is queued, which the scripted dialog treats as a cancel. That the dialog is shown
    // at all proves that the range passed the check.
    export_track_history_csv(context, {2024, 1, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0});
    EXPECT_EQ(dialogs->count("save"), 1u);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(TrackLoggerTest, TheCsvFileCannotBeWritten)
{
    test::write_text(log_file, "");
    fs::create_directory(out); // a folder in the chosen file's place
    // Set up by hand, because export_csv() first removes whatever is at `out`, and fs::remove
    // would delete the empty folder this test relies on.
    auto context = std::make_shared<TrackHistoryExport>();
    context->log_file = log_file;
    context->dialogs = dialogs;
    context->zone = &zone("UTC");
    dialogs->answers.push_back(out);
    export_track_history_csv(context, {2024, 1, 1, 0, 0, 0}, {2024, 1, 2, 0, 0, 0});
    EXPECT_EQ(log.count_starting("error Failed to write CSV to " + out.string() + ": "), 1u);
    EXPECT_EQ(log.count_starting("info Exported"), 0u);
}

// A local time can occur twice or not at all, and each case has a fixed answer: the earlier
// instant, or the end of the gap. Instants before 1970 become 0, because the result is unsigned.
TEST(TrackLocalTime, DaylightSavingChangesInBerlinAndOtherZones)
{
    const auto& berlin = zone("Europe/Berlin");
    // 02:30 happens twice on 27 October 2024: the earlier one, still CEST (UTC+2).
    EXPECT_EQ(local_datetime_to_ms({2024, 10, 27, 2, 30, 0}, berlin), 1729989000000u); // 00:30 UTC
    // 02:30 does not happen on 31 March 2024: the first instant after the gap, 03:00 CEST.
    EXPECT_EQ(local_datetime_to_ms({2024, 3, 31, 2, 30, 0}, berlin),
              local_datetime_to_ms({2024, 3, 31, 3, 0, 0}, berlin));
    EXPECT_EQ(local_datetime_to_ms({2024, 3, 31, 3, 0, 0}, berlin), 1711846800000u); // 01:00 UTC
    EXPECT_EQ(local_datetime_to_ms({2024, 1, 15, 12, 0, 0}, zone("America/New_York")), 1705338000000u);
    EXPECT_EQ(local_datetime_to_ms({1970, 1, 1, 0, 0, 0}, zone("UTC")), 0u);
    EXPECT_EQ(local_datetime_to_ms({1969, 12, 31, 23, 59, 59}, zone("UTC")), 0u); // before 1970
    EXPECT_EQ(local_datetime_to_ms({1970, 1, 1, 0, 30, 0}, berlin), 0u);          // 23:30 UTC the day before

    // In this direction nothing is ambiguous, since every instant has one local time. In October
    // 02:59:59 is followed by 02:00:00 as the offset falls from UTC+2 to UTC+1; in March 01:59:59
    // is followed by 03:00:00.
    const struct
    {
        std::uint64_t ms;
        const char* text;
    } berlin_times[] = {
        {1729990799999, "2024-10-27 02:59:59"}, // the last second of CEST
        {1729990800000, "2024-10-27 02:00:00"}, // the clocks go back
        {1729994400000, "2024-10-27 03:00:00"},
        {1711846799000, "2024-03-31 01:59:59"}, // the last second of CET
        {1711846800000, "2024-03-31 03:00:00"}, // the clocks go forward
        {0, "1970-01-01 01:00:00"},
    };
    for (const auto& t : berlin_times) {
        EXPECT_EQ(format_log_time(t.ms, berlin), t.text) << t.ms;
    }
    EXPECT_EQ(format_log_time(1705338000999, zone("America/New_York")), "2024-01-15 12:00:00");
    EXPECT_EQ(format_log_time(253402300799000, zone("UTC")), "9999-12-31 23:59:59");
    // Past the calendar's last year: no date-time.
    EXPECT_EQ(format_log_time(std::numeric_limits<std::uint64_t>::max(), zone("UTC")), "");
    // This value still fits a signed 64-bit count of milliseconds, unlike the one above, but lies
    // some 31.7 million years ahead. Both give an empty string.
    EXPECT_EQ(format_log_time(1'000'000'000'000'000'000u, zone("UTC")), "");
}

TEST(TrackLocalTime, TheZoneSeamReadsTz)
{
    // TZ is passed in as a map, so the process's own environment stays untouched. The leading
    // colon that POSIX allows in TZ is dropped before the lookup.
    EXPECT_EQ(local_time_zone(MapEnvironment{{"TZ", "America/New_York"}})->name(), "America/New_York");
    EXPECT_EQ(local_time_zone(MapEnvironment{{"TZ", ":Europe/Berlin"}})->name(), "Europe/Berlin");
    // Unknown or unset: the system's zone.
    const date::time_zone* system = local_time_zone(MapEnvironment{});
    ASSERT_NE(system, nullptr);
    // Comparing pointers is enough, because the zone database holds one object for each zone. An
    // unknown name must fall back here, although locate_zone would throw for it.
    EXPECT_EQ(local_time_zone(MapEnvironment{{"TZ", "Nowhere/Else"}}), system);
}

// The end, 02:30, is read as 03:00 CEST, which is 01:00 UTC. The first track began at 01:30 CET,
// 00:30 UTC, so it played 30 minutes although the columns lie 90 minutes apart. The second starts
// at 01:30 UTC, past the end, and is left out.
TEST_F(TrackLoggerTest, AnEndInTheSkippedHourCountsFromTheEndOfTheGap)
{
    record({2024, 3, 31, 1, 30, 0}, "Before the change", 1);
    record({2024, 3, 31, 3, 30, 0}, "After the change", 2);
    ASSERT_TRUE(logger.flush_to_file());
    const auto csv = export_csv({2024, 3, 31, 0, 0, 0}, {2024, 3, 31, 2, 30, 0});
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv,
              std::string(kTrackHistoryHeader) +
                  "Before the change,Artist Before the change,Album Before the change,2024-03-31 01:30:00,"
                  "2024-03-31 03:00:00,00:30:00\n");
}

TEST(TrackEventLine, SerializedCompactInFieldOrderAndReadByPython)
{
    // The second event gathers what is hard to write: quotes, backslashes, control characters,
    // text outside ASCII and the largest 64-bit timestamp. The third shows that empty strings and
    // 0 are still written as fields.
    const TrackEvent events[] = {
        {"Plain", "Artist", "Album", "track_changed_deck_1", 1700000000123},
        {"Quote \" back \\ slash", "Tab\tNew\nline\x01", "Zoë – 東京 🎵", "track_changed_deck_6",
         18446744073709551615u},
        {"", "", "", "track_changed_deck_2", 0},
    };
    EXPECT_EQ(
        *serialize_track_event(events[0]),
        R"({"title":"Plain","artist":"Artist","album":"Album","event":"track_changed_deck_1","timestamp":1700000000123})");
    // Control characters, quotes and backslashes are escaped, while letters outside ASCII and the
    // emoji stay as plain UTF-8 bytes.
    EXPECT_EQ(
        *serialize_track_event(events[1]),
        "{\"title\":\"Quote \\\" back \\\\ slash\",\"artist\":\"Tab\\tNew\\nline\\u0001\",\"album\":\"Zoë – "
        "東京 🎵\",\"event\":\"track_changed_deck_6\",\"timestamp\":18446744073709551615}");
    // 0xc3 opens a two-byte sequence and nothing follows it, so the title is not valid UTF-8 and
    // no line is produced.
    EXPECT_FALSE(serialize_track_event({"bad \xc3", "", "", "track_changed_deck_1", 1}));

    test::TempDir dir("qm-track-json");
    const fs::path file = dir.path() / "track_log.jsonl";
    std::string text;
    for (const auto& e : events) {
        text += *serialize_track_event(e) + "\n";
        EXPECT_EQ(*parse_track_event(*serialize_track_event(e)), e);
    }
    test::write_text(file, text);
    // An independent reader. Python keeps the keys in file order, so the first assert checks that
    // order; the second refuses a timestamp written as a float or a string. A failed assert gives
    // a nonzero exit code.
    static constexpr const char* kRead = R"(
import json, sys
out = []
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        o = json.loads(line)
        assert list(o.keys()) == ["title", "artist", "album", "event", "timestamp"], o.keys()
        assert type(o["timestamp"]) is int
        out.append([o["title"], o["artist"], o["album"], o["event"], o["timestamp"]])
print(json.dumps(out))
)";
    const auto run = test::run_to_end({"/usr/bin/python3", "-c", kRead, file.string()});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exit_code, 0) << run->output;
    const auto read = nlohmann::json::parse(run->output);
    ASSERT_EQ(read.size(), std::size(events));
    for (std::size_t i = 0; i < std::size(events); ++i) {
        EXPECT_EQ(read[i][0], events[i].title);
        EXPECT_EQ(read[i][1], events[i].artist);
        EXPECT_EQ(read[i][2], events[i].album);
        EXPECT_EQ(read[i][3], events[i].event);
        EXPECT_EQ(read[i][4].get<std::uint64_t>(), events[i].timestamp);
    }
}

TEST(TrackEventLine, ReaderAcceptsAndRejects)
{
    const TrackEvent full{"T", "A", "B", "track_changed_deck_1", 5};
    // Object keys may come in any order, and unknown keys are ignored even when repeated, but a
    // known key may appear only once. An array is accepted if it has exactly the five values in
    // field order. The timestamp must be a nonnegative integer: 5.0, -5 and "5" are refused.
    const struct
    {
        const char* line;
        const char* error; // empty: read as `full`
    } cases[] = {
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5})", ""},
        {R"({"timestamp":5,"event":"track_changed_deck_1","album":"B","artist":"A","title":"T"})", ""},
        {R"( {"x":[1,{"title":2}],"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5,"y":null} )",
         ""},
        {R"(["T","A","B","track_changed_deck_1",5])", ""},
        {R"({"x":1,"x":2,"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5})",
         ""},
        {R"(["T","A","B","track_changed_deck_1"])",
         "invalid length 4, expected struct TrackEvent with 5 elements"},
        {R"(["T","A","B","track_changed_deck_1",5,6])",
         "invalid length 6, expected struct TrackEvent with 5 elements"},
        {R"({"title":"T","title":"U","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5})",
         "duplicate field `title`"},
        {R"({"title":"T","artist":"A","event":"track_changed_deck_1","timestamp":5})",
         "missing field `album`"},
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5.0})",
         "invalid type: floating point, expected u64"},
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":-5})",
         "invalid type: integer, expected u64"},
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":"5"})",
         "invalid type: string, expected u64"},
        {R"({"title":["T"],"artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5})",
         "invalid type: sequence, expected a string"},
        {R"({"title":null,"artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5})",
         "invalid type: null, expected a string"},
        {R"("T")", "invalid type: string, expected struct TrackEvent"},
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5} x)",
         "[json.exception.parse_error.101]"},
        {R"({"title":"T","artist":"A","album":"B","event":"track_changed_deck_1","timestamp":5}{})",
         "[json.exception.parse_error.101]"},
        {"not json", "[json.exception.parse_error.101]"},
    };
    for (const auto& c : cases) {
        const auto read = parse_track_event(c.line);
        if (*c.error == '\0') {
            ASSERT_TRUE(read) << c.line << ": " << read.error();
            EXPECT_EQ(*read, full) << c.line;
        } else {
            ASSERT_FALSE(read) << c.line;
            // Searches for the expected text anywhere in the error, because the JSON library adds
            // position and details to its own messages.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.line << ": " << read.error();
        }
    }
}

// Lines in the shape the logger writes, with every escape, number edge and broken string: each reads as a
// general JSON parser reads it, or fails where that parser fails, alone and inside an export.
TEST(TrackEventLine, WrittenShapeLinesReadAsJsonReadsThem)
{
    // Both arguments enter the line as raw JSON text, so a case can pass a broken string or
    // number; the title brings its own quotes. Doubled braces make fmt print single ones.
    const auto line = [](std::string_view title, std::string_view timestamp = "7") {
        return fmt::format(
            R"({{"title":{},"artist":"A","album":"B","event":"track_changed_deck_2","timestamp":{}}})", title,
            timestamp);
    };
    // In the case that ends in a backslash, the backslash takes the closing quote, so the string
    // runs on into the next field. The last entries disturb the frame instead: a trailing space,
    // an extra brace, a missing brace and spaces around the first colon.
    const std::string lines[] = {
        line(R"("plain")"),
        line(R"("q\" s\\ f\/ \b\f\n\r\t end")"),
        line(R"("\u00e9 \ud83c\udfb5 \u0001")"),
        line("\"Zoë – 東京 🎵 \x7f\""),
        line(R"("")"),
        line(R"("lone \ud83c")"),
        line(R"("bad \x escape")"),
        line("\"raw\ttab\""),
        line("\"bad \xc3 byte\""),
        line(R"("unterminated)"),
        line(R"("ends in \")"),
        line(R"("t")", "0"),
        line(R"("t")", "00"),
        line(R"("t")", "01"),
        line(R"("t")", "9999999999999999999"),
        line(R"("t")", "18446744073709551615"),
        line(R"("t")", "18446744073709551616"),
        line(R"("t")", "1e3"),
        line(R"("t")", "-0"),
        line(R"("t")", ""),
        line(R"("t")") + " ",
        line(R"("t")") + "}",
        line(R"("t")").substr(0, line(R"("t")").size() - 1),
        R"({"title" : "t","artist":"A","album":"B","event":"track_changed_deck_2","timestamp":7})",
    };
    for (const std::string& text : lines) {
        std::optional<TrackEvent> expected;
        try {
            const auto j = nlohmann::json::parse(text);
            // Some timestamps parse as JSON but are no unsigned integer: 18446744073709551616 is
            // one past the limit and becomes a floating point number, 1e3 is one as well, and -0
            // counts as signed. `expected` then stays empty, as it does when parsing throws.
            if (j["timestamp"].is_number_unsigned()) {
                expected = TrackEvent{j["title"], j["artist"], j["album"], j["event"], j["timestamp"]};
            }
        } catch (const nlohmann::json::exception&) {
        }
        const auto read = parse_track_event(text);
        ASSERT_EQ(read.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(*read, *expected) << text;
        }
        // Invalid UTF-8 fails an export as a whole, so such a line is compared only on its own.
        if (!is_valid_utf8(text)) {
            continue;
        }
        const auto csv =
            track_history_csv(text + "\n", 0, std::numeric_limits<std::uint64_t>::max(), zone("UTC"));
        ASSERT_TRUE(csv) << text;
        // The header brings one line feed, so more than one means a row. The test is not for
        // exactly two, because a title can hold a line feed of its own.
        EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n') > 1, expected.has_value()) << text;
    }
}

TEST_F(TrackLoggerTest, RecordingFollowsTheSwitchAndAClockBefore1970RecordsZero)
{
    // A second logger on the same path, without the fixture's switch. Its recording is dropped,
    // not held back, so the flush has nothing to write and still succeeds.
    TrackLogger fresh{log_file, clock};
    EXPECT_FALSE(fresh.enabled()); // created disabled
    fresh.record_track_change("T", "A", "B", 1);
    EXPECT_TRUE(fresh.pending().empty());
    ASSERT_TRUE(fresh.flush_to_file());
    EXPECT_FALSE(fs::exists(log_file)); // nothing pending: not even opened

    // Five seconds before 1970 cannot be held in an unsigned timestamp, so 0 is recorded. The next
    // event shows that nanoseconds are cut to whole milliseconds.
    clock.at = std::chrono::system_clock::time_point{-5000ms};
    logger.record_track_change("Old", "", "", 5);
    clock.at = std::chrono::system_clock::time_point{1700000000123456789ns};
    logger.record_track_change("New", "", "", 6);
    ASSERT_EQ(logger.pending().size(), 2u);
    EXPECT_EQ(logger.pending()[0], (TrackEvent{"Old", "", "", "track_changed_deck_5", 0}));
    EXPECT_EQ(logger.pending()[1], (TrackEvent{"New", "", "", "track_changed_deck_6", 1700000000123}));

    logger.discard_pending();
    EXPECT_TRUE(logger.pending().empty());
}

TEST_F(TrackLoggerTest, AnUnserializableEventIsDroppedAndTheOthersWritten)
{
    logger.record_track_change("One", "", "", 1);
    // 0xfe never occurs in UTF-8, so this event cannot become a line. It is dropped with an error
    // and the flush still succeeds; if kept, it would fail again at each later flush.
    logger.record_track_change("Bad \xfe", "", "", 1);
    logger.record_track_change("Three", "", "", 1);
    ASSERT_TRUE(logger.flush_to_file());
    EXPECT_TRUE(logger.pending().empty());
    const auto lines = lines_of(test::read_text(log_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parse_track_event(lines[0])->title, "One");
    EXPECT_EQ(parse_track_event(lines[1])->title, "Three");
    EXPECT_EQ(log.count_starting("error Failed to serialize event: "), 1u);
}

TEST_F(TrackLoggerTest, AFolderInTheLogsPlaceKeepsTheEvents)
{
    fs::create_directory(log_file);
    logger.record_track_change("One", "", "", 1);
    logger.record_track_change("Two", "", "", 2);
    EXPECT_FALSE(logger.flush_to_file());
    EXPECT_EQ(logger.pending().size(), 2u);
    EXPECT_EQ(
        log.count("error Failed to open log file " + log_file.string() + ": Is a directory (os error 21)"),
        1u);

    clear_track_log(log_file);
    EXPECT_EQ(
        log.count("error Failed to clear logs in " + log_file.string() + ": Is a directory (os error 21)"),
        1u);

    // With the folder gone, the next flush writes the two kept events; nothing has to be recorded
    // again.
    fs::remove(log_file);
    ASSERT_TRUE(logger.flush_to_file());
    const auto lines = lines_of(test::read_text(log_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parse_track_event(lines[1])->title, "Two");
}

TEST_F(TrackLoggerTest, AFullDiskKeepsTheEventsForTheNextFlush)
{
    // Opening /dev/full works, but each write to it fails with error 28, so this reaches the write
    // step that a folder in the log's place never gets to. Removing log_file later deletes only
    // the link, not the device.
    fs::create_symlink("/dev/full", log_file);
    logger.record_track_change("One", "", "", 1);
    logger.record_track_change("Two", "", "", 2);
    EXPECT_FALSE(logger.flush_to_file());
    EXPECT_EQ(logger.pending().size(), 2u);
    EXPECT_EQ(log.count("error Failed to write event to log file " + log_file.string() +
                        ": No space left on device (os error 28)"),
              1u);

    // Space again: both lines, in order.
    fs::remove(log_file);
    logger.record_track_change("Three", "", "", 3);
    ASSERT_TRUE(logger.flush_to_file());
    const auto lines = lines_of(test::read_text(log_file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(parse_track_event(lines[0])->title, "One");
    EXPECT_EQ(parse_track_event(lines[2])->title, "Three");
}

TEST_F(TrackLoggerTest, AWriteCutShortByTheFileSizeLimitLeavesNoHalfLine)
{
    // In this style the child is a fork: it uses this fixture's logger and file, so the parent can
    // read the result. The threadsafe style would start the test anew with a fixture of its own.
    // The child leaves through _Exit, which runs no destructors, so it does not remove the shared
    // folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // This line has 83 bytes, 84 with its LF. The limit becomes 84 + 20 = 104 while two lines need
    // 168, so the second is cut. The flush must trim the file back to 84 bytes and keep Two and
    // Three pending. SIGXFSZ is ignored because by default it would kill the child before the
    // write could report failure. Only the soft limit is lowered, so it can be raised again.
    const std::string first = *serialize_track_event({"One", "", "", "track_changed_deck_1", 0});
    // The child may write the first line and half of the second; then the limit is lifted again.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            logger.record_track_change("One", "", "", 1);
            logger.record_track_change("Two", "", "", 2);
            logger.record_track_change("Three", "", "", 3);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t old = limit.rlim_cur;
            limit.rlim_cur = first.size() + 1 + 20;
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool failed = !logger.flush_to_file();
            const bool kept = logger.pending().size() == 2 && logger.pending()[0].title == "Two";
            const bool cut = fs::file_size(log_file) == first.size() + 1;
            limit.rlim_cur = old;
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool flushed = logger.flush_to_file() && logger.pending().empty();
            std::_Exit(failed && kept && cut && flushed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Read in the parent, whose own logger recorded nothing here: the lines come from the child's
    // two flushes, with no remnant of the cut line between them.
    const auto lines = lines_of(test::read_text(log_file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(parse_track_event(lines[1])->title, "Two");
    EXPECT_EQ(parse_track_event(lines[2])->title, "Three");
}

TEST_F(TrackLoggerTest, ClearThenFlushKeepsOnlyWhatWasPending)
{
    logger.record_track_change("Old", "", "", 1);
    ASSERT_TRUE(logger.flush_to_file());
    logger.record_track_change("Pending", "", "", 1);
    // Clearing works on the file alone and cuts it to zero bytes. The pending event stays in the
    // logger and goes out with the next flush, ahead of the later one.
    clear_track_log(log_file);
    EXPECT_EQ(log.count("info Cleared track logs"), 1u);
    EXPECT_EQ(fs::file_size(log_file), 0u);
    EXPECT_EQ(logger.pending().size(), 1u);
    logger.record_track_change("Later", "", "", 2);
    ASSERT_TRUE(logger.flush_to_file());
    const auto lines = lines_of(test::read_text(log_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(parse_track_event(lines[0])->title, "Pending");
    EXPECT_EQ(parse_track_event(lines[1])->title, "Later");

    // A missing file is created empty.
    fs::remove(log_file);
    clear_track_log(log_file);
    EXPECT_TRUE(fs::exists(log_file));
    EXPECT_EQ(fs::file_size(log_file), 0u);
}

} // namespace
} // namespace qm::project
