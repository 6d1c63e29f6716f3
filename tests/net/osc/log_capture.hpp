// The show-control tests' name for a capture of the "networking" logger.
#pragma once

#include "support/log_capture.hpp"

namespace qm::test {

// Kept for the show-control tests that still include this header.
using ShowControlLog = LogCapture;

} // namespace qm::test
