// Floods and full disks in the log: repeated warnings summarised, the daily size cap, errors to stderr.
#include <gtest/gtest.h>

#include <filesystem>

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

TEST(RepeatFilter, BurstThenCountedThenSummarisedPerKey)
{
    RepeatFilter filter;
    std::vector<RepeatFilter::Summary> closed;
    const auto t0 = sample_time();
    int written = 0;
    for (int i = 0; i < 12; ++i) {
        written += filter.admit(t0 + milliseconds(i), " WARN a: bad datagram\n", closed) ? 1 : 0;
    }
    // Another message is not held back by the first one's flood.
    EXPECT_TRUE(filter.admit(t0, " WARN a: other\n", closed));
    EXPECT_EQ(written, static_cast<int>(kRepeatBurst));
    EXPECT_TRUE(closed.empty());

    // Still inside the window: nothing closes.
    filter.expire(t0 + kRepeatWindow - milliseconds(1), closed);
    EXPECT_TRUE(closed.empty());

    // The same line after the window: the summary first, then the line is written again.
    EXPECT_TRUE(filter.admit(t0 + kRepeatWindow, " WARN a: bad datagram\n", closed));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].key, " WARN a: bad datagram\n");
    EXPECT_EQ(closed[0].repeats, 12u - kRepeatBurst);
    closed.clear();

    // Windows without repeats close silently; a clock that went back closes them too.
    filter.expire(t0 - seconds(1), closed);
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(format_repeat_summary(t0, {" WARN a: bad datagram\n", 7}),
              "2026-03-14T09:15:02.123456Z  WARN a: bad datagram ... repeated 7 times\n");
}

TEST(RepeatFilter, TrackedKeysAreBounded)
{
    RepeatFilter filter;
    std::vector<RepeatFilter::Summary> closed;
    const auto t0 = sample_time();
    for (int n = 0; n < 6; ++n) {
        (void)filter.admit(t0, " WARN a: first\n", closed);
    }
    for (std::size_t i = 0; i < kRepeatTracked; ++i) {
        (void)filter.admit(t0 + milliseconds(1), fmt::format(" WARN a: {}\n", i), closed);
    }
    // The oldest window was closed to make room, with its count.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].repeats, 1u);
}

TEST(LogPipeline, AFloodOfOneWarningIsSummarisedOnce)
{
    auto captured = std::make_shared<CapturedLines>();
    FakeClock clock(sample_time());
    {
        auto guard = test::install_memory_logging(captured, clock);
        ASSERT_TRUE(guard) << guard.error();
        for (int i = 0; i < 1000; ++i) {
            logger("net")->warn("Bad datagram from 10.0.0.9");
        }
        logger("net")->info("Still running");
        logger("net")->info("Still running"); // information lines are never summarised
        ASSERT_TRUE(guard->flush());
        EXPECT_EQ(captured->snapshot().size(), kRepeatBurst + 2);
        clock.set(sample_time() + kRepeatWindow + seconds(1));
        logger("net")->warn("Bad datagram from 10.0.0.9");
        ASSERT_TRUE(guard->flush());
    }
    const auto lines = captured->snapshot();
    ASSERT_EQ(lines.size(), kRepeatBurst + 4);
    EXPECT_EQ(lines[kRepeatBurst + 2],
              "2026-03-14T09:15:13.123456Z  WARN QuillmarshViewer3::net: Bad datagram "
              "from 10.0.0.9 ... repeated 995 times\n");
    EXPECT_NE(lines.back().find("WARN QuillmarshViewer3::net: Bad datagram from 10.0.0.9\n"),
              std::string::npos);
}

TEST(LogPipeline, CountsStillPendingAreWrittenAtTheEnd)
{
    auto captured = std::make_shared<CapturedLines>();
    FakeClock clock(sample_time());
    {
        auto guard = test::install_memory_logging(captured, clock);
        ASSERT_TRUE(guard) << guard.error();
        for (int i = 0; i < 8; ++i) {
            logger()->error("Failed to send");
        }
    }
    const auto lines = captured->snapshot();
    ASSERT_EQ(lines.size(), kRepeatBurst + 1);
    EXPECT_NE(lines.back().find("ERROR QuillmarshViewer3: Failed to send ... repeated 3 times"),
              std::string::npos);
}

TEST(RollingFile, StopsAtItsDailyCapWithOneLineAndStartsAgainNextDay)
{
    const auto dir = fresh_test_output_dir("logging/cap");
    const auto day = floor<days>(sample_time());
    const std::string line(40, 'x');
    {
        auto file = RollingFile::open(dir, day, 100);
        ASSERT_TRUE(file) << file.error();
        for (int i = 0; i < 10; ++i) {
            (*file)->write_line(day + seconds(i), line + "\n");
        }
        EXPECT_TRUE((*file)->flush());
    }
    const auto first = read_text(dir / log_file_name(day));
    EXPECT_EQ(first.substr(0, 82), line + "\n" + line + "\n");
    EXPECT_NE(first.find("Log file reached its limit of 100 bytes"), std::string::npos);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3);

    // A later start on the same day finds the file full; the next day's file takes lines again.
    auto file = RollingFile::open(dir, day + hours(1), 100);
    ASSERT_TRUE(file) << file.error();
    (*file)->write_line(day + hours(1), line + "\n");
    (*file)->write_line(day + days(1), line + "\n");
    EXPECT_TRUE((*file)->flush());
    EXPECT_EQ(read_text(dir / log_file_name(day)), first);
    EXPECT_EQ(read_text(dir / log_file_name(day + days(1))), line + "\n");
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
