// A per-call-site limit on log lines caused by outside input, with a count of what it suppressed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "logging/repeat_filter.hpp"

namespace qm::log {

// Lets `burst` lines through per `window` and counts the rest; the next line let through reports how
// many were suppressed (see suppressed_note). The writer's RepeatFilter holds back lines of one kind
// only once they are formatted and queued, and lines whose words differ are of different kinds; this
// stops a call site's lines before they cost anything, such as a line per datagram of outside input.
// One instance per call site (a static one, or a member of the object that receives the input).
// Thread-safe: yes.
class RateLimit
{
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RateLimit(std::uint32_t burst = kRepeatBurst,
                       std::chrono::milliseconds window =
                           std::chrono::duration_cast<std::chrono::milliseconds>(kRepeatWindow),
                       Clock clock = {});

    // None: leave this line out (it is counted). Otherwise write it: the value is how many lines were
    // left out since the last one written.
    std::optional<std::uint64_t> admit();

    // Lines left out since this limit was made.
    std::uint64_t suppressed_total() const;

  private:
    const std::uint32_t burst_;
    const std::chrono::milliseconds window_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point window_start_{};
    bool started_ = false;
    std::uint32_t written_ = 0;
    std::uint64_t unreported_ = 0;
    std::uint64_t total_ = 0;
};

// "" for none, else " (N similar lines suppressed)": the tail of an admitted line.
std::string suppressed_note(std::uint64_t suppressed);

} // namespace qm::log
