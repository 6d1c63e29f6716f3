// Log targets, levels and the named loggers every module writes through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace qm::log {

enum class Level
{
    trace,
    debug,
    info,
    warn,
    error
};

// The main module's target; other modules log under "QuillmarshViewer3::<module>".
inline constexpr std::string_view kMainTarget = "QuillmarshViewer3";
// Records under this target reach the log file but never the crash-report service.
inline constexpr std::string_view kSentryIgnoreTarget = "quillmarsh::sentry_ignore";
// The Link component and the GPU layer log under targets of their own, filtered at WARN.
inline constexpr std::string_view kLinkTarget = "link";
inline constexpr std::string_view kGpuTarget = "gpu";

// "QuillmarshViewer3::<module>", or the main target for an empty module name.
std::string module_target(std::string_view module);

// The logger of a module of the program, e.g. logger("midi") logs under "QuillmarshViewer3::midi".
// Loggers may be fetched and kept before logging is installed; records logged then are lost.
// Thread-safe: yes.
std::shared_ptr<spdlog::logger> logger(std::string_view module = {});

// The logger of an exact target, for components that log under targets of their own
// (kLinkTarget, kGpuTarget, kSentryIgnoreTarget). Thread-safe: yes.
std::shared_ptr<spdlog::logger> target_logger(std::string_view target);

Level from_spdlog(spdlog::level::level_enum level);
spdlog::level::level_enum to_spdlog(Level level);

} // namespace qm::log
