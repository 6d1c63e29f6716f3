// Values fixed when the program is built: version and crash-report DSN.
#pragma once

#include <string_view>

namespace qm {

// The project version CMake was configured with; the update check and the settings window show it.
inline constexpr std::string_view kProgramVersion = QM_PROGRAM_VERSION;

// Empty unless the build sets QM_CRASH_REPORT_DSN; an empty DSN sends nothing.
std::string_view built_in_crash_report_dsn();

// The source tree's root with a trailing slash, stripped from file names in panic reports.
std::string_view source_root_prefix();

} // namespace qm
