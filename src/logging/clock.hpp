// Wall-clock seam: the logging pipeline, the panic report and the update check read time through it.
#pragma once

#include <chrono>

namespace qm {

// Thread-safe: implementations must be (the log pipeline reads it from every logging thread).
class WallClock
{
  public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

// The system's real-time clock.
const WallClock& system_wall_clock();

} // namespace qm
