// HTTPS requests of a test through curl, trusting only the certificate it is given: status, headers and
// body of one reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

struct HttpsReply
{
    int curl_exit = -1; // 0: a reply came; 7: nothing listens; else curl's other failures
    std::string error;  // curl's message when it failed
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in reply order
    std::vector<std::uint8_t> body;

    // The first header `name` (lower case); none when the reply has no such header.
    std::optional<std::string> header(const std::string& name) const;
    // Every header name but those the HTTP layer adds itself (content-length, date, connection,
    // keep-alive), in reply order.
    std::vector<std::string> own_header_names() const;
};

// `method` on `url` (its path sent as it stands, "//" and "%2E" untouched), trusting `ca_certificate`
// alone; at most `timeout`. None when curl cannot be run or did not end in time.
std::optional<HttpsReply> https_fetch(const std::string& url, const std::filesystem::path& ca_certificate,
                                      const std::string& method = "GET",
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether the curl program runs here.
bool curl_runs();

} // namespace qm::test
