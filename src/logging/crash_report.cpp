// The crash-report client: a bounded queue of envelopes sent over libcurl by one background worker.
#include "logging/crash_report.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "logging/backtrace.hpp"
#include "logging/crash_envelope.hpp"
#include "logging/panic.hpp"

namespace qm::crash {

namespace {

// Logging threads hand in events and log records; one worker thread turns log records into batches
// and posts the envelopes one at a time. Both sides share two bounded containers under one mutex:
// `wake_` tells the worker there is work, `idle_` tells flushing callers that it has caught up.
// Starting parses the DSN, runs the worker, publishes the client for the log pipeline and chains a
// panic hook. The guard ends this in a fixed order, unbind, flush, stop, because stopping discards
// what is left.
constexpr std::size_t kMaxQueuedEnvelopes = 100;
constexpr std::size_t kLogBatchSize = 100;
// Log records waiting while a send is slow; beyond this the newest are dropped (they only go to the
// crash-report service; the log file has them).
constexpr std::size_t kMaxPendingLogs = 10 * kLogBatchSize;
constexpr auto kLogBatchInterval = std::chrono::seconds(5);
constexpr auto kPanicFlushTimeout = std::chrono::seconds(2);
constexpr auto kShutdownFlushTimeout = std::chrono::seconds(2);

// An empty variable counts as unset: with HTTP_PROXY empty and http_proxy set, the second one is
// returned.
std::string first_set(const Environment& env, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        auto value = env.get(name);
        if (value && !value->empty()) {
            return *value;
        }
    }
    return {};
}

std::string_view event_level_text(log::Level level)
{
    return level == log::Level::warn ? "warning" : "error";
}

// libcurl treats a return value other than the byte count it passed as a write error, so the whole
// size is claimed while the response is dropped.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

int abort_when_stopping(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

} // namespace

class CrashReportClient final : public CrashReportSink
{
  public:
    CrashReportClient(CrashReportOptions options, Dsn dsn)
        : options_(std::move(options)), dsn_(std::move(dsn)),
          context_(collect_report_context(options_.release, options_.environment)), trace_id_(new_report_id())
    {
    }

    ~CrashReportClient() override { stop(); }

    void start()
    {
        worker_ = std::thread([this] { run(); });
    }

    // What is still queued or in flight is dropped at once; flush first to send it.
    void stop()
    {
        // The progress callback reads this flag without the mutex and returns non-zero, which
        // makes libcurl abort a transfer under way.
        abort_transfers_ = true;
        {
            std::lock_guard lock(mutex_);
            // Changed under the mutex so the worker cannot test its wait condition, miss the
            // change and then sleep through the notification.
            stopping_ = true;
        }
        wake_.notify_all();
        // The guard stops the client and the destructor stops it again; the second call finds
        // nothing to join.
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    void capture_event(const LogRecord& record) override
    {
        enqueue_event({record.time, std::string(event_level_text(record.level)), std::string(record.target),
                       std::string(record.message), std::nullopt});
    }

    void capture_log(const LogRecord& record) override
    {
        bool full = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || pending_logs_.size() >= kMaxPendingLogs) {
                return;
            }
            pending_logs_.push_back(
                {record.time, record.level, std::string(record.target), std::string(record.message)});
            // The hundredth record wakes the worker; a smaller number waits for a flush, a stop or
            // the batch deadline.
            full = pending_logs_.size() >= kLogBatchSize;
        }
        if (full) {
            wake_.notify_all();
        }
    }

    void capture_panic(const PanicInfo& info)
    {
        enqueue_event({std::chrono::system_clock::now(), "fatal", std::string(log::kMainTarget),
                       "panicked at " + info.location + ":\n" + info.message, capture_backtrace_frames(2)});
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        // A counter lets the worker tell new requests from those already served: two calls before
        // it wakes take 3 to 5, and one round serves both.
        ++flush_requests_;
        wake_.notify_all();
        return idle_.wait_for(lock, timeout, [this] { return is_idle() || worker_done_; }) && is_idle();
    }

