// Summarising floods of one warning: a few copies are written, the rest counted and reported once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::log {

// Identical WARN or ERROR lines allowed through per window before the rest are only counted.
inline constexpr std::uint32_t kRepeatBurst = 5;
inline constexpr std::chrono::seconds kRepeatWindow{10};
// Distinct lines tracked at once; beyond that the oldest window is closed early.
inline constexpr std::size_t kRepeatTracked = 256;

// Decides, line by line, whether a warning or error is written or counted as a repeat. `key` is the
// line without its time stamp (level, target and message). Thread-safe: no (the log writer thread
// owns it).
class RepeatFilter
{
  public:
    struct Summary
    {
        std::string key;
        std::uint64_t repeats = 0;
    };

    // True when the line is to be written. Summaries of windows that ended are added to `closed`.
    bool admit(std::chrono::system_clock::time_point time, std::string_view key,
               std::vector<Summary>& closed);

    // Closes every window that ended by `now` (all of them with `now` at the far future).
    void expire(std::chrono::system_clock::time_point now, std::vector<Summary>& closed);

  private:
    struct Window
    {
        std::chrono::system_clock::time_point start;
        std::uint32_t written = 0;
        std::uint64_t suppressed = 0;
    };
    void close(std::unordered_map<std::string, Window>::iterator it, std::vector<Summary>& closed);

    std::unordered_map<std::string, Window> windows_;
};

// The line that reports a closed window: "<time> <key without line break> ... repeated N times".
std::string format_repeat_summary(std::chrono::system_clock::time_point time,
                                  const RepeatFilter::Summary& summary);

} // namespace qm::log
