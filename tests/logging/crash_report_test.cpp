// The crash-report client: options from the environment, DSN and envelopes, and sending to a loopback stub.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logging/crash_envelope.hpp"
#include "logging/crash_report.hpp"
#include "logging/log_capture.hpp"
#include "logging/pipeline.hpp"
#include "support/http_stub.hpp"

namespace qm::crash {
namespace {

using namespace std::chrono;
using test::CapturedLines;
using test::FakeClock;
using test::HttpStub;
using test::sample_time;

// Builds a DSN that points at the running stub on the loopback address. The key and the project
// number are written out again in the assertions on the request line and the auth header, so they
// have to change together.
std::string stub_dsn(const HttpStub& stub)
{
    return fmt::format("http://0123456789abcdef0123456789abcdef@127.0.0.1:{}/1234567890123456", stub.port());
}

// Splits an envelope into its header and (item header, payload) pairs.
std::vector<nlohmann::json> envelope_lines(const std::string& body)
{
    // The result is flat: index 0 is the envelope header, then item headers and payloads
    // alternate, so a one-item envelope gives three entries. This works only while each payload is
    // JSON on a single line; a blank or broken line makes parse throw and the test fail.
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const auto end = body.find('\n', start);
        // On a last line without a newline, end is npos and end - start is still a huge count,
        // which substr cuts to the rest of the body.
        lines.push_back(nlohmann::json::parse(body.substr(start, end - start)));
        // After a trailing newline start equals the body size, so the loop ends without trying to
        // parse an empty line.
        start = end == std::string::npos ? body.size() : end + 1;
    }
    return lines;
}

TEST(CrashReportOptions, FromEnvironmentTable)
{
    struct Case
    {
        // The variables the row sets; the members after it are the values expected in the options.
        MapEnvironment env;
        std::string environment;
        std::string http_proxy;
        std::string https_proxy;
        bool verify;
    };
    // An unset environment name gives "production", a set but empty one stays empty, and one that
    // is not valid UTF-8 counts as unset. Upper-case proxy names win over lower-case ones. The
    // HTTPS proxy falls back to the HTTP one, but not the other way round. Certificate checks go
    // off for the exact text "false" alone: "FALSE", "0" and an empty value leave them on.
    const Case cases[] = {
        {{}, "production", "", "", true},
        {{{"SENTRY_ENVIRONMENT", "staging"}}, "staging", "", "", true},
        {{{"SENTRY_ENVIRONMENT", ""}}, "", "", "", true},
        {{{"SENTRY_ENVIRONMENT", "bad\xff"}}, "production", "", "", true},
        {{{"HTTP_PROXY", "http://a:1"}, {"http_proxy", "http://b:1"}},
         "production",
         "http://a:1",
         "http://a:1",
         true},
        {{{"http_proxy", "http://b:1"}, {"https_proxy", "http://c:1"}},
         "production",
         "http://b:1",
         "http://c:1",
         true},
        {{{"HTTPS_PROXY", "http://d:1"}, {"https_proxy", "http://c:1"}},
         "production",
         "",
         "http://d:1",
         true},
        {{{"SSL_VERIFY", "false"}}, "production", "", "", false},
        {{{"SSL_VERIFY", "FALSE"}}, "production", "", "", true},
        {{{"SSL_VERIFY", "0"}}, "production", "", "", true},
        {{{"SSL_VERIFY", ""}}, "production", "", "", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto options = crash_report_options_from_env(cases[i].env, "");
        EXPECT_EQ(options.environment, cases[i].environment) << i;
        EXPECT_EQ(options.http_proxy, cases[i].http_proxy) << i;
        EXPECT_EQ(options.https_proxy, cases[i].https_proxy) << i;
        EXPECT_EQ(options.verify_certificate, cases[i].verify) << i;
        EXPECT_EQ(options.release, "4.0.10");
    }
    // The DSN is built in and empty unless the build sets one.
    EXPECT_EQ(crash_report_options_from_env(MapEnvironment{}).dsn, built_in_crash_report_dsn());
}

TEST(CrashReportDsn, ParseTable)
{
    const auto dsn =
        parse_dsn("https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/1234567890123456");
    ASSERT_TRUE(dsn) << dsn.error();
    EXPECT_EQ(envelope_url(*dsn), "https://o1.ingest.example.io/api/1234567890123456/envelope/");
    EXPECT_EQ(auth_header_value(*dsn),
              "Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef, "
              "sentry_client=quillmarsh.native/4.0.10");

    // The last path segment is the project number; whatever precedes it stays in front of "api",
    // so "/prefix/42" becomes "/prefix/api/42/envelope/". The port is kept too.
    const auto with_path = parse_dsn("http://key@127.0.0.1:9000/prefix/42");
    ASSERT_TRUE(with_path) << with_path.error();
    EXPECT_EQ(envelope_url(*with_path), "http://127.0.0.1:9000/prefix/api/42/envelope/");

    // In order: empty, no scheme, a scheme other than http or https, no key, no host, no project
    // number, and a project that is not a number.
    for (const char* bad : {"", "key@host/1", "ftp://key@host/1", "https://host/1", "https://key@/1",
                            "https://key@host/", "https://key@host/abc"}) {
        const auto parsed = parse_dsn(bad);
        // Must be an ASSERT, since the error is read right after and exists only when parsing
        // failed.
        ASSERT_FALSE(parsed) << bad;
        EXPECT_TRUE(parsed.error().starts_with("invalid DSN: ")) << parsed.error();
    }
}

TEST(CrashReportClient, NothingLeavesTheMachineWithoutDsn)
{
    HttpStub stub;
    // An empty DSN yields an inactive guard and binds no sink, yet the log pipeline below still
    // works and writes its line.
    auto guard = start_crash_reporting(crash_report_options_from_env(MapEnvironment{}, ""));
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(bound_crash_report_sink(), nullptr);

    FakeClock clock(sample_time());
    auto captured = std::make_shared<CapturedLines>();
    auto logging = test::install_memory_logging(captured, clock);
    ASSERT_TRUE(logging);
    log::logger()->error("disk full");
    ASSERT_TRUE(logging->flush());
    // With nothing to send, flushing an inactive guard counts as success.
    EXPECT_TRUE(guard.flush());
    EXPECT_EQ(captured->snapshot().size(), 1u);
    EXPECT_TRUE(stub.requests().empty());
}

TEST(CrashReportClient, SendsEventsAndLogRecordsToTheDsnHost)
{
    HttpStub stub;
    MapEnvironment env{{"SENTRY_ENVIRONMENT", "test-bench"}};
    // Started before logging is installed: the pipeline below is given no sink of its own and uses
    // the client bound here.
    auto guard = start_crash_reporting(crash_report_options_from_env(env, stub_dsn(stub)));
    ASSERT_TRUE(guard.active());

    FakeClock clock(sample_time());
    auto captured = std::make_shared<CapturedLines>();
    auto logging = test::install_memory_logging(captured, clock); // crash layer: the process-bound client
    ASSERT_TRUE(logging);
    // Of the four records, the warning becomes both an event and a log record, the info line a log
    // record only. The ignored target keeps even an error out of both, and the debug line is not
    // sent.
    log::logger("midi")->warn("port {} vanished", 3);
    log::logger()->info("settings saved");
    log::target_logger(log::kSentryIgnoreTarget)->error("join send failed");
    log::logger()->debug("never");
    ASSERT_TRUE(logging->flush());
    // The stub's requests are read only after this succeeds; 20 seconds is the limit for the wait.
    ASSERT_TRUE(guard.flush(seconds(20)));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 2u); // one event, one batch of log records
    for (const auto& request : requests) {
        EXPECT_EQ(request.request_line, "POST /api/1234567890123456/envelope/ HTTP/1.1");
        EXPECT_NE(request.headers.find(
                      "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef"),
                  std::string::npos);
        EXPECT_NE(request.headers.find("Content-Type: application/x-sentry-envelope"), std::string::npos);
    }

    // The assertions rely on the order of arrival: the event first, then the batch of log records.
    const auto event = envelope_lines(requests[0].body);
    ASSERT_EQ(event.size(), 3u);
    EXPECT_EQ(event[0]["dsn"], stub_dsn(stub));
    EXPECT_EQ(event[1]["type"], "event");
    EXPECT_EQ(event[0]["event_id"], event[2]["event_id"]);
    // Events spell this level "warning", while the log record of the same line further down says
    // "warn".
    EXPECT_EQ(event[2]["level"], "warning");
    EXPECT_EQ(event[2]["logger"], "QuillmarshViewer3::midi");
    EXPECT_EQ(event[2]["message"]["formatted"], "port 3 vanished");
    EXPECT_EQ(event[2]["release"], "4.0.10");
    EXPECT_EQ(event[2]["environment"], "test-bench");
    EXPECT_EQ(event[2]["contexts"]["os"]["name"], "Linux");
    EXPECT_FALSE(event[2]["debug_meta"]["images"].empty());
    EXPECT_FALSE(event[2].contains("exception")); // no stack trace on plain messages
    // The item header states the payload's size in bytes. Dumping the parsed payload again gives
    // the same size only while the client writes compact JSON, without extra blanks.
    EXPECT_EQ(event[1]["length"], event[2].dump().size());

    const auto logs = envelope_lines(requests[1].body);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[1]["type"], "log");
    EXPECT_EQ(logs[1]["item_count"], 2);
    const auto& items = logs[2]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["level"], "warn");
    EXPECT_EQ(items[0]["body"], "port 3 vanished");
    EXPECT_EQ(items[1]["level"], "info");
    EXPECT_EQ(items[1]["body"], "settings saved");
    EXPECT_EQ(items[1]["attributes"]["logger.name"]["value"], "QuillmarshViewer3");
    EXPECT_EQ(items[1]["attributes"]["sentry.environment"]["value"], "test-bench");
    // Searches the raw bodies, so the ignored line would be found in any field, not just in the
    // message.
    EXPECT_EQ(requests[1].body.find("join send failed"), std::string::npos);
    EXPECT_EQ(requests[0].body.find("join send failed"), std::string::npos);
}

