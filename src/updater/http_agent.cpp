// The updater's HTTP client: one libcurl easy handle per request.
#include "updater/http_agent.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

namespace qm::updater {

namespace {

// Runs each GET on a fresh libcurl easy handle and either collects the body or streams it to the
// caller. fetch_text and download each fill in a Transfer and pass it to perform, which registers
// it as the user pointer of on_body, on_header and on_progress, so the three share its state while
// curl_easy_perform blocks. A set `hooks` selects streaming; otherwise the body gathers in `body`.
// A callback that finds a limit broken sets a flag before it aborts, and perform reads the flags
// ahead of libcurl's own code.
struct Transfer
{
    std::string body;
    std::size_t max_bytes = 0;
    bool over_limit = false;
    bool head_done = false;
    bool head_late = false;
    std::chrono::steady_clock::time_point head_started = std::chrono::steady_clock::now();
    std::chrono::milliseconds head_limit{};
    const DownloadHooks* hooks = nullptr; // a download's; none: the body is collected in `body`
    CURL* curl = nullptr;
    bool head_reported = false;
};

// Called at the first body chunk rather than at the end of a head, because a redirect's head ends
// too and would give the wrong length. perform calls it again after the transfer, and the flag
// keeps on_head to one call. libcurl gives -1 for an undeclared length, which becomes an empty
// optional.
void report_head(Transfer& transfer)
{
    if (transfer.head_reported) {
        return;
    }
    transfer.head_reported = true;
    if (!transfer.hooks->on_head) {
        return;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        length = -1;
    }
    transfer.hooks->on_head(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                        : std::nullopt);
}

// Returning fewer bytes than were handed over makes libcurl stop with a write error; that is how a
// refused chunk or a stop request ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.hooks != nullptr) {
        report_head(transfer);
        if (transfer.hooks->stop_requested && transfer.hooks->stop_requested()) {
            return 0;
        }
        return transfer.hooks->on_chunk(std::string_view(data, bytes)) ? bytes : 0;
    }
    // The body never exceeds max_bytes, so the subtraction can't wrap. With a cap of 10 and 8
    // bytes held, a chunk of 3 is refused because 3 > 2, while a chunk of 2 still fits.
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
        // The first head is timed from the Transfer's construction, so connecting counts towards
        // it; each later head gets the full limit again.
        if (transfer.head_done) {
            transfer.head_started = std::chrono::steady_clock::now();
        }
        transfer.head_done = false;
    } else if (line == "\r\n" || line == "\n") {
        transfer.head_done = true;
    }
    return size * count;
}

// libcurl calls this even while no data moves, so a silent server can still be given up on. Once a
// head is complete the limit no longer applies, however slow the body is.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.hooks != nullptr && transfer.hooks->stop_requested && transfer.hooks->stop_requested()) {
        return 1;
    }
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

// One GET with the agent's settings; the body goes to `transfer`.
Result<void> perform(const std::string& url, Transfer& transfer, const std::string& user_agent,
                     const ProxyChoice& proxy, const HttpAgentOptions& options)
{
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) {
        return make_error("couldn't start an HTTP request");
    }
    transfer.head_limit = options.head_limit;
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    transfer.curl = h;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A status of 400 or above becomes an error here, so an error page isn't taken for the body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadChunkBytes));
    if (options.ca_file) {
        curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
    }
    // Empty texts keep libcurl from reading proxies from the process environment on its own.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.value_or("").c_str());
    // libcurl copies string options, so the temporaries made by value_or may end with their
    // statements.
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.no_proxy.value_or("").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Without this libcurl doesn't call on_progress, and the head limit would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    // The flags come first because an abort by a callback leaves only a generic code in `code`.
    if (transfer.over_limit) {
        return make_error(fmt::format("the response is larger than {} bytes", options.max_text_bytes));
    }
    if (transfer.head_late) {
        return make_error(fmt::format("no response within {} ms", options.head_limit.count()));
    }
    if (code != CURLE_OK) {
        return make_error(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
    }
    if (transfer.hooks != nullptr) {
        report_head(transfer); // an empty body
    }
    return {};
}

} // namespace

ProxyChoice choose_proxy(const Environment& env)
{
    ProxyChoice choice;
    // The first name found wins whatever the URL's scheme: with HTTPS_PROXY and HTTP_PROXY both
    // set, http requests go through the HTTPS_PROXY value too.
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
    // A function-local static is initialised once even when several threads construct agents
    // together.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

Result<std::string> HttpAgent::fetch_text(const std::string& url) const
{
    Transfer transfer;
    transfer.max_bytes = options_.max_text_bytes;
    if (auto done = perform(url, transfer, user_agent_, proxy_, options_); !done) {
        return make_error(done.error());
    }
    // Checked on the whole body, since a multi-byte character may be split between two chunks.
    if (!is_valid_utf8(transfer.body)) {
        return make_error("the response isn't valid UTF-8");
    }
    return std::move(transfer.body);
}

Result<void> HttpAgent::download(const std::string& url, const DownloadHooks& hooks) const
{
    Transfer transfer;
    transfer.hooks = &hooks;
    return perform(url, transfer, user_agent_, proxy_, options_);
}

HttpAgent build_update_http_agent(const HelperConfig& config, const Environment& env,
                                  HttpAgentOptions options)
{
    // A space would split the product name in the header: "My App" at 1.2 gives "MyApp/1.2
    // Orvelcast/0.1.2".
    std::string name = config.app_name;
    std::erase(name, ' ');
    return HttpAgent(fmt::format("{}/{} Orvelcast/0.1.2", name, config.app_version), choose_proxy(env),
                     std::move(options));
}

} // namespace qm::updater
