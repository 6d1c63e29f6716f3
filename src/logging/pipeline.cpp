// The process-wide log pipeline and the named loggers that feed it.
#include "logging/pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "logging/crash_report.hpp"
#include "logging/log_filter.hpp"
#include "logging/log_format.hpp"
#include "logging/panic.hpp"
#include "logging/repeat_filter.hpp"

namespace qm::log {

// Carries each record from the logging thread to the log file and the crash-report sink. All named
// loggers share one DispatchSink, which passes records to the Pipeline held in g_pipeline. There
// submit filters and formats on the calling thread, queues the line and then offers the record to
// crash reporting. A single writer thread drains the queue in batches, holds back repeats, writes
// and flushes. install_logging publishes the pipeline before starting its writer, and LogGuard
// unpublishes it before stopping the writer.
class Pipeline
{
  public:
    Pipeline(LoggingOptions options)
        : clock_(options.clock), crash_sink_(std::move(options.crash_sink)),
          output_(std::move(options.output)), queue_(options.queue_capacity)
    {
    }

    // The thread captures this, so the object must outlive it until stop() has joined.
    void start()
    {
        writer_ = std::thread([this] { run_writer(); });
    }

    void stop()
    {
        // Closing must come before the join, because run_writer leaves its loop only when
        // wait_pop_all returns false.
        queue_.close();
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    // Runs on the logging thread.
    void submit(std::string_view target, Level level, std::string_view message)
    {
        if (!program_level_filter().enabled(level, target)) {
            return;
        }
        // One reading of the clock serves the line, the queue entry and the crash record, so their
        // times match.
        const auto now = clock_->now();
        // The time stamp has a fixed width, so the key starts at the same place in every line.
        static const std::size_t key_offset = format_rfc3339_micros({}).size() + 1;
        auto text = format_log_line(now, level, target, message);
        // The 1 taken off is the newline. With target "a" and message "hi" the line has 40
        // characters, so the message starts at 40 - 2 - 1 = 37, while the key starts at 28, after
        // the 27-character stamp and a space.
        const std::size_t message_offset = text.size() - message.size() - 1;
        // The result is not needed: crash reporting below goes ahead even when the queue refuses
        // the line.
        queue_.try_push(LogLine{now, std::move(text), level, key_offset, message_offset});

        const unsigned action = crash::crash_report_event_filter({level, target});
        if (action == crash::kReportNone) {
            return;
        }
        auto sink = crash_sink_ ? crash_sink_ : crash::bound_crash_report_sink();
        if (!sink) {
            return;
        }
        const crash::LogRecord record{now, level, target, message};
        try {
            // The action is a set of bits, so one record can go out both as an event and as a log
            // record.
            if ((action & crash::kReportEvent) != 0) {
                sink->capture_event(record);
            }
            if ((action & crash::kReportLogRecord) != 0) {
                sink->capture_log(record);
            }
        } catch (const std::exception&) {
            // The crash-report layer must never take the logging thread down with it.
        }
    }

    LineQueue& queue() { return queue_; }
    // Before the writer has stored its id, writer_id_ holds the default id, which matches no
    // running thread.
    bool on_writer_thread() const { return std::this_thread::get_id() == writer_id_.load(); }

  private:
    void run_writer()
    {
        writer_id_.store(std::this_thread::get_id());
        std::deque<LogLine> batch;
        std::vector<RepeatFilter::Summary> closed;
        // Wakes now and then without lines, so a flood that stopped gets its summary line.
        while (queue_.wait_pop_all(batch, std::chrono::seconds(1))) {
            const auto count = batch.size();
            for (const auto& line : batch) {
                const bool write = admit(line, closed);
                // Summaries closed by this line are written ahead of it, and also when the line
                // itself is held back.
                write_summaries(line.time, closed);
                if (write) {
                    output_->write_line(line.time, line.text);
                }
            }
            // This runs on wake-ups with an empty batch too, which is how a flood with no later
            // line gets closed.
            repeats_.expire(clock_->now(), closed);
            write_summaries(clock_->now(), closed);
            if (!output_->flush()) {
                errors_to_stderr(batch);
            }
            batch.clear();
            // Lines count as written only after the flush, so wait_written does not return early.
            // The count includes lines held back as repeats; otherwise a waiter would wait for
            // lines that never reach the file.
            queue_.mark_written(count);
        }
        const auto end = clock_->now();
        // Floods still open at shutdown get their summaries here, or their counts would be lost.
        repeats_.close_all(end, closed);
        write_summaries(end, closed);
        (void)output_->flush();
    }

    bool admit(const LogLine& line, std::vector<RepeatFilter::Summary>& closed)
    {
        const std::string_view text = line.text;
        // Offsets that do not fit the text would make the lengths below wrap around, so such a
        // line is passed whole with an empty key. An empty message still passes the check, as its
        // offset points at the newline.
        if (line.key_offset > line.message_offset || line.message_offset >= text.size()) {
            return repeats_.admit(line.time, line.level, {}, text, closed);
        }
        return repeats_.admit(
            line.time, line.level, text.substr(line.key_offset, line.message_offset - line.key_offset),
            text.substr(line.message_offset, text.size() - line.message_offset - 1), closed);
    }

    void write_summaries(std::chrono::system_clock::time_point time,
                         std::vector<RepeatFilter::Summary>& closed)
    {
        for (const auto& summary : closed) {
            output_->write_line(time, format_repeat_summary(time, summary));
        }
        // The vector is reused from line to line, so leaving entries in it would write the same
        // summary again.
        closed.clear();
    }

    // When the log file cannot take lines (a full disk), errors must still reach someone.
    static void errors_to_stderr(const std::deque<LogLine>& batch)
    {
        // This covers the whole batch, including errors the repeat filter held back.
        for (const auto& line : batch) {
            if (line.level == Level::error) {
                std::fwrite(line.text.data(), 1, line.text.size(), stderr);
            }
        }
        std::fflush(stderr);
    }

    const WallClock* clock_;
    std::shared_ptr<crash::CrashReportSink> crash_sink_;
    std::unique_ptr<LineOutput> output_;
    LineQueue queue_;
    // Only the writer thread touches the repeat filter, so it needs no lock.
    RepeatFilter repeats_;
    std::thread writer_;
    std::atomic<std::thread::id> writer_id_{};
};

namespace {

// Loading takes a reference of its own, so a pipeline stays alive through a submit that is running
// while LogGuard clears this slot.
std::atomic<std::shared_ptr<Pipeline>> g_pipeline;

// Every named logger writes into this one sink, which hands records to whichever pipeline is installed.
class DispatchSink final : public spdlog::sinks::sink
{
  public:
    void log(const spdlog::details::log_msg& msg) override
    {
        if (auto pipeline = g_pipeline.load()) {
            pipeline->submit(std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                             from_spdlog(msg.level),
                             std::string_view(msg.payload.data(), msg.payload.size()));
        }
    }
    void flush() override {}
    // Patterns and formatters have no effect, because submit lays out the raw payload through
    // format_log_line.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

std::shared_ptr<DispatchSink> dispatch_sink()
{
    static const auto sink = std::make_shared<DispatchSink>();
    return sink;
}

std::mutex g_loggers_mutex;

// Callers must hold g_loggers_mutex. std::less<> allows a lookup by string_view without building a
// string.
std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>>& loggers()
{
    static std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> map;
    return map;
}

} // namespace

std::string module_target(std::string_view module)
{
    if (module.empty()) {
        return std::string(kMainTarget);
    }
    std::string target(kMainTarget);
    target += "::";
    target += module;
    return target;
}

std::shared_ptr<spdlog::logger> logger(std::string_view module)
{
    return target_logger(module_target(module));
}

std::shared_ptr<spdlog::logger> target_logger(std::string_view target)
{
    // The lock spans both lookup and insertion, so two threads asking for a new target get the
    // same logger. Entries are never removed, so loggers keep working across a reinstalled
    // pipeline.
    std::lock_guard lock(g_loggers_mutex);
    auto& map = loggers();
    if (auto it = map.find(target); it != map.end()) {
        return it->second;
    }
    auto created = std::make_shared<spdlog::logger>(std::string(target), dispatch_sink());
    // The filter is fixed, so spdlog can skip formatting records the pipeline would drop anyway.
    created->set_level(to_spdlog(program_level_filter().level_for(target)));
    map.emplace(std::string(target), created);
    return created;
}

Level from_spdlog(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
        return Level::trace;
    case spdlog::level::debug:
        return Level::debug;
    case spdlog::level::info:
        return Level::info;
    case spdlog::level::warn:
        return Level::warn;
    // spdlog's critical level lands here, since Level has nothing above error.
    default:
        return Level::error;
    }
}

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::trace:
        return spdlog::level::trace;
    case Level::debug:
        return spdlog::level::debug;
    case Level::info:
        return spdlog::level::info;
    case Level::warn:
        return spdlog::level::warn;
    case Level::error:
        return spdlog::level::err;
    }
    return spdlog::level::err;
}

