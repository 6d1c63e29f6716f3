// Floods and full disks in the log: repeated warnings summarised, the daily size cap, errors to stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "logging/log_capture.hpp"
#include "logging/log_format.hpp"
#include "logging/pipeline.hpp"
#include "logging/repeat_filter.hpp"
#include "logging/rolling_file.hpp"
#include "support/files.hpp"

namespace qm::log {
namespace {

using namespace std::chrono;
using test::CapturedLines;
using test::FakeClock;
using test::fresh_test_output_dir;
using test::read_text;
using test::sample_time;

TEST(MessageTemplate, ArgumentsAreTakenOut)
{
    struct Case
    {
        std::string_view message;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Still running", "Still running"},
        {"OSC decode error: unknown type tag 'q' in /xxxxxxxx",
         "OSC decode error: unknown type tag {} in {}"},
        {"OSC decode error: address \"abc def\" does not start with '/'",
         "OSC decode error: address {} does not start with {}"},
        {"BRV deck event from 10.0.0.1:7000: loop_enter deck=1 values=[1.0, 2.5, 3]",
         "BRV deck event from {} loop_enter {}"},
        {"Bad datagram from 10.0.0.9", "Bad datagram from {}"},
        {"Failed to decode cues data for hash 9f86d081884c7d65: truncated",
         "Failed to decode cues data for hash {} truncated"},
        {"hash deadbeefcafe, and dead", "hash {} and dead"},
        {"Saved (/home/a b/project.ods)", "Saved {} b/project.ods)"},
        {"tag='x y' end", "tag={} end"},
        {"Deck 1 loaded", "Deck {} loaded"},
        {"Deck 12 loaded", "Deck {} loaded"},
        // Apostrophes inside words and quotes that never close are words like any other.
        {"can't open the deck's file", "can't open the deck's file"},
        {"stray 'quote here", "stray 'quote here"},
        {"two\tblanks  kept", "two\tblanks  kept"},
        {"UTF-8 text é", "{} text é"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_template(c.message), c.expected) << c.message;
    }
}

// `lines` lines of the given level and message at one time; how many the filter let through.
int admitted(RepeatFilter& filter, std::vector<RepeatFilter::Summary>& closed, system_clock::time_point time,
             Level level, std::string_view message, int lines)
{
    int written = 0;
    for (int i = 0; i < lines; ++i) {
        written += filter.admit(time, level, " WARN a: ", message, closed) ? 1 : 0;
    }
    return written;
}

TEST(RepeatFilter, LinesOfOneKindAreWrittenInABurstThenCountedAndSummarised)
{
    RepeatFilter filter;
    std::vector<RepeatFilter::Summary> closed;
    const auto t0 = sample_time();
    int written = 0;
    for (int i = 0; i < 12; ++i) {
        written += filter.admit(t0 + milliseconds(i), Level::warn,
                                " WARN a: ", fmt::format("bad datagram from 10.0.0.{}", i), closed)
                       ? 1
                       : 0;
    }
    EXPECT_EQ(written, static_cast<int>(kRepeatBurst));
    // Another kind of line is not held back by the first one's flood, nor is the same text at
    // another level.
    EXPECT_TRUE(filter.admit(t0, Level::warn, " WARN a: ", "other", closed));
    EXPECT_TRUE(filter.admit(t0, Level::error, "ERROR a: ", "bad datagram from 10.0.0.1", closed));
    EXPECT_TRUE(closed.empty());

    // Still inside the window: nothing closes.
    filter.expire(t0 + kRepeatWindow - milliseconds(1), closed);
    EXPECT_TRUE(closed.empty());

    // A line of the kind after the window: the summary first, naming the first line left out.
    EXPECT_TRUE(filter.admit(t0 + kRepeatWindow, Level::warn, " WARN a: ", "bad datagram from ::1", closed));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].head, " WARN a: ");
    EXPECT_EQ(closed[0].first_suppressed, fmt::format("bad datagram from 10.0.0.{}", kRepeatBurst));
    EXPECT_EQ(closed[0].suppressed, 12u - kRepeatBurst);
    EXPECT_EQ(closed[0].span, kRepeatWindow);
    EXPECT_EQ(format_repeat_summary(t0, closed[0]),
              "2026-03-14T09:15:02.123456Z  WARN a: suppressed 7 similar lines in the last 10 s: bad "
              "datagram from 10.0.0.5\n");
    closed.clear();

