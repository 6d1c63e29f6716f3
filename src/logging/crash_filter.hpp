// Which log records the crash-report service sees, and the interface the log pipeline forwards them through.
#pragma once

#include <chrono>
#include <string_view>

#include "logging/log.hpp"

namespace qm::crash {

// A set of flags: what a log record becomes at the crash-report service.
enum ReportAction : unsigned
{
    kReportNone = 0,
    kReportBreadcrumb = 1,
    kReportEvent = 2,
    kReportLogRecord = 4,
};

struct RecordMetadata
{
    log::Level level;
    std::string_view target;
};

// None for the ignore target and below INFO; INFO a structured log record; WARN and ERROR an event and a log
// record. Nothing becomes a breadcrumb.
unsigned crash_report_event_filter(const RecordMetadata& record);

// Only WARN and ERROR spans are reported.
bool crash_report_span_filter(const RecordMetadata& span);

struct LogRecord
{
    std::chrono::system_clock::time_point time;
    log::Level level;
    std::string_view target;
    std::string_view message;
};

// The crash-report layer of the log pipeline. Thread-safe: yes (called from every logging thread);
// implementations must not block on the network.
class CrashReportSink
{
  public:
    virtual ~CrashReportSink() = default;
    virtual void capture_event(const LogRecord& record) = 0;
    virtual void capture_log(const LogRecord& record) = 0;
};

} // namespace qm::crash
