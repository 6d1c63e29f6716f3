// Bounded queue of formatted log lines between the logging threads and the one writer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "logging/log.hpp"

namespace qm::log {

inline constexpr std::size_t kLogQueueCapacity = 128'000;

struct LogLine
{
    std::chrono::system_clock::time_point time;
    std::string text;
    Level level = Level::info;
    // Where the part after the time stamp (level, target, message) starts in `text`.
    std::size_t key_offset = 0;
    // Where the message starts in `text`; it runs to the line break at the end.
    std::size_t message_offset = 0;
};

// Many producers, one consumer. A full queue drops the new line: a logging thread never waits for the writer.
class LineQueue
{
  public:
    explicit LineQueue(std::size_t capacity = kLogQueueCapacity) : capacity_(capacity) {}

    // False when the line was dropped (queue full or closed). Thread-safe: yes.
    bool try_push(LogLine line);

    // Consumer: waits until lines are queued or the queue is closed, then moves all queued lines into `out`.
    // False once the queue is closed and empty. Thread-safe: one consumer.
    bool wait_pop_all(std::deque<LogLine>& out);
    // The same, but returns true with nothing added once `timeout` passes without a line.
    bool wait_pop_all(std::deque<LogLine>& out, std::chrono::milliseconds timeout);

    // Consumer: the lines taken by the last wait_pop_all are written out.
    void mark_written(std::size_t count);

    // Waits until every line accepted before the call has been written, or the timeout passes.
    // True when they were written. Thread-safe: yes.
    bool wait_written(std::chrono::milliseconds timeout);

    // No more lines are accepted; the consumer drains what is queued and then stops. Thread-safe: yes.
    void close();

    std::uint64_t dropped() const;

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable written_cv_;
    std::deque<LogLine> lines_;
    std::uint64_t accepted_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;
    bool consumer_done_ = false;
};

} // namespace qm::log