  private:
    // Call with `mutex_` held. An envelope being sent is no longer in the queue, so `sending_`
    // stands in for it.
    bool is_idle() const { return envelopes_.empty() && pending_logs_.empty() && !sending_; }

    void enqueue_event(const EventReport& event)
    {
        auto envelope = build_event_envelope(dsn_, context_, event, new_report_id());
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || envelopes_.size() >= kMaxQueuedEnvelopes) {
                return; // what cannot be sent in time is dropped; the program is not affected
            }
            envelopes_.push_back(std::move(envelope));
        }
        wake_.notify_all();
    }

    void run()
    {
        CURL* curl = curl_easy_init();
        std::unique_lock lock(mutex_);
        auto next_log_batch = std::chrono::steady_clock::now() + kLogBatchInterval;
        std::uint64_t flushes_seen = 0;
        while (true) {
            wake_.wait_until(lock, next_log_batch, [&] {
                return stopping_ || !envelopes_.empty() || pending_logs_.size() >= kLogBatchSize ||
                       flush_requests_ != flushes_seen;
            });
            // Worked out before `flushes_seen` catches up, as the comparison would otherwise show
            // no request.
            const bool flushing = stopping_ || flush_requests_ != flushes_seen;
            flushes_seen = flush_requests_;
            if (!pending_logs_.empty() && (flushing || pending_logs_.size() >= kLogBatchSize ||
                                           std::chrono::steady_clock::now() >= next_log_batch)) {
                std::vector<LogItem> batch;
                batch.swap(pending_logs_);
                // With the envelope queue full the whole batch is lost, since the swap has already
                // emptied the pending list.
                if (envelopes_.size() < kMaxQueuedEnvelopes) {
                    envelopes_.push_back(build_log_envelope(dsn_, context_, batch, trace_id_));
                }
            }
            // Moved on even when there were no logs; a deadline left in the past would make the
            // wait return at once, over and over.
            if (std::chrono::steady_clock::now() >= next_log_batch) {
                next_log_batch = std::chrono::steady_clock::now() + kLogBatchInterval;
            }
            while (!envelopes_.empty()) {
                std::string envelope = std::move(envelopes_.front());
                envelopes_.pop_front();
                sending_ = true;
                // Other threads can go on capturing during the transfer, which may take up to 30
                // seconds.
                lock.unlock();
                // After a stop, or without a curl handle, the remaining envelopes are still taken
                // out but not sent, so the queue empties and waiters are released.
                if (curl != nullptr && !abort_transfers_) {
                    send(curl, envelope);
                }
                lock.lock();
                sending_ = false;
            }
            idle_.notify_all();
            // Log records may have arrived during the last send, so another round empties them
            // first; `stopping_` keeps new ones out.
            if (stopping_ && pending_logs_.empty()) {
                break;
            }
        }
        worker_done_ = true;
        idle_.notify_all();
        lock.unlock();
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
    }

    void send(CURL* curl, const std::string& envelope)
    {
        if (!options_.verify_certificate && !warned_unverified_) {
            warned_unverified_ = true;
            // Under the ignore target, so this warning is never itself sent as a crash report.
            log::target_logger(log::kSentryIgnoreTarget)
                ->warn("Crash reports are sent without checking the server certificate (SSL_VERIFY=false)");
        }
        const auto url = envelope_url(dsn_);
        const auto auth = "X-Sentry-Auth: " + auth_header_value(dsn_);
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
        headers = curl_slist_append(headers, auth.c_str());
        // An empty value removes the "Expect: 100-continue" header that libcurl may add to larger
        // posts, and with it the wait for the server's answer.
        headers = curl_slist_append(headers, "Expect:");

        const std::string& proxy = dsn_.scheme == "https" ? options_.https_proxy : options_.http_proxy;
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so `envelope` must live until the transfer
        // returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // Shutdown does not wait out a slow or unreachable service.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_when_stopping);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_transfers_);
        // An empty proxy text switches off libcurl's own reading of the proxy variables: the options decide.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        if (!options_.verify_certificate) {
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        // An unreachable service loses the report; nothing is retried or reported.
        (void)curl_easy_perform(curl);
        curl_slist_free_all(headers);
    }

    // Declared ahead of `context_`, which the constructor builds from the already moved-in
    // options; members initialise in declaration order.
    const CrashReportOptions options_;
    const Dsn dsn_;
    const ReportContext context_;
    const std::string trace_id_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> envelopes_;
    std::vector<LogItem> pending_logs_;
    std::uint64_t flush_requests_ = 0;
    bool sending_ = false;
    bool stopping_ = false;
    bool worker_done_ = false;
    bool warned_unverified_ = false; // worker thread only
    std::atomic<bool> abort_transfers_{false};
    std::thread worker_;
};

