// The loggers of the network side, fetched once: every socket task logs through these.
#pragma once

#include "logging/log.hpp"

#include <spdlog/logger.h>

namespace qm::log {

// Listeners, senders, transfers and the network manager, under "QuillmarshViewer3::networking".
// Thread-safe: yes.
inline spdlog::logger& net_log()
{
    static const auto logger = qm::log::logger("networking");
    return *logger;
}

// The cache lookups of waveform requests, under "QuillmarshViewer3::utls". Thread-safe: yes.
inline spdlog::logger& utls_log()
{
    static const auto logger = qm::log::logger("utls");
    return *logger;
}

// Records that reach the log file only, never the crash-report service (the join sender's send
// failure, which repeats every 5 seconds while the network is down). Thread-safe: yes.
inline spdlog::logger& quiet_log()
{
    static const auto logger = qm::log::target_logger(qm::log::kSentryIgnoreTarget);
    return *logger;
}

} // namespace qm::log
