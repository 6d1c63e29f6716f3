// The log pipeline: line layout, level filter, crash-report layer, daily rotation and the bounded queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <spdlog/spdlog.h>

#include "logging/crash_filter.hpp"
#include "logging/log_capture.hpp"
#include "logging/log_filter.hpp"
#include "logging/log_format.hpp"
#include "logging/pipeline.hpp"
#include "support/files.hpp"

namespace qm::log {
namespace {

using namespace std::chrono;
using test::CapturedLines;
using test::FakeClock;
using test::fresh_test_output_dir;
using test::read_text;
using test::sample_time;

// Records what the crash-report layer is handed.
struct RecordingCrashSink final : crash::CrashReportSink
{
    // Held by both add() and snapshot(), so the calls can be copied while another thread is still
    // recording.
    std::mutex mutex;
    std::vector<std::string> calls;

    void capture_event(const crash::LogRecord& r) override { add("event", r); }
    void capture_log(const crash::LogRecord& r) override { add("log", r); }
    void add(const char* kind, const crash::LogRecord& r)
    {
        std::lock_guard lock(mutex);
        // Gives for example "event WARN link peer lost". Single spaces throughout, because
        // level_name() returns the bare name; the padding in log lines comes from
        // format_log_line().
        calls.push_back(fmt::format("{} {} {} {}", kind, level_name(r.level), r.target, r.message));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

TEST(LogFormat, GoldenLine)
{
    // The level is right-aligned in five columns: INFO gets two spaces before it where ERROR below
    // gets one, so the targets line up.
    EXPECT_EQ(format_log_line(sample_time(), Level::info, "QuillmarshViewer3::midi", "port opened"),
              "2026-03-14T09:15:02.123456Z  INFO QuillmarshViewer3::midi: port opened\n");
    EXPECT_EQ(format_log_line(sample_time(), Level::error, "QuillmarshViewer3", "x"),
              "2026-03-14T09:15:02.123456Z ERROR QuillmarshViewer3: x\n");
    // Sub-microsecond parts are cut, not rounded; the first second of a day keeps its zeros.
    EXPECT_EQ(format_rfc3339_micros(sys_days{year{2026} / 1 / 2} + nanoseconds{999}),
              "2026-01-02T00:00:00.000000Z");
    EXPECT_EQ(log_file_name(sample_time()), "quillmarsh.log.2026-03-14");
    // "Next" is strictly later: 09:15 on the 14th gives the 15th, and midnight itself gives the
    // following midnight, not the same instant.
    EXPECT_EQ(next_utc_midnight(sample_time()), sys_days{year{2026} / 3 / 15});
    EXPECT_EQ(next_utc_midnight(sys_days{year{2026} / 3 / 15}), sys_days{year{2026} / 3 / 16});
}

TEST(LevelFilter, PerTargetTable)
{
    struct Case
    {
        std::string_view target;
        Level level;
        bool passes;
    };
    // A row passes when its level is at least as severe as its target requires. link needs warn,
    // so info fails there and in link::discovery below it, while linkage is a different path and
    // follows the default.
    const Case cases[] = {
        {"QuillmarshViewer3", Level::info, true},
        {"QuillmarshViewer3", Level::debug, false},
        {"QuillmarshViewer3::networking", Level::info, true},
        {"link", Level::info, false},
        {"link", Level::warn, true},
        {"link::discovery", Level::info, false},
        {"link::discovery", Level::error, true},
        {"linkage", Level::info, true}, // a module path, not a text prefix
        {"gpu::shader", Level::info, false},
        {"gpu::hal", Level::warn, true},
        {"quillmarsh::sentry_ignore", Level::info, true},
        {"anything", Level::trace, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(program_level_filter().enabled(c.level, c.target), c.passes)
            << c.target << " " << level_name(c.level);
    }
    // The most specific directive wins, in whatever order they are given.
    const LevelFilter filter({{"a::b", Level::error}, {"a", Level::debug}, {"", Level::warn}});
    // Both "a" and "a::b" cover this target and the longer path decides, so error applies. "b" is
    // covered by neither and falls to the directive with the empty target.
    EXPECT_EQ(filter.level_for("a::b::c"), Level::error);
    EXPECT_EQ(filter.level_for("a::x"), Level::debug);
    EXPECT_EQ(filter.level_for("b"), Level::warn);
}

TEST(CrashReportFilter, Table)
{
    struct Case
    {
        Level level;
        std::string_view target;
        unsigned action;
    };
    // The actions are bit sets. FilterAppliesToFileAndCrashLayerAlike shows their effect: an info
    // record (4) becomes a log call only, a warning (6) an event call and a log call.
    const Case cases[] = {
        {Level::trace, "QuillmarshViewer3", crash::kReportNone},
        {Level::debug, "QuillmarshViewer3", crash::kReportNone},
        {Level::info, "QuillmarshViewer3", 4},
        {Level::warn, "QuillmarshViewer3::midi", 6},
        {Level::error, "QuillmarshViewer3", 6},
        {Level::error, "quillmarsh::sentry_ignore", crash::kReportNone},
        {Level::warn, "quillmarsh::sentry_ignore", crash::kReportNone},
        {Level::error, "quillmarsh::sentry_ignore::x", 6}, // only the exact target is ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crash::crash_report_event_filter({c.level, c.target}), c.action)
            << c.target << " " << level_name(c.level);
        EXPECT_EQ(crash::crash_report_event_filter({c.level, c.target}) & crash::kReportBreadcrumb, 0u);
    }
    EXPECT_FALSE(crash::crash_report_span_filter({Level::info, "x"}));
    EXPECT_FALSE(crash::crash_report_span_filter({Level::debug, "x"}));
    EXPECT_TRUE(crash::crash_report_span_filter({Level::warn, "x"}));
    EXPECT_TRUE(crash::crash_report_span_filter({Level::error, "x"}));
}

TEST(LogPipeline, WritesGoldenLineToDailyFileAndTakesPlainSpdlogCalls)
{
    const auto dir = fresh_test_output_dir("logging/golden");
    // Declared before the guard, because the options hold only a pointer to it. Locals are
    // destroyed in reverse order, so the pipeline goes first and the clock after it.
    FakeClock clock(sample_time());
    LoggingOptions options;
    options.log_dir = dir / "logs"; // missing: created
    options.clock = &clock;
    auto guard = install_logging(std::move(options));
    ASSERT_TRUE(guard) << guard.error();

    logger("midi")->info("port {} opened", 2);
    // Goes through spdlog's own default logger, with no target named. The line still reaches the
    // file, under the program's bare target.
    spdlog::warn("plain call");
    // Lines are written by a separate writer thread, so the file is read only after flush().
    ASSERT_TRUE(guard->flush());
    EXPECT_EQ(read_text(dir / "logs" / "quillmarsh.log.2026-03-14"),
              "2026-03-14T09:15:02.123456Z  INFO QuillmarshViewer3::midi: port 2 opened\n"
              "2026-03-14T09:15:02.123456Z  WARN QuillmarshViewer3: plain call\n");
}

TEST(LogPipeline, FilterAppliesToFileAndCrashLayerAlike)
{
    auto captured = std::make_shared<CapturedLines>();
    auto sink = std::make_shared<RecordingCrashSink>();
    FakeClock clock(sample_time());
    auto guard = test::install_memory_logging(captured, clock, sink);
    ASSERT_TRUE(guard) << guard.error();

    // Stopped by the link level, which starts at warn, so it appears in neither list below. The
    // debug line is dropped in the same way.
    target_logger(kLinkTarget)->info("peer joined");
    target_logger(kLinkTarget)->warn("peer lost");
    logger()->debug("noise");
    logger("audio")->info("device open");
    logger("audio")->warn("underrun");
    // Reaches the lines but not the crash sink, whose filter ignores exactly this target. It is
    // the one record on which the two lists differ.
    target_logger(kSentryIgnoreTarget)->error("join send failed");
    ASSERT_TRUE(guard->flush());

    const std::vector<std::string> expected_lines = {
        "2026-03-14T09:15:02.123456Z  WARN link: peer lost\n",
        "2026-03-14T09:15:02.123456Z  INFO QuillmarshViewer3::audio: device open\n",
        "2026-03-14T09:15:02.123456Z  WARN QuillmarshViewer3::audio: underrun\n",
        "2026-03-14T09:15:02.123456Z ERROR quillmarsh::sentry_ignore: join send failed\n",
    };
    EXPECT_EQ(captured->snapshot(), expected_lines);
    // For a warning the event is handed over before the log record.
    const std::vector<std::string> expected_calls = {
        "event WARN link peer lost",
        "log WARN link peer lost",
        "log INFO QuillmarshViewer3::audio device open",
        "event WARN QuillmarshViewer3::audio underrun",
        "log WARN QuillmarshViewer3::audio underrun",
    };
    EXPECT_EQ(sink->snapshot(), expected_calls);
}

TEST(LogPipeline, RotatesAtUtcMidnightAndKeepsTheOldFile)
{
    const auto dir = fresh_test_output_dir("logging/rotation");
    const auto day1 = sys_days{year{2026} / 3 / 14};
    // One millisecond short of midnight, so the first line still belongs to the file of the 14th.
    FakeClock clock(day1 + hours{23} + minutes{59} + seconds{59} + milliseconds{999});
    {
        // The enclosing block ends this guard before the install further down, since a second
        // pipeline is refused while one is active.
        LoggingOptions options;
        options.log_dir = dir;
        options.clock = &clock;
        auto guard = install_logging(std::move(options));
        ASSERT_TRUE(guard) << guard.error();

        logger()->info("before midnight");
        // The clock moves with no flush in between. The expected stamps hold only because a line
        // takes its time when it is logged, not when the writer reaches it.
        clock.set(day1 + days{1});
        logger()->info("at midnight");
        clock.set(day1 + days{1} + hours{12});
        logger()->info("noon");
        ASSERT_TRUE(guard->flush());
    }

    EXPECT_EQ(read_text(dir / "quillmarsh.log.2026-03-14"),
              "2026-03-14T23:59:59.999000Z  INFO QuillmarshViewer3: before midnight\n");
    EXPECT_EQ(read_text(dir / "quillmarsh.log.2026-03-15"),
              "2026-03-15T00:00:00.000000Z  INFO QuillmarshViewer3: at midnight\n"
              "2026-03-15T12:00:00.000000Z  INFO QuillmarshViewer3: noon\n");

    // A later run on the same day appends to that day's file.
    LoggingOptions options;
    options.log_dir = dir;
    options.clock = &clock;
    auto guard = install_logging(std::move(options));
    ASSERT_TRUE(guard) << guard.error();
    logger()->info("second run");
    ASSERT_TRUE(guard->flush());
    // Looks for the noon line followed directly by the new one: the old content is kept and
    // nothing, such as a header, comes between the runs.
    EXPECT_NE(read_text(dir / "quillmarsh.log.2026-03-15")
                  .find("noon\n2026-03-15T12:00:00.000000Z  INFO QuillmarshViewer3: second run\n"),
              std::string::npos);
}

// An output that holds the writer thread inside its first write until released.
class BlockingOutput final : public LineOutput
{
  public:
    BlockingOutput(std::shared_future<void> release, std::promise<void>& entered,
                   std::shared_ptr<std::size_t> count)
        : release_(std::move(release)), entered_(entered), count_(std::move(count))
    {
    }
    void write_line(system_clock::time_point, std::string_view) override
    {
        // Only the first line blocks. A promise can be set just once, so a second set_value()
        // would throw on the writer thread.
        if (!blocked_once_) {
            blocked_once_ = true;
            entered_.set_value();
            release_.wait();
        }
        ++*count_; // read by the test only after the guard is gone
    }
    bool flush() override { return true; }

  private:
    std::shared_future<void> release_;
    std::promise<void>& entered_;
    // Shared with the test, which reads the number after the pipeline that owns this output has
    // ended.
    std::shared_ptr<std::size_t> count_;
    bool blocked_once_ = false;
};

TEST(LogPipeline, FullQueueDropsNewLinesWithoutBlocking)
{
    FakeClock clock(sample_time());
    // Both promises live outside the block below, so they outlast the guard: the output keeps a
    // plain reference to `entered`.
    std::promise<void> release;
    std::promise<void> entered;
    auto written = std::make_shared<std::size_t>(0);
    {
        LoggingOptions options;
        options.clock = &clock;
        options.output = std::make_unique<BlockingOutput>(release.get_future().share(), entered, written);
        auto guard = install_logging(std::move(options));
        ASSERT_TRUE(guard) << guard.error();

        logger()->info("held by the writer");
        // Makes the counts below exact: the first line has left the queue and is in the writer's
        // hands, so all kLogQueueCapacity places are free.
        ASSERT_EQ(entered.get_future().wait_for(seconds(10)), std::future_status::ready);

        // The writer is stuck: fill the queue to its bound and go past it. If logging ever waited for the
        // writer, this would not finish before the writer is released. Each line is of its own kind, so
        // the repeat filter writes them all.
        auto producer = std::async(std::launch::async, [] {
            for (std::size_t i = 0; i < kLogQueueCapacity + 25; ++i) {
                logger()->info("line {}", test::letters_for(i));
            }
        });
        // Kept in a variable so that the writer is released before the check. A failed ASSERT
        // returns at once, and the destructor of a std::async future waits for its thread, which
        // could then be stuck behind the blocked writer.
        const bool finished = producer.wait_for(seconds(30)) == std::future_status::ready;
        release.set_value();
        ASSERT_TRUE(finished) << "a logging thread waited for the writer";
        EXPECT_EQ(guard->dropped_lines(), 25u);
        ASSERT_TRUE(guard->flush());
    }
    // The held line plus one full queue; the 25 dropped lines never reach the output.
    EXPECT_EQ(*written, 1 + kLogQueueCapacity);
}

TEST(LogPipeline, NeverWritesColourCodesWhateverNoColorSays)
{
    const auto dir = fresh_test_output_dir("logging/no_color");
    FakeClock clock(sample_time());
    // Unset and empty are separate cases: nullopt removes the variable, while "" leaves it present
    // without text.
    const std::optional<std::string> values[] = {std::nullopt, "", "1", "0"};
    for (const auto& value : values) {
        if (value) {
            ::setenv("NO_COLOR", value->c_str(), 1);
        } else {
            ::unsetenv("NO_COLOR");
        }
        // Built anew in each round, since install_logging() takes the options by move. The guard
        // ends with the loop body, which makes room for the next install.
        LoggingOptions options;
        options.log_dir = dir;
        options.clock = &clock;
        auto guard = install_logging(std::move(options));
        ASSERT_TRUE(guard) << guard.error();
        logger()->error("red?");
        target_logger(kLinkTarget)->warn("yellow?");
        ASSERT_TRUE(guard->flush());
    }
    ::unsetenv("NO_COLOR");
    const auto text = read_text(dir / "quillmarsh.log.2026-03-14");
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // Four rounds of two lines each, all in one file, because the clock stands still and later
    // runs append.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST(LogPipeline, InstallFailures)
{
    const auto dir = fresh_test_output_dir("logging/failures");
    // The temporary stream closes at the end of the statement and leaves a regular file where the
    // path below needs a folder, so logs cannot be created.
    std::ofstream(dir / "not-a-folder") << "x";
    LoggingOptions options;
    options.log_dir = dir / "not-a-folder" / "logs";
    auto failed = install_logging(std::move(options));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("initializing rolling file appender failed: ")) << failed.error();

    FakeClock clock(sample_time());
    auto captured = std::make_shared<CapturedLines>();
    // Succeeds right after the failed install, so that attempt left nothing installed.
    auto first = test::install_memory_logging(captured, clock);
    ASSERT_TRUE(first);
    auto second = test::install_memory_logging(captured, clock);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "failed to set global default subscriber");
}

TEST(LogPipeline, DroppingTheGuardWritesQueuedLinesAndLaterRecordsAreLost)
{
    FakeClock clock(sample_time());
    auto captured = std::make_shared<CapturedLines>();
    logger()->error("before install");
    {
        auto guard = test::install_memory_logging(captured, clock);
        ASSERT_TRUE(guard);
        // No flush follows: ending the guard has to write whatever is still queued.
        for (std::size_t i = 0; i < 1000; ++i) {
            logger("feed")->info("line {}", test::letters_for(i));
        }
    }
    logger()->error("after the guard");
    const auto lines = captured->snapshot();
    // Exactly the lines of the loop: the records logged before the install and after the guard are
    // neither kept for later nor written.
    ASSERT_EQ(lines.size(), 1000u);
    // The letters count in base 26 with a as 0: 999 = 1*676 + 12*26 + 11, which gives b, m, l. The
    // last line logged is also the last one written.
    EXPECT_EQ(lines.back(), "2026-03-14T09:15:02.123456Z  INFO QuillmarshViewer3::feed: line bml\n");
}

} // namespace
} // namespace qm::log
