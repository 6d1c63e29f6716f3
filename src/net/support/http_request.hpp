// One HTTP request over libcurl, run off the network thread: a POST with its body and its final status.
#pragma once

#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>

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

// Whether a final status counts as delivered: anything outside 400 to 599.
inline bool delivered_status(long status)
{
    return status < 400 || status > 599;
}

} // namespace qm::support
