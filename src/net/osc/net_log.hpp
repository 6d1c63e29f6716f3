// The logger of the show-control inputs and outputs, under "QuillmarshViewer3::networking".
#pragma once

#include "logging/log.hpp"

#include <spdlog/logger.h>

namespace qm::net {

// Thread-safe: yes.
inline spdlog::logger& show_control_log()
{
    static const auto logger = qm::log::logger("networking");
    return *logger;
}

} // namespace qm::net