LogGuard::LogGuard(std::shared_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept
{
    if (this != &other) {
        // The pipeline already held must be drained and joined before its pointer is replaced,
        // since destroying a running std::thread ends the process.
        reset();
        pipeline_ = std::move(other.pipeline_);
    }
    return *this;
}

LogGuard::~LogGuard()
{
    reset();
}

void LogGuard::reset()
{
    if (!pipeline_) {
        return;
    }
    // A failed exchange overwrites `expected`, so a copy is used to keep pipeline_ intact. The
    // slot is cleared only if it still holds this pipeline, and before stop(), so new records no
    // longer reach a closing queue.
    auto expected = pipeline_;
    g_pipeline.compare_exchange_strong(expected, nullptr);
    pipeline_->stop();
    pipeline_.reset();
}

bool LogGuard::flush(std::chrono::milliseconds timeout) const
{
    return pipeline_ && pipeline_->queue().wait_written(timeout);
}

std::uint64_t LogGuard::dropped_lines() const
{
    return pipeline_ ? pipeline_->queue().dropped() : 0;
}

Result<LogGuard> install_logging(LoggingOptions options)
{
    // This early check avoids opening the log file when a pipeline is already installed. The
    // exchange further down settles races between callers.
    if (g_pipeline.load()) {
        return make_error("failed to set global default subscriber");
    }
    if (!options.output) {
        auto file = RollingFile::open(options.log_dir, options.clock->now());
        if (!file) {
            return make_error("initializing rolling file appender failed: " + file.error());
        }
        options.output = std::move(file.value());
    }
    auto pipeline = std::make_shared<Pipeline>(std::move(options));
    std::shared_ptr<Pipeline> none;
    // Exactly one of several racing callers gets the empty slot. A loser's pipeline has no thread
    // yet, so it can simply be destroyed.
    if (!g_pipeline.compare_exchange_strong(none, pipeline)) {
        return make_error("failed to set global default subscriber");
    }
    try {
        // Records logged between publishing and this call wait in the queue until the writer runs.
        // If the thread cannot start, the slot is emptied so that a later install can succeed.
        pipeline->start();
    } catch (const std::system_error& e) {
        g_pipeline.store(nullptr);
        return make_error(std::string("failed to start the log writer thread: ") + e.what());
    }
    // Plain spdlog calls from any module land in the pipeline under the main target.
    spdlog::set_default_logger(logger());
    return LogGuard(std::move(pipeline));
}

LogGuard init_logging(const std::filesystem::path& log_dir)
{
    LoggingOptions options;
    options.log_dir = log_dir;
    auto guard = install_logging(std::move(options));
    if (!guard) {
        // panic does not return, so the value below is taken only from a successful result.
        panic(guard.error());
    }
    return std::move(guard).value();
}

void flush_logging_for_exit(std::chrono::milliseconds timeout)
{
    auto pipeline = g_pipeline.load();
    // The writer is the thread that marks lines as written, so waiting on it here would only use
    // up the timeout.
    if (!pipeline || pipeline->on_writer_thread()) {
        return;
    }
    (void)pipeline->queue().wait_written(timeout);
}

} // namespace qm::log
