// Test helpers for the log pipeline: a settable clock and an in-memory line output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/clock.hpp"
#include "logging/pipeline.hpp"

namespace qm::test {

class FakeClock final : public WallClock
{
  public:
    explicit FakeClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
    std::chrono::system_clock::time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(std::chrono::system_clock::time_point time)
    {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
};

// Lines written by the pipeline's writer thread, readable from the test thread.
struct CapturedLines
{
    std::mutex mutex;
    std::vector<std::string> lines;

    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class MemoryOutput final : public log::LineOutput
{
  public:
    explicit MemoryOutput(std::shared_ptr<CapturedLines> captured) : captured_(std::move(captured)) {}
    void write_line(std::chrono::system_clock::time_point, std::string_view line) override
    {
        std::lock_guard lock(captured_->mutex);
        captured_->lines.emplace_back(line);
    }
    bool flush() override { return true; }

  private:
    std::shared_ptr<CapturedLines> captured_;
};

// Installs logging into memory; the guard must be flushed before reading the lines.
inline Result<log::LogGuard> install_memory_logging(const std::shared_ptr<CapturedLines>& captured,
                                                    const WallClock& clock,
                                                    std::shared_ptr<crash::CrashReportSink> sink = nullptr)
{
    log::LoggingOptions options;
    options.clock = &clock;
    options.output = std::make_unique<MemoryOutput>(captured);
    options.crash_sink = std::move(sink);
    return log::install_logging(std::move(options));
}

// A word of letters only, different for every `n` ("a", "b", ..., "ba", ...): lines that differ by
// it are of different kinds to the log's repeat filter, which takes numbers for arguments.
inline std::string letters_for(std::size_t n)
{
    std::string word(1, static_cast<char>('a' + n % 26));
    for (n /= 26; n > 0; n /= 26) {
        word.insert(word.begin(), static_cast<char>('a' + n % 26));
    }
    return word;
}

// 2026-03-14T09:15:02.123456Z
inline std::chrono::system_clock::time_point sample_time()
{
    using namespace std::chrono;
    return sys_days{year{2026} / March / 14} + hours{9} + minutes{15} + seconds{2} + microseconds{123456};
}

} // namespace qm::test