namespace {

// Each load returns an owning pointer, so a client unbound meanwhile lives on until the logging
// thread has finished with it.
std::atomic<std::shared_ptr<CrashReportClient>> g_bound;

} // namespace

CrashReportOptions crash_report_options_from_env(const Environment& env, std::string_view dsn)
{
    CrashReportOptions options;
    options.dsn = std::string(dsn);
    // Invalid UTF-8 also gives "production", while a variable set to nothing stays an empty text.
    options.environment = read_env_utf8(env, "SENTRY_ENVIRONMENT").value_or("production");
    options.http_proxy = first_set(env, {"HTTP_PROXY", "http_proxy"});
    options.https_proxy = first_set(env, {"HTTPS_PROXY", "https_proxy"});
    if (options.https_proxy.empty()) {
        options.https_proxy = options.http_proxy;
    }
    options.verify_certificate = env.get("SSL_VERIFY") != std::optional<std::string>("false");
    return options;
}

CrashReportGuard::CrashReportGuard(std::shared_ptr<CrashReportClient> client) : client_(std::move(client)) {}

CrashReportGuard& CrashReportGuard::operator=(CrashReportGuard&& other) noexcept
{
    if (this != &other) {
        reset();
        client_ = std::move(other.client_);
    }
    return *this;
}

CrashReportGuard::~CrashReportGuard()
{
    reset();
}

void CrashReportGuard::reset()
{
    if (!client_) {
        return;
    }
    // A failed exchange overwrites `expected`, hence the copy. If a newer client has been bound
    // since, it stays bound.
    auto expected = client_;
    g_bound.compare_exchange_strong(expected, nullptr);
    client_->flush(std::chrono::duration_cast<std::chrono::milliseconds>(kShutdownFlushTimeout));
    client_->stop();
    client_.reset();
}

bool CrashReportGuard::flush(std::chrono::milliseconds timeout) const
{
    return !client_ || client_->flush(timeout);
}

CrashReportGuard start_crash_reporting(CrashReportOptions options)
{
    if (options.dsn.empty()) {
        return {};
    }
    auto dsn = parse_dsn(options.dsn);
    if (!dsn) {
        // Logging is not up yet at this point of start-up.
        std::cerr << "Failed to start crash reporting: " << dsn.error() << '\n';
        return {};
    }
    static std::once_flag curl_once;
    // Runs before the worker starts and calls curl_easy_init, once for the whole process however
    // many clients are started.
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto client = std::make_shared<CrashReportClient>(std::move(options), std::move(dsn).value());
    client->start();
    g_bound.store(client);

    // The hook may outlive the guard; a weak pointer keeps it from holding the client, and once
    // that is gone only the previous hook runs.
    std::weak_ptr<CrashReportClient> weak = client;
    PanicHook previous = take_panic_hook();
    set_panic_hook([weak, previous = std::move(previous)](const PanicInfo& info) {
        if (auto bound = weak.lock()) {
            bound->capture_panic(info);
            // The report gets its bounded time to go out before the previous hook runs, because
            // that hook may not return.
            bound->flush(std::chrono::duration_cast<std::chrono::milliseconds>(kPanicFlushTimeout));
        }
        previous(info);
    });
    return CrashReportGuard(std::move(client));
}

CrashReportGuard init_crash_reporting()
{
    return start_crash_reporting(crash_report_options_from_env(process_environment()));
}

std::shared_ptr<CrashReportSink> bound_crash_report_sink()
{
    return g_bound.load();
}

} // namespace qm::crash
