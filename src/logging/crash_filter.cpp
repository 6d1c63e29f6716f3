// Which log records and spans the crash-report service sees.
#include "logging/crash_filter.hpp"

namespace qm::crash {

// Maps a record's target and level to report flags, and decides for spans by level alone; both
// functions keep no state.
unsigned crash_report_event_filter(const RecordMetadata& record)
{
    // Checked before the level, so even an error under this target yields kReportNone.
    if (record.target == log::kSentryIgnoreTarget) {
        return kReportNone;
    }
    switch (record.level) {
    case log::Level::trace:
    case log::Level::debug:
        return kReportNone;
    case log::Level::info:
        return kReportLogRecord;
    case log::Level::warn:
    case log::Level::error:
        return kReportEvent | kReportLogRecord;
    }
    return kReportNone;
}

bool crash_report_span_filter(const RecordMetadata& span)
{
    return span.level == log::Level::warn || span.level == log::Level::error;
}

} // namespace qm::crash
