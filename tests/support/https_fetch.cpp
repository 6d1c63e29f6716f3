// HTTPS requests of a test through curl.
#include "support/https_fetch.hpp"

#include "support/child_process.hpp"
#include "support/files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

namespace qm::test {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7f can be.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // Blank or empty text has no first character to keep and gives an empty string; " a b\r" has
    // first 1 and last 3 and gives "a b".
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The header lines of the last reply curl dumped (after an interim 1xx reply, the final one's).
std::vector<std::pair<std::string, std::string>> parse_headers(const std::string& dump)
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("HTTP/", 0) == 0) {
            headers.clear();
            continue;
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            headers.emplace_back(lower(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1)));
        }
    }
    return headers;
}

} // namespace

std::optional<std::string> HttpsReply::header(const std::string& name) const
{
    // Compares exactly, relying on parse_headers having lowered the names: asking for "Date" finds
    // nothing. Of a repeated header the first value wins.
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// A header sent twice is listed twice, so a test comparing the list also sees duplicates.
std::vector<std::string> HttpsReply::own_header_names() const
{
    static constexpr std::array kLayer{"content-length", "date", "connection", "keep-alive"};
    std::vector<std::string> names;
    for (const auto& [key, value] : headers) {
        if (std::find(kLayer.begin(), kLayer.end(), key) == kLayer.end()) {
            names.push_back(key);
        }
    }
    return names;
}

std::optional<HttpsReply> https_fetch(const std::string& url, const std::filesystem::path& ca_certificate,
                                      const std::string& method, std::chrono::milliseconds timeout)
{
    const TempDir scratch("qm-https-fetch");
    // Headers and body go to files, which leaves curl's standard output to the --write-out text
    // parsed below.
    const auto header_file = scratch.path() / "headers";
    const auto body_file = scratch.path() / "body";
    // Whole seconds, rounded down but at least 1: 2500 ms gives 2 and 400 ms gives 1. A 0 would
    // mean no limit to curl.
    const auto seconds = std::to_string(std::max<long long>(1, timeout.count() / 1000));
    std::vector<std::string> argv{"curl", "--silent", "--show-error", "--path-as-is"};
    // A HEAD reply has no body: curl waits for none only when told with --head.
    if (method == "HEAD") {
        argv.emplace_back("--head");
    } else {
        argv.insert(argv.end(), {"--request", method});
    }
    argv.insert(argv.end(),
                {"--cacert", ca_certificate.string(), "--dump-header", header_file.string(), "--output",
                 body_file.string(), "--max-time", seconds, "--write-out", "%{http_code} %{errormsg}", url});
    // curl's own limit (--max-time) ends it before this wait gives up on it.
    const auto run = run_to_end(argv, timeout + std::chrono::seconds(5));
    // Just a missing run gives none; when curl itself fails, the caller still gets a reply with
    // its exit code and message.
    if (!run) {
        return std::nullopt;
    }
    HttpsReply reply;
    reply.curl_exit = run->exit_code;
    // The first space parts status from message: "000 Could not connect" gives status 0 and error
    // "Could not connect".
    const auto space = run->output.find(' ');
    try {
        // Throws when the output does not start with a number, an empty one included; the status
        // is then 0, as for no reply.
        reply.status = std::stoi(run->output.substr(0, space));
    } catch (const std::exception&) {
        reply.status = 0;
    }
    reply.error = space == std::string::npos ? std::string() : trimmed(run->output.substr(space + 1));
    reply.headers = parse_headers(read_text(header_file));
    // A body file that cannot be read counts as an empty body.
    reply.body = read_bytes(body_file).value_or(std::vector<std::uint8_t>{});
    return reply;
}

bool curl_runs()
{
    const auto run = run_to_end({"curl", "--version"}, std::chrono::seconds(5));
    return run && run->exit_code == 0;
}

} // namespace qm::test