    // Windows without repeats close silently; a clock that went back closes them too.
    filter.expire(t0 - seconds(1), closed);
    EXPECT_TRUE(closed.empty());
}

TEST(RepeatFilter, EachLevelHasItsBurstAndTheLastSummariesSayHowLongTheirWindowsRan)
{
    struct Case
    {
        Level level;
        int written;
    };
    const Case cases[] = {
        {Level::trace, 100},
        {Level::debug, 100},
        {Level::info, static_cast<int>(kInfoRepeatBurst)},
        {Level::warn, static_cast<int>(kRepeatBurst)},
        {Level::error, static_cast<int>(kRepeatBurst)},
    };
    for (const auto& c : cases) {
        RepeatFilter filter;
        std::vector<RepeatFilter::Summary> closed;
        EXPECT_EQ(admitted(filter, closed, sample_time(), c.level, "deck 3 changed", 100), c.written)
            << level_name(c.level);
        // The program ends 2.5 s into the window.
        filter.close_all(sample_time() + milliseconds(2500), closed);
        if (c.written < 100) {
            ASSERT_EQ(closed.size(), 1u) << level_name(c.level);
            EXPECT_EQ(closed[0].suppressed, static_cast<std::uint64_t>(100 - c.written));
            EXPECT_EQ(closed[0].span, seconds(3));
        } else {
            EXPECT_TRUE(closed.empty()) << level_name(c.level);
        }
    }
}

TEST(RepeatFilter, TrackedKindsAndTheirTextsAreBounded)
{
    RepeatFilter filter;
    std::vector<RepeatFilter::Summary> closed;
    const auto t0 = sample_time();
    const std::string long_message = "first " + std::string(4 * kRepeatTextLimit, 'x');
    EXPECT_EQ(admitted(filter, closed, t0, Level::warn, long_message, 6), static_cast<int>(kRepeatBurst));
    for (std::size_t i = 0; i < kRepeatTracked; ++i) {
        EXPECT_TRUE(
            filter.admit(t0 + milliseconds(1), Level::warn, " WARN a: ", test::letters_for(i), closed));
    }
    // The oldest window was closed to make room, with its count; the quoted line is cut.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].suppressed, 1u);
    EXPECT_EQ(closed[0].span, seconds(1));
    EXPECT_EQ(closed[0].first_suppressed, long_message.substr(0, kRepeatTextLimit) + "...");
}
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A minute of two floods whose lines all differ, with the ordinary lines of a show among them: each
// flood writes a few lines per window and a summary naming what it left out; every ordinary line and
// the error after the flood are written.
TEST(LogPipeline, FloodsOfDifferingLinesWriteABoundedCountWhileOrdinaryLinesAreAllWritten)
{
    auto captured = std::make_shared<CapturedLines>();
    FakeClock clock(sample_time());
    constexpr int kSeconds = 60;
    constexpr int kFloodPerSecond = 200;
    int track_changes = 0;
    {
        auto guard = test::install_memory_logging(captured, clock);
        ASSERT_TRUE(guard) << guard.error();
        for (int second = 0; second < kSeconds; ++second) {
            for (int i = 0; i < kFloodPerSecond; ++i) {
                const auto n = static_cast<std::size_t>(second * kFloodPerSecond + i);
                logger("networking")
                    ->warn("OSC decode error: unknown type tag 'q' in /{}", test::letters_for(n));
                logger("networking")
                    ->info("BRV deck event from 10.0.{}.{}:7000: loop_enter deck={} values=[{}.0, 2.5]",
                           n / 250, n % 250, n % 4 + 1, n);
            }
            // Six decks, each changing its track every three seconds: two lines a second.
            if (second % 3 == 0) {
                for (int deck = 1; deck <= 6; ++deck) {
                    logger()->info("Deck {} now plays Track {} by Artist {}", deck, second, deck);
                    ++track_changes;
                }
            }
            ASSERT_TRUE(guard->flush());
            clock.set(sample_time() + seconds(second + 1));
        }
        logger()->error("Failed to save settings: /cfg/settings.json: No space left on device (os error 28)");
        ASSERT_TRUE(guard->flush());
    }
    const auto lines = captured->snapshot();
    // Six windows of a minute, a seventh that the end of the run closes.
    constexpr std::size_t kWindows = kSeconds / kRepeatWindow.count() + 1;
    const auto decode_errors =
        count_containing(lines, "WARN QuillmarshViewer3::networking: OSC decode error: ");
    const auto deck_events =
        count_containing(lines, "INFO QuillmarshViewer3::networking: BRV deck event from ");
    EXPECT_LE(decode_errors, kWindows * kRepeatBurst);
    EXPECT_GE(decode_errors, kRepeatBurst);
    EXPECT_LE(deck_events, kWindows * kInfoRepeatBurst);
    EXPECT_EQ(count_containing(lines, "Deck "), static_cast<std::size_t>(track_changes));
    EXPECT_EQ(count_containing(lines, "Failed to save settings"), 1u);

    const auto summaries = count_containing(lines, " similar lines in the last ");
    EXPECT_LE(summaries, 2 * kWindows);
    EXPECT_EQ(lines.size(),
              decode_errors + deck_events + summaries + static_cast<std::size_t>(track_changes) + 1);
    // The first window's summaries: counted and named by the first line each left out.
    EXPECT_EQ(count_containing(
                  lines, fmt::format("2026-03-14T09:15:12.123456Z  WARN QuillmarshViewer3::networking: "
                                     "suppressed {} similar lines in the last 10 s: OSC decode error: "
                                     "unknown type tag 'q' in /{}\n",
                                     10 * kFloodPerSecond - kRepeatBurst, test::letters_for(kRepeatBurst))),
              1u);
    EXPECT_EQ(count_containing(lines,
                               fmt::format("2026-03-14T09:15:12.123456Z  INFO QuillmarshViewer3::networking: "
                                           "suppressed {} similar lines in the last 10 s: BRV deck event "
                                           "from 10.0.0.{}:7000: loop_enter deck=3 values=[{}.0, 2.5]\n",
                                           10 * kFloodPerSecond - kInfoRepeatBurst, kInfoRepeatBurst,
                                           kInfoRepeatBurst)),
              1u);
}

