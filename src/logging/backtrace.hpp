// Backtraces of the current thread: as text for the panic report, as frames for crash reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct BacktraceFrame
{
    std::uintptr_t address = 0;
    std::string function;
    std::string file;
    std::size_t line = 0;
};

// Numbered frames, innermost first, with function names and source locations where known; no trailing
// newline. `skip` leaves out that many innermost frames besides this function's own.
std::string capture_backtrace_text(std::size_t skip = 0);

// Innermost first.
std::vector<BacktraceFrame> capture_backtrace_frames(std::size_t skip = 0);

} // namespace qm
