// Crash-report wire format: DSN parsing and the envelopes (events and structured log records) the client
// sends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/backtrace.hpp"
#include "logging/log.hpp"
#include "util/result.hpp"

namespace qm::crash {

struct Dsn
{
    std::string text;       // as given
    std::string scheme;     // "https" (or "http" for a local test service)
    std::string public_key; // the URL's user part
    std::string host;       // host with an optional ":port"
    std::string path;       // the path before the project id, "/" at least
    std::string project_id;
};

// "https://<key>@<host>[:port]/[path/]<project>". Errors: "invalid DSN: <why>".
Result<Dsn> parse_dsn(std::string_view text);

// "<scheme>://<host><path>api/<project>/envelope/"
std::string envelope_url(const Dsn& dsn);
// "Sentry sentry_version=7, sentry_key=<key>, sentry_client=<client>"
std::string auth_header_value(const Dsn& dsn);

// What every report carries about the program and the machine.
struct ReportContext
{
    std::string release;
    std::string environment;
    std::string os_name;
    std::string os_version;
    std::string kernel_version;
    std::string arch;
    std::vector<std::pair<std::string, std::uintptr_t>> modules; // loaded objects and their load addresses
};

// Reads the OS, device and loaded-module details of this process.
ReportContext collect_report_context(std::string release, std::string environment);

struct EventReport
{
    std::chrono::system_clock::time_point time;
    std::string level; // "warning", "error", "fatal"
    std::string logger;
    std::string message;
    // Set for panics: the exception entry with its stack trace (innermost frame first).
    std::optional<std::vector<BacktraceFrame>> panic_frames;
};

struct LogItem
{
    std::chrono::system_clock::time_point time;
    log::Level level;
    std::string target;
    std::string body;
};

// A fresh 32-digit lower-case hexadecimal id.
std::string new_report_id();

std::string build_event_envelope(const Dsn& dsn, const ReportContext& context, const EventReport& event,
                                 std::string_view event_id);
std::string build_log_envelope(const Dsn& dsn, const ReportContext& context,
                               const std::vector<LogItem>& items, std::string_view trace_id);

} // namespace qm::crash