TEST(CrashReportClient, UncheckedCertificatesAreLoggedButNeverReported)
{
    HttpStub stub;
    MapEnvironment env{{"SSL_VERIFY", "false"}};
    auto guard = start_crash_reporting(crash_report_options_from_env(env, stub_dsn(stub)));
    ASSERT_TRUE(guard.active());
    FakeClock clock(sample_time());
    auto captured = std::make_shared<CapturedLines>();
    auto logging = test::install_memory_logging(captured, clock);
    ASSERT_TRUE(logging);
    // Two errors with a flush after each, so that a warning repeated for every send would show up
    // more than once in the count below.
    log::logger()->error("first");
    ASSERT_TRUE(guard.flush(seconds(20)));
    log::logger()->error("second");
    ASSERT_TRUE(guard.flush(seconds(20)));
    // Lines reach the capture on the pipeline's writer thread, so it is flushed before the
    // snapshot is taken.
    ASSERT_TRUE(logging->flush());

    const auto lines = captured->snapshot();
    // Whole lines are compared, timestamp included, which works because the fake clock stands
    // still. The client starts before logging is installed, yet its warning has to appear in the
    // captured log.
    const auto warnings = std::count(lines.begin(), lines.end(),
                                     "2026-03-14T09:15:02.123456Z  WARN quillmarsh::sentry_ignore: Crash "
                                     "reports are sent without checking the "
                                     "server certificate (SSL_VERIFY=false)\n");
    EXPECT_EQ(warnings, 1);
    for (const auto& request : stub.requests()) {
        EXPECT_EQ(request.body.find("SSL_VERIFY"), std::string::npos);
    }
}

} // namespace
} // namespace qm::crash
