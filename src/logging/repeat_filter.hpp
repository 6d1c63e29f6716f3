// Summarising floods of one kind of line: a few are written per window, the rest counted and reported
// once. Lines are of one kind when they differ only in their arguments (message_template).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logging/log.hpp"

namespace qm::log {

// WARN or ERROR lines of one kind written per window before the rest are only counted.
inline constexpr std::uint32_t kRepeatBurst = 5;
// INFO lines of one kind written per window: an operator's ordinary lines (a track change every few
// seconds on each deck) stay well below it. DEBUG and TRACE lines are never held back.
inline constexpr std::uint32_t kInfoRepeatBurst = 30;
inline constexpr std::chrono::seconds kRepeatWindow{10};
// Kinds tracked at once; beyond that the oldest window is closed early.
inline constexpr std::size_t kRepeatTracked = 256;
// A kind's key and the message a summary quotes are cut to this many bytes.
inline constexpr std::size_t kRepeatTextLimit = 512;

// The message with its arguments taken out, the key that makes lines "of one kind". Each of these
// becomes "{}", and a run of them separated by blanks one "{}":
// - a part quoted with '...' or "..." whose quote opens at the start of a word or after one of
//   = ( [ { : and closes before the text ends;
// - a blank-separated word holding a digit (numbers, addresses such as 10.0.0.1:7000, "deck=3", ids);
// - a word starting with '/' (paths, OSC addresses), also after an opening ( or [;
// - a word of 8 or more hexadecimal digits.
// Everything else (other words, blanks, punctuation between words) is kept as it is.
std::string message_template(std::string_view message);

// Decides, line by line, whether a line is written or counted as one of a flood of its kind. Holds at
// most kRepeatTracked windows of kRepeatTextLimit-bounded texts. Thread-safe: no (the log writer
// thread owns it).
class RepeatFilter
{
  public:
    struct Summary
    {
        // The line's level and target as written: " WARN QuillmarshViewer3::net: ".
        std::string head;
        // The first line left out, without its line break (cut to kRepeatTextLimit).
        std::string first_suppressed;
        std::uint64_t suppressed = 0;
        // How long the window was open when it closed, at most kRepeatWindow, at least 1 s.
        std::chrono::seconds span{1};
    };

    // True when the line is to be written. `head` is the line's level and target part (see
    // Summary::head), `message` its message. DEBUG and TRACE lines are always written. Summaries of
    // windows that ended are added to `closed`.
    bool admit(std::chrono::system_clock::time_point time, Level level, std::string_view head,
               std::string_view message, std::vector<Summary>& closed);

    // Closes every window that ended by `now`.
    void expire(std::chrono::system_clock::time_point now, std::vector<Summary>& closed);
    // Closes every window, as at the end of the program at `now`.
    void close_all(std::chrono::system_clock::time_point now, std::vector<Summary>& closed);

  private:
    struct Window
    {
        std::chrono::system_clock::time_point start;
        std::string head;
        std::string first_suppressed;
        std::uint32_t written = 0;
        std::uint64_t suppressed = 0;
    };
    using Windows = std::unordered_map<std::string, Window>;
    void close(Windows::iterator it, std::chrono::system_clock::time_point now, std::vector<Summary>& closed);

    Windows windows_;
};

// The line that reports a closed window:
// "<time> <head>suppressed N similar lines in the last T s: <first suppressed message>".
std::string format_repeat_summary(std::chrono::system_clock::time_point time,
                                  const RepeatFilter::Summary& summary);

} // namespace qm::log