TEST(LogPipeline, CountsStillPendingAreWrittenAtTheEnd)
{
    auto captured = std::make_shared<CapturedLines>();
    FakeClock clock(sample_time());
    {
        auto guard = test::install_memory_logging(captured, clock);
        ASSERT_TRUE(guard) << guard.error();
        for (int i = 0; i < 8; ++i) {
            logger()->error("Failed to send to 10.0.0.{}", i);
        }
        ASSERT_TRUE(guard->flush());
        clock.set(sample_time() + milliseconds(1500));
    }
    const auto lines = captured->snapshot();
    ASSERT_EQ(lines.size(), kRepeatBurst + 1);
    EXPECT_EQ(lines.back(),
              "2026-03-14T09:15:03.623456Z ERROR QuillmarshViewer3: suppressed 3 similar lines in "
              "the last 2 s: Failed to send to 10.0.0.5\n");
}

// The numbered lines of a log text, "line 0042" as 42, the rest left out.
std::vector<int> numbered_lines(const std::string& text)
{
    std::vector<int> numbers;
    for (auto at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
        numbers.push_back(std::stoi(text.substr(at + 5, 4)));
    }
    return numbers;
}

std::uintmax_t size_or_zero(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(RollingFile, KeepsTheNewestLinesWithinItsDailyCap)
{
    const auto dir = fresh_test_output_dir("logging/cap");
    const auto day = floor<days>(sample_time());
    const auto path = dir / log_file_name(day);
    constexpr std::uint64_t kCap = 1000;
    const auto line = [](int n) { return fmt::format("line {:04} {}\n", n, std::string(30, 'x')); };
    {
        auto file = RollingFile::open(dir, day, kCap);
        ASSERT_TRUE(file) << file.error();
        for (int i = 0; i < 100; ++i) {
            (*file)->write_line(day + seconds(i), line(i));
            EXPECT_TRUE((*file)->flush());
            EXPECT_LE(size_or_zero(path) + size_or_zero(earlier_part_path(path)), kCap) << i;
        }
    }
    const auto current = read_text(path);
    const auto earlier = read_text(earlier_part_path(path));
    EXPECT_EQ(earlier_part_path(path).filename(), "quillmarsh.log.2026-03-14.1");
    EXPECT_TRUE(current.ends_with(line(99)));
    EXPECT_NE(
        current.find(" WARN QuillmarshViewer3: Log file reached half of the day's limit of 1000 bytes; the "
                     "earlier lines are in quillmarsh.log.2026-03-14.1\n"),
        std::string::npos);
    // The two parts hold the newest lines without a gap.
    auto numbers = numbered_lines(earlier);
    const auto newer = numbered_lines(current);
    numbers.insert(numbers.end(), newer.begin(), newer.end());
    ASSERT_GE(numbers.size(), 10u);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], 100 - static_cast<int>(numbers.size()) + static_cast<int>(i));
    }

    // A later start on the same day goes on in the day's file; the next day's file starts empty.
    auto file = RollingFile::open(dir, day + hours(1), kCap);
    ASSERT_TRUE(file) << file.error();
    (*file)->write_line(day + hours(1), line(100));
    (*file)->write_line(day + days(1), line(101));
    EXPECT_TRUE((*file)->flush());
    EXPECT_TRUE(read_text(path).ends_with(line(100)));
    EXPECT_EQ(read_text(dir / log_file_name(day + days(1))), line(101));
}

