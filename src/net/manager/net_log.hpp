// The logger of the network manager and its tasks: "QuillmarshViewer3::networking".
#pragma once

#include "logging/log.hpp"

#include <spdlog/logger.h>

namespace qm::net {

// Thread-safe: yes.
inline spdlog::logger& net_log()
{
    static const auto logger = qm::log::logger("networking");
    return *logger;
}

// The cache lookups of waveform requests log under "QuillmarshViewer3::utls". Thread-safe: yes.
inline spdlog::logger& utls_log()
{
    static const auto logger = qm::log::logger("utls");
    return *logger;
}

} // namespace qm::net
