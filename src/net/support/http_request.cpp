// One HTTP request over libcurl, run off the network thread.
#include "net/support/http_request.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace asio = boost::asio;

namespace qm::support {

namespace {

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Wrapped in an optional: a spawned coroutine's result must be default-constructible. A plain coroutine,
// not a capturing lambda (GCC 12 destroys a lambda coroutine's captures twice).
asio::awaitable<std::optional<Result<long>>> post_task(HttpPost request, HttpLimits limits, HttpTrust trust)
{
    co_return post_blocking(request, limits, trust);
}

} // namespace

Result<long> post_blocking(const HttpPost& request, const HttpLimits& limits, const HttpTrust& trust)
{
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return make_error("could not make an HTTP client");
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& header : {"Content-Type: " + request.content_type, std::string("Expect:")}) {
        curl_slist* longer = curl_slist_append(headers.get(), header.c_str());
        if (longer == nullptr) {
            return make_error("out of memory for the request's headers");
        }
        (void)headers.release();
        headers.reset(longer);
    }
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.ca_file.empty() || !trust.ca_dir.empty()) {
        // Only the given certificates: the system's store is not added to them.
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.ca_file.empty() ? nullptr : trust.ca_file.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, trust.ca_dir.empty() ? nullptr : trust.ca_dir.c_str());
    }
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        return make_error(error[0] != '\0' ? fmt::format("{} ({})", curl_easy_strerror(code), error)
                                           : std::string(curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

asio::awaitable<Result<long>> post_on(asio::any_io_executor worker, HttpPost request, HttpLimits limits,
                                      HttpTrust trust)
{
    if (!worker) {
        co_return post_blocking(request, limits, trust);
    }
    auto result = co_await asio::co_spawn(worker, post_task(std::move(request), limits, std::move(trust)),
                                          asio::use_awaitable);
    co_return std::move(*result);
}

} // namespace qm::support
