// HTTP requests over libcurl, run off the network thread.
#include "net/support/http_request.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

asio::awaitable<std::optional<HttpGot>> get_task(std::string url, DownloadLimits limits, HttpTrust trust)
{
    co_return get_blocking(url, limits, trust);
}

void init_curl_once()
{
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What every request sets: the address, the schemes, no signals, the peer's certificate checked.
void set_common(CURL* c, const std::string& url, char* error, std::chrono::milliseconds connect,
                const HttpTrust& trust)
{
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.ca_file.empty() || !trust.ca_dir.empty()) {
        // Only the given certificates: the system's store is not added to them.
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.ca_file.empty() ? nullptr : trust.ca_file.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, trust.ca_dir.empty() ? nullptr : trust.ca_dir.c_str());
    }
}

std::string error_text(CURLcode code, const char* error)
{
    return error[0] != '\0' ? fmt::format("{} ({})", curl_easy_strerror(code), error)
                            : std::string(curl_easy_strerror(code));
}

struct Download
{
    CURL* curl = nullptr;
    std::string server_reason;
    std::string body;
};

// Each status line ("HTTP/1.1 404 Not Found") replaces the reason kept from the one before.
std::size_t keep_reason(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& download = *static_cast<Download*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        download.server_reason.clear();
        if (const auto code = line.find(' '); code != std::string_view::npos) {
            if (const auto reason = line.find(' ', code + 1); reason != std::string_view::npos) {
                download.server_reason = line.substr(reason + 1);
            }
        }
    }
    return size * count;
}

// Only the body of a 2xx answer is kept; any other ends the exchange at its first byte.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& download = *static_cast<Download*>(user);
    long status = 0;
    curl_easy_getinfo(download.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return 0;
    }
    download.body.append(data, size * count);
    return size * count;
}

} // namespace

std::string_view standard_reason(long status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 511:
        return "Network Authentication Required";
    default:
        return {};
    }
}

HttpGot get_blocking(const std::string& url, const DownloadLimits& limits, const HttpTrust& trust)
{
    init_curl_once();
    HttpGot got;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        got.error = "could not make an HTTP client";
        return got;
    }
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    Download download;
    download.curl = c;
    set_common(c, url, error, limits.connect, trust);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep_reason);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &download);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &got.status);
    const std::string_view standard = standard_reason(got.status);
    got.reason = standard.empty() ? std::move(download.server_reason) : std::string(standard);
    got.body = std::move(download.body);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && (got.status < 200 || got.status > 299))) {
        got.error = error_text(code, error);
    }
    return got;
}

asio::awaitable<HttpGot> get_on(asio::any_io_executor worker, std::string url, DownloadLimits limits,
                                HttpTrust trust)
{
    if (!worker) {
        co_return get_blocking(url, limits, trust);
    }
    auto result = co_await asio::co_spawn(worker, get_task(std::move(url), limits, std::move(trust)),
                                          asio::use_awaitable);
    co_return std::move(*result);
}

Result<long> post_blocking(const HttpPost& request, const HttpLimits& limits, const HttpTrust& trust)
{
    init_curl_once();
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
    set_common(c, request.url, error, limits.connect, trust);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        return make_error(error_text(code, error));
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
