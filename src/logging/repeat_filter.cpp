// Summarising floods of one warning.
#include "logging/repeat_filter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "logging/log_format.hpp"

namespace qm::log {

bool RepeatFilter::admit(std::chrono::system_clock::time_point time, std::string_view key,
                         std::vector<Summary>& closed)
{
    auto it = windows_.find(std::string(key));
    if (it != windows_.end() && (time < it->second.start || time - it->second.start >= kRepeatWindow)) {
        close(it, closed);
        it = windows_.end();
    }
    if (it == windows_.end()) {
        if (windows_.size() >= kRepeatTracked) {
            auto oldest =
                std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
                    return a.second.start < b.second.start;
                });
            close(oldest, closed);
        }
        windows_.emplace(std::string(key), Window{time, 1, 0});
        return true;
    }
    if (it->second.written < kRepeatBurst) {
        ++it->second.written;
        return true;
    }
    ++it->second.suppressed;
    return false;
}

void RepeatFilter::expire(std::chrono::system_clock::time_point now, std::vector<Summary>& closed)
{
    for (auto it = windows_.begin(); it != windows_.end();) {
        auto next = std::next(it);
        if (now < it->second.start || now - it->second.start >= kRepeatWindow) {
            close(it, closed);
        }
        it = next;
    }
}

void RepeatFilter::close(std::unordered_map<std::string, Window>::iterator it, std::vector<Summary>& closed)
{
    if (it->second.suppressed > 0) {
        closed.push_back({it->first, it->second.suppressed});
    }
    windows_.erase(it);
}

std::string format_repeat_summary(std::chrono::system_clock::time_point time,
                                  const RepeatFilter::Summary& summary)
{
    std::string_view key = summary.key;
    while (!key.empty() && key.back() == '\n') {
        key.remove_suffix(1);
    }
    return fmt::format("{} {} ... repeated {} times\n", format_rfc3339_micros(time), key, summary.repeats);
}

} // namespace qm::log
