// The crash-report client: options from the environment, the process-bound client and its guard.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "logging/build_info.hpp"
#include "logging/crash_filter.hpp"
#include "logging/environment.hpp"

namespace qm::crash {

struct CrashReportOptions
{
    std::string dsn; // empty: no report leaves the machine
    std::string release{kProgramVersion};
    std::string environment = "production";
    std::string http_proxy;  // empty: none
    std::string https_proxy; // empty: none
    bool verify_certificate = true;
};

// SENTRY_ENVIRONMENT (else "production"); HTTP_PROXY, else http_proxy; HTTPS_PROXY, else https_proxy, else
// the HTTP proxy; the certificate check is off only when SSL_VERIFY is exactly "false".
CrashReportOptions crash_report_options_from_env(const Environment& env,
                                                 std::string_view dsn = built_in_crash_report_dsn());

class CrashReportClient;

// Holds the running client (if any) bound to the process. Destroying it sends what the client still holds
// (waiting a bounded time) and unbinds it. Thread-safe: flush yes.
class CrashReportGuard
{
  public:
    CrashReportGuard() = default;
    explicit CrashReportGuard(std::shared_ptr<CrashReportClient> client);
    CrashReportGuard(CrashReportGuard&&) noexcept = default;
    CrashReportGuard& operator=(CrashReportGuard&&) noexcept;
    ~CrashReportGuard();

    // False when no DSN was configured (nothing is ever sent).
    bool active() const { return client_ != nullptr; }
    // Waits until everything captured so far has been sent or dropped. False on timeout.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  private:
    void reset();
    std::shared_ptr<CrashReportClient> client_;
};

// Starts the client when options.dsn is set, binds it to the process (the log pipeline's crash-report layer
// sends to it) and puts its panic capture in front of the current panic hook. An empty DSN gives an inactive
// guard; an invalid one also, after a line on standard error.
CrashReportGuard start_crash_reporting(CrashReportOptions options);

// Start-up's form: options from the process environment and the built-in DSN.
CrashReportGuard init_crash_reporting();

// The process-bound client, or null. Thread-safe: yes.
std::shared_ptr<CrashReportSink> bound_crash_report_sink();

} // namespace qm::crash
