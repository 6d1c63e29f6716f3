// The updater's HTTP client over libcurl: its user agent, the proxy chosen from the environment, the
// connect and response-head limits, redirects, error statuses and the text fetch with its size cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "logging/environment.hpp"
#include "updater/updater.hpp"
#include "util/result.hpp"

namespace qm::updater {

inline constexpr std::size_t kMaxFetchedTextBytes = 10 * 1024 * 1024;

// What the agent's callers may change; tests shorten the limits and name their own CA.
struct HttpAgentOptions
{
    std::chrono::milliseconds connect_limit{15'000};
    std::chrono::milliseconds head_limit{30'000}; // from the request (or a redirect) to its response head
    std::optional<std::string> ca_file;           // none: the system's roots
    std::size_t max_text_bytes = kMaxFetchedTextBytes;
};

// The proxy settings: the first of ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY,
// http_proxy that is set; NO_PROXY, else no_proxy. Thread-safe: yes.
struct ProxyChoice
{
    std::optional<std::string> proxy;
    std::optional<std::string> no_proxy;

    bool operator==(const ProxyChoice&) const = default;
};
ProxyChoice choose_proxy(const Environment& env);

// What a download tells its caller as it runs; called on the downloading thread.
struct DownloadHooks
{
    // Once, before the first chunk (or at the end of an empty body): the length the response declares.
    std::function<void(std::optional<std::uint64_t> content_length)> on_head;
    // Each received chunk (at most kDownloadChunkBytes); false ends the transfer.
    std::function<bool(std::string_view chunk)> on_chunk;
    // Asked with every chunk and every progress tick of the transfer; true ends it.
    std::function<bool()> stop_requested;
};

inline constexpr std::size_t kDownloadChunkBytes = 256 * 1024;

// Thread-safe: no (one per thread; each request has its own easy handle).
class HttpAgent
{
  public:
    HttpAgent(std::string user_agent, ProxyChoice proxy, HttpAgentOptions options);

    const std::string& user_agent() const { return user_agent_; }
    const ProxyChoice& proxy() const { return proxy_; }

    // GETs `url` (http or https only, redirects too) and returns its body as UTF-8 text; the error is the
    // client's text.
    Result<std::string> fetch_text(const std::string& url) const;
    // GETs `url` like fetch_text and hands its body to `hooks` as it arrives, with no size cap of its own.
    // The error is the client's text; a transfer ended by the hooks also gives an error, which the caller
    // that ended it knows to disregard.
    Result<void> download(const std::string& url, const DownloadHooks& hooks) const;

  private:
    std::string user_agent_;
    ProxyChoice proxy_;
    HttpAgentOptions options_;
};

// User agent "{app name without spaces}/{app version} Orvelcast/0.1.2", the proxy from `env`.
HttpAgent build_update_http_agent(const HelperConfig& config, const Environment& env,
                                  HttpAgentOptions options = {});

} // namespace qm::updater
