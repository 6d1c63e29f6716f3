// HTTP requests over libcurl, run off the network thread: a POST with its body and its final status, and a
// GET of a whole body into memory.
#pragma once

#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::support {

struct HttpPost
{
    std::string url;
    std::string content_type;
    std::string body;
};

// A hung peer must not hold a worker for ever: the connection (TCP and TLS) and the whole exchange are
// bounded, and running past either is a failure like any other transport error.
struct HttpLimits
{
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{60'000};
};

// Whom the peer's certificate must chain to. Both empty: the system's trust store. Certificates and host
// names are always checked.
struct HttpTrust
{
    std::filesystem::path ca_file;
    std::filesystem::path ca_dir;
};

// The final HTTP status of the exchange (the body is read and dropped, redirects are not followed), or
// the transport error's text. Blocks for up to `limits.total`. Thread-safe: yes.
Result<long> post_blocking(const HttpPost& request, const HttpLimits& limits, const HttpTrust& trust);

// The same on `worker`, resuming on the caller's executor; without a worker it blocks the caller.
boost::asio::awaitable<Result<long>> post_on(boost::asio::any_io_executor worker, HttpPost request,
                                             HttpLimits limits, HttpTrust trust);

// A download's bounds: the connection (TCP and TLS) and a floor on the speed, none on the whole exchange,
// so a large body on a slow but moving line still arrives.
struct DownloadLimits
{
    std::chrono::milliseconds connect{10'000};
    // Slower than this many bytes a second for `low_speed_time` ends the exchange.
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{30};
};

// What a GET came to. Redirects are followed (http and https only, at most 10).
struct HttpGot
{
    // The last status that arrived (0: none) and its reason phrase (the standard one where there is one,
    // else the server's).
    long status = 0;
    std::string reason;
    // The body; read only when the status is 200 to 299.
    std::string body;
    // The transport error's text; empty when the exchange went to its end.
    std::string error;
};

// Blocks until the exchange ends (see `limits`). Thread-safe: yes.
HttpGot get_blocking(const std::string& url, const DownloadLimits& limits, const HttpTrust& trust);

// The same on `worker`, resuming on the caller's executor; without a worker it blocks the caller.
boost::asio::awaitable<HttpGot> get_on(boost::asio::any_io_executor worker, std::string url,
                                       DownloadLimits limits, HttpTrust trust);

// The standard reason phrase of an HTTP status; empty for one that has none.
std::string_view standard_reason(long status);

// Whether a final status counts as delivered: anything outside 400 to 599.
inline bool delivered_status(long status)
{
    return status < 400 || status > 599;
}

} // namespace qm::support