// Where the day's file cannot be moved aside (here a folder holds the earlier part's name), the file
// takes one line saying so and nothing more that day; the next day's file takes lines again.
TEST(RollingFile, StopsForTheDayWhenItCannotStartAfresh)
{
    const auto dir = fresh_test_output_dir("logging/cap-stuck");
    const auto day = floor<days>(sample_time());
    const auto path = dir / log_file_name(day);
    std::filesystem::create_directories(earlier_part_path(path) / "taken");
    const std::string line(40, 'x');
    auto file = RollingFile::open(dir, day, 100);
    ASSERT_TRUE(file) << file.error();
    for (int i = 0; i < 5; ++i) {
        (*file)->write_line(day + seconds(i), line + "\n");
    }
    (*file)->write_line(day + days(1), line + "\n");
    EXPECT_TRUE((*file)->flush());
    const auto text = read_text(path);
    EXPECT_TRUE(text.starts_with(line +
                                 "\n2026-03-14T00:00:01.000000Z  WARN QuillmarshViewer3: Log file reached "
                                 "its limit of 100 bytes"))
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(read_text(dir / log_file_name(day + days(1))), line + "\n");
}

// A flood that fills the day's cap many times over: the day keeps its newest lines within the cap,
// and an error logged after the flood is in the file.
TEST(LogPipeline, AnErrorAfterAFloodThatFilledTheDayIsInTheFile)
{
    const auto dir = fresh_test_output_dir("logging/flood-then-error");
    FakeClock clock(sample_time());
    constexpr std::uint64_t kCap = 8192;
    {
        auto file = RollingFile::open(dir, sample_time(), kCap);
        ASSERT_TRUE(file) << file.error();
        LoggingOptions options;
        options.clock = &clock;
        options.output = std::move(file.value());
        auto guard = install_logging(std::move(options));
        ASSERT_TRUE(guard) << guard.error();
        // Lines of a thousand kinds: the repeat filter holds none of them back.
        for (std::size_t i = 0; i < 1000; ++i) {
            logger("networking")->warn("Ignoring {} from a sender", test::letters_for(i));
        }
        ASSERT_TRUE(guard->flush());
        logger()->error("Failed to save settings: /cfg/settings.json: No space left on device (os error 28)");
        ASSERT_TRUE(guard->flush());
    }
    const auto path = dir / log_file_name(sample_time());
    const auto current = read_text(path);
    const auto earlier = read_text(earlier_part_path(path));
    EXPECT_LE(current.size() + earlier.size(), kCap);
    EXPECT_TRUE(
        current.ends_with("ERROR QuillmarshViewer3: Failed to save settings: /cfg/settings.json: No space "
                          "left on device (os error 28)\n"))
        << current;
    EXPECT_NE(earlier.find("Ignoring"), std::string::npos);
}

TEST(LogPipeline, ErrorsGoToStderrWhenTheLogFileIsFull)
{
    const auto dir = fresh_test_output_dir("logging/full");
    FakeClock clock(sample_time());
    std::filesystem::create_symlink("/dev/full", dir / log_file_name(sample_time()));
    testing::internal::CaptureStderr();
    {
        LoggingOptions options;
        options.log_dir = dir;
        options.clock = &clock;
        auto guard = install_logging(std::move(options));
        ASSERT_TRUE(guard) << guard.error();
        logger()->warn("Disk is filling");
        logger()->error("Failed to save settings: /cfg/settings.json: No space left on device (os error 28)");
        ASSERT_TRUE(guard->flush());
    }
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "2026-03-14T09:15:02.123456Z ERROR QuillmarshViewer3: Failed to save settings: "
                   "/cfg/settings.json: No space left on device (os error 28)\n");
}

} // namespace
} // namespace qm::log
