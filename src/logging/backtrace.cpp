// Backtraces through Boost.Stacktrace with the libbacktrace backend (function names and source lines).
#define BOOST_STACKTRACE_USE_BACKTRACE
#include "logging/backtrace.hpp"

#include <boost/stacktrace.hpp>

namespace qm {

std::string capture_backtrace_text(std::size_t skip)
{
    auto text =
        boost::stacktrace::to_string(boost::stacktrace::stacktrace(skip + 1, static_cast<std::size_t>(-1)));
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::vector<BacktraceFrame> capture_backtrace_frames(std::size_t skip)
{
    const boost::stacktrace::stacktrace trace(skip + 1, static_cast<std::size_t>(-1));
    std::vector<BacktraceFrame> frames;
    frames.reserve(trace.size());
    for (const auto& frame : trace) {
        frames.push_back({reinterpret_cast<std::uintptr_t>(frame.address()), frame.name(),
                          frame.source_file(), frame.source_line()});
    }
    return frames;
}

} // namespace qm
