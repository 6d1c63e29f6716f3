// The loggers of the feed intake: network records, and records kept out of crash reports.
#pragma once

#include "logging/log.hpp"

#include <spdlog/logger.h>

namespace qm::feed {

// Records of the listener and the transfers, under "QuillmarshViewer3::networking". Thread-safe: yes.
inline spdlog::logger& net_log()
{
    static const auto logger = qm::log::logger("networking");
    return *logger;
}

// Records that reach the log file only, never the crash-report service (the join sender's send
// failure, which repeats every 5 seconds while the network is down). Thread-safe: yes.
inline spdlog::logger& quiet_log()
{
    static const auto logger = qm::log::target_logger(qm::log::kSentryIgnoreTarget);
    return *logger;
}

} // namespace qm::feed
