// Crash-report wire format: DSN, endpoint, auth header and envelope bodies.
#include "logging/crash_envelope.hpp"

#include <algorithm>
#include <link.h>
#include <mutex>
#include <random>
#include <sys/utsname.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "logging/build_info.hpp"
#include "logging/log_format.hpp"

namespace qm::crash {

namespace {

using nlohmann::json;

constexpr std::string_view kClientName = "quillmarsh.native";

bool is_digits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double unix_seconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

std::string_view log_level_text(log::Level level)
{
    switch (level) {
    case log::Level::trace:
        return "trace";
    case log::Level::debug:
        return "debug";
    case log::Level::info:
        return "info";
    case log::Level::warn:
        return "warn";
    case log::Level::error:
        return "error";
    }
    return "error";
}

json envelope_header(const Dsn& dsn, std::string_view event_id)
{
    json header = {
        {"dsn", dsn.text},
        {"sent_at", log::format_rfc3339_micros(std::chrono::system_clock::now())},
        {"sdk", {{"name", kClientName}, {"version", kProgramVersion}}},
    };
    if (!event_id.empty()) {
        header["event_id"] = event_id;
    }
    return header;
}

// Log texts may hold bytes that are not UTF-8; they are replaced rather than failing the report.
std::string dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string join_envelope(const json& header, const json& item_header, const std::string& payload)
{
    std::string out = dump(header);
    out += '\n';
    out += dump(item_header);
    out += '\n';
    out += payload;
    out += '\n';
    return out;
}

json attribute(std::string_view value)
{
    return {{"value", value}, {"type", "string"}};
}

} // namespace

Result<Dsn> parse_dsn(std::string_view text)
{
    Dsn dsn;
    dsn.text = std::string(text);
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) {
        return make_error("invalid DSN: no scheme");
    }
    dsn.scheme = std::string(text.substr(0, scheme_end));
    if (dsn.scheme != "https" && dsn.scheme != "http") {
        return make_error("invalid DSN: unsupported scheme " + dsn.scheme);
    }
    auto rest = text.substr(scheme_end + 3);
    const auto at = rest.find('@');
    const auto slash = rest.find('/');
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) {
        return make_error("invalid DSN: no public key");
    }
    dsn.public_key = std::string(rest.substr(0, at));
    const auto colon = dsn.public_key.find(':'); // a secret part is no longer used
    if (colon != std::string::npos) {
        dsn.public_key.resize(colon);
    }
    if (dsn.public_key.empty()) {
        return make_error("invalid DSN: no public key");
    }
    dsn.host = std::string(rest.substr(at + 1, slash - at - 1));
    if (dsn.host.empty()) {
        return make_error("invalid DSN: no host");
    }
    auto path = rest.substr(slash);
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto last = path.rfind('/');
    dsn.project_id = std::string(path.substr(last + 1));
    dsn.path = std::string(path.substr(0, last + 1));
    if (!is_digits(dsn.project_id)) {
        return make_error("invalid DSN: no project id");
    }
    return dsn;
}

std::string envelope_url(const Dsn& dsn)
{
    return fmt::format("{}://{}{}api/{}/envelope/", dsn.scheme, dsn.host, dsn.path, dsn.project_id);
}

std::string auth_header_value(const Dsn& dsn)
{
    return fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client={}/{}", dsn.public_key,
                       kClientName, kProgramVersion);
}

ReportContext collect_report_context(std::string release, std::string environment)
{
    ReportContext context;
    context.release = std::move(release);
    context.environment = std::move(environment);
    context.os_name = "Linux";
    utsname names{};
    if (uname(&names) == 0) {
        context.os_version = names.release;
        context.kernel_version = names.version;
        context.arch = names.machine;
    }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* modules = static_cast<std::vector<std::pair<std::string, std::uintptr_t>>*>(data);
            std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.empty() && modules->empty()) {
                name = "main executable";
            }
            if (!name.empty()) {
                modules->emplace_back(std::move(name), static_cast<std::uintptr_t>(info->dlpi_addr));
            }
            return 0;
        },
        &context.modules);
    return context;
}

std::string new_report_id()
{
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    return fmt::format("{:016x}{:016x}", engine(), engine());
}

std::string build_event_envelope(const Dsn& dsn, const ReportContext& context, const EventReport& event,
                                 std::string_view event_id)
{
    json images = json::array();
    for (const auto& [name, address] : context.modules) {
        images.push_back(
            {{"type", "elf"}, {"code_file", name}, {"image_addr", fmt::format("{:#x}", address)}});
    }
    json payload = {
        {"event_id", event_id},
        {"timestamp", unix_seconds(event.time)},
        {"platform", "native"},
        {"level", event.level},
        {"logger", event.logger},
        {"message", {{"formatted", event.message}}},
        {"release", context.release},
        {"environment", context.environment},
        {"sdk", {{"name", kClientName}, {"version", kProgramVersion}}},
        {"contexts",
         {{"os",
           {{"name", context.os_name},
            {"version", context.os_version},
            {"kernel_version", context.kernel_version}}},
          {"device", {{"arch", context.arch}}},
          {"runtime", {{"name", "libstdc++"}, {"version", __VERSION__}}}}},
        {"debug_meta", {{"images", images}}},
    };
    if (event.panic_frames) {
        json frames = json::array();
        // The service lists frames outermost first.
        for (auto it = event.panic_frames->rbegin(); it != event.panic_frames->rend(); ++it) {
            json frame = {{"instruction_addr", fmt::format("{:#x}", it->address)}};
            if (!it->function.empty()) {
                frame["function"] = it->function;
            }
            if (!it->file.empty()) {
                frame["filename"] = it->file;
                frame["lineno"] = it->line;
            }
            frames.push_back(std::move(frame));
        }
        payload["exception"] = {
            {"values", json::array({{{"type", "panic"},
                                     {"value", event.message},
                                     {"mechanism", {{"type", "panic"}, {"handled", false}}},
                                     {"stacktrace", {{"frames", frames}}}}})}};
    }
    const std::string body = dump(payload);
    return join_envelope(envelope_header(dsn, event_id), {{"type", "event"}, {"length", body.size()}}, body);
}

std::string build_log_envelope(const Dsn& dsn, const ReportContext& context,
                               const std::vector<LogItem>& items, std::string_view trace_id)
{
    json list = json::array();
    for (const auto& item : items) {
        list.push_back({
            {"timestamp", unix_seconds(item.time)},
            {"trace_id", trace_id},
            {"level", log_level_text(item.level)},
            {"body", item.body},
            {"attributes",
             {{"logger.name", attribute(item.target)},
              {"sentry.release", attribute(context.release)},
              {"sentry.environment", attribute(context.environment)},
              {"sentry.sdk.name", attribute(kClientName)}}},
        });
    }
    return join_envelope(envelope_header(dsn, {}),
                         {{"type", "log"},
                          {"item_count", items.size()},
                          {"content_type", "application/vnd.sentry.items.log+json"}},
                         dump({{"items", list}}));
}

} // namespace qm::crash
