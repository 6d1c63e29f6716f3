// The updater's HTTP client: one libcurl easy handle per request.
#include "updater/http_agent.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

namespace qm::updater {

namespace {

struct Transfer
{
    std::string body;
    std::size_t max_bytes = 0;
    bool over_limit = false;
    bool head_done = false;
    bool head_late = false;
    std::chrono::steady_clock::time_point head_started = std::chrono::steady_clock::now();
    std::chrono::milliseconds head_limit{};
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer.max_bytes - transfer.body.size()) {
        transfer.over_limit = true;
        return 0; // aborts the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// A status line starts a response head (each redirect has its own); the empty line ends it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        if (transfer.head_done) {
            transfer.head_started = std::chrono::steady_clock::now();
        }
        transfer.head_done = false;
    } else if (line == "\r\n" || line == "\n") {
        transfer.head_done = true;
    }
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.head_done &&
        std::chrono::steady_clock::now() - transfer.head_started > transfer.head_limit) {
        transfer.head_late = true;
        return 1; // aborts the transfer
    }
    return 0;
}

struct EasyFree
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

} // namespace

ProxyChoice choose_proxy(const Environment& env)
{
    ProxyChoice choice;
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        if (auto value = env.get(name)) {
            choice.proxy = std::move(value);
            break;
        }
    }
    choice.no_proxy = env.get("NO_PROXY");
    if (!choice.no_proxy) {
        choice.no_proxy = env.get("no_proxy");
    }
    return choice;
}

HttpAgent::HttpAgent(std::string user_agent, ProxyChoice proxy, HttpAgentOptions options)
    : user_agent_(std::move(user_agent)), proxy_(std::move(proxy)), options_(std::move(options))
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

Result<std::string> HttpAgent::fetch_text(const std::string& url) const
{
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) {
        return make_error("couldn't start an HTTP request");
    }
    Transfer transfer;
    transfer.max_bytes = options_.max_text_bytes;
    transfer.head_limit = options_.head_limit;
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_limit.count()));
    if (options_.ca_file) {
        curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    }
    // Empty texts keep libcurl from reading proxies from the process environment on its own.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_.proxy.value_or("").c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxy_.no_proxy.value_or("").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    if (transfer.over_limit) {
        return make_error(fmt::format("the response is larger than {} bytes", options_.max_text_bytes));
    }
    if (transfer.head_late) {
        return make_error(fmt::format("no response within {} ms", options_.head_limit.count()));
    }
    if (code != CURLE_OK) {
        return make_error(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
    }
    if (!is_valid_utf8(transfer.body)) {
        return make_error("the response isn't valid UTF-8");
    }
    return std::move(transfer.body);
}

HttpAgent build_update_http_agent(const HelperConfig& config, const Environment& env,
                                  HttpAgentOptions options)
{
    std::string name = config.app_name;
    std::erase(name, ' ');
    return HttpAgent(fmt::format("{}/{} Orvelcast/0.1.2", name, config.app_version), choose_proxy(env),
                     std::move(options));
}

} // namespace qm::updater
