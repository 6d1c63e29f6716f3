// Values fixed when the program is built, kept in one file so changing them rebuilds little.
#include "logging/build_info.hpp"

#ifndef QM_CRASH_REPORT_DSN
#define QM_CRASH_REPORT_DSN ""
#endif
#ifndef QM_SOURCE_ROOT
#define QM_SOURCE_ROOT ""
#endif

namespace qm {

std::string_view built_in_crash_report_dsn()
{
    return QM_CRASH_REPORT_DSN;
}

std::string_view source_root_prefix()
{
    return QM_SOURCE_ROOT;
}

} // namespace qm
