// The support desk: feedback delivery over HTTPS with feedback.json as its store, and the support client's
// download.
#include "net/support/support_desk.hpp"

#include "logging/net_log.hpp"
#include "net/support/feedback_form.hpp"
#include "state/atomic_file.hpp"
#include "util/read_file.hpp"
#include "util/utf8.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;

namespace qm::support {

using log::net_log;

namespace {

std::mutex& feedback_file_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The file's bytes; none when there is none. The caller holds the lock.
std::optional<Result<std::string>> read_locked(const std::filesystem::path& path)
{
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    if (ec) {
        return std::nullopt;
    }
    FileBytes read = read_file_bytes(path);
    if (!read.opened || read.error_number != 0) {
        return Result<std::string>(make_error(os_error_text(read.error_number)));
    }
    return Result<std::string>(std::move(read.bytes));
}

template <typename T> asio::awaitable<std::optional<T>> call_task(std::function<T()> work)
{
    co_return work();
}

// `work` on the worker, resuming here; without a worker, here.
template <typename T> asio::awaitable<T> off_thread(asio::any_io_executor worker, std::function<T()> work)
{
    if (!worker) {
        co_return work();
    }
    auto done = co_await asio::co_spawn(worker, call_task<T>(std::move(work)), asio::use_awaitable);
    co_return std::move(*done);
}

// The step of the download that failed, as its error text; none when the body may be written.
std::optional<std::string> download_error(const HttpGot& got)
{
    const bool success = got.status >= 200 && got.status <= 299;
    if (!got.error.empty()) {
        if (success) {
            return fmt::format("download failed: {}", got.error);
        }
        // A redirect's status is not the final one: the exchange failed on the way.
        if (got.status == 0 || (got.status >= 300 && got.status <= 399)) {
            return fmt::format("request failed: {}", got.error);
        }
    }
    if (!success) {
        return got.reason.empty() ? fmt::format("server answered {}", got.status)
                                  : fmt::format("server answered {} {}", got.status, got.reason);
    }
    if (got.body.empty()) {
        return std::string("download was empty");
    }
    return std::nullopt;
}

// The body into `partial` (created or truncated; a symlink there is not followed, as the temporary folder
// may be shared), then renamed to `target`.
Result<void> write_into_place(const std::filesystem::path& partial, const std::filesystem::path& target,
                              const std::string& body)
{
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return make_error(fmt::format("could not write {}: {}", partial.string(), os_error_text(errno)));
    }
    std::size_t written = 0;
    int failure = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR) {
        failure = errno;
    }
    if (failure != 0) {
        return make_error(fmt::format("could not write {}: {}", partial.string(), os_error_text(failure)));
    }
    std::error_code ec;
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        return make_error(fmt::format("could not move into place: {}", os_error_text(ec.value())));
    }
    return {};
}

} // namespace

std::filesystem::path support_temporary_directory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

std::string download_file_name(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const auto path = url.find('/');
        url = path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    const std::string_view name = url.substr(url.rfind('/') + 1);
    if (name == "." || name == "..") {
        return {};
    }
    return std::string(name);
}

Result<void> FeedbackFile::append(const FeedbackRecord& record) const
{
    const std::lock_guard lock(feedback_file_mutex());
    std::string text;
    if (auto kept = read_locked(path_)) {
        if (!*kept) {
            return make_error(fmt::format("Failed to open feedback file: {}", kept->error()));
        }
        text = std::move(kept->value());
    }
    // A last line without its "\n" (an edit by hand) stays a line of its own.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += saved_feedback_line(record);
    SaveStage stage = SaveStage::kCreate;
    if (auto saved = save_file_atomically(path_, text, kModeShared, &stage); !saved) {
        return make_error(stage == SaveStage::kCreate
                              ? fmt::format("Failed to open feedback file: {}", saved.error())
                              : fmt::format("Failed to write feedback to file: {}", saved.error()));
    }
    return {};
}

std::optional<Result<std::string>> FeedbackFile::read() const
{
    const std::lock_guard lock(feedback_file_mutex());
    auto kept = read_locked(path_);
    if (kept && *kept) {
        const std::string& text = kept->value();
        if (auto fault =
                find_utf8_fault(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
            return Result<std::string>(make_error(utf8_fault_text(*fault)));
        }
    }
    return kept;
}

Result<void> FeedbackFile::remove_sent(std::string_view sent) const
{
    const std::lock_guard lock(feedback_file_mutex());
    auto kept = read_locked(path_);
    if (!kept) {
        return {};
    }
    if (!*kept) {
        return make_error(kept->error());
    }
    const std::string& now = kept->value();
    if (now.compare(0, sent.size(), sent) != 0) {
        return make_error("the file was changed while its feedback was sent");
    }
    if (now.size() == sent.size()) {
        std::error_code ec;
        if (!std::filesystem::remove(path_, ec) && ec) {
            return make_error(ec.message());
        }
        return {};
    }
    return save_file_atomically(path_, std::string_view(now).substr(sent.size()), kModeShared);
}

asio::awaitable<Result<void>> HttpSupportDesk::deliver(const FeedbackRecord& record) const
{
    if (options_.feedback_endpoint.empty()) {
        co_return make_error("no feedback endpoint configured");
    }
    HttpPost post{options_.feedback_endpoint, std::string(kFormContentType), urlencoded_form(record)};
    auto status = co_await post_on(options_.worker, std::move(post), options_.limits, options_.trust);
    if (!status) {
        co_return make_error(status.error());
    }
    if (!delivered_status(status.value())) {
        co_return make_error(fmt::format("the endpoint answered HTTP status {}", status.value()));
    }
    co_return Result<void>();
}

std::optional<FeedbackFile> HttpSupportDesk::file() const
{
    if (!options_.config_dir) {
        return std::nullopt;
    }
    return FeedbackFile(*options_.config_dir / kFeedbackFileName);
}

asio::awaitable<void> HttpSupportDesk::submit_feedback(FeedbackRecord record)
{
    auto sent = co_await deliver(record);
    if (sent) {
        co_return;
    }
    net_log().error("Failed to send feedback, saving for later: {}", sent.error());
    const auto store = file();
    if (!store) {
        net_log().error("Failed to get user config directory");
        co_return;
    }
    // Each job is a named local: GCC 12 destroys a temporary lambda of a co_await expression twice.
    std::function<Result<void>()> append = [store = *store, record = std::move(record)] {
        return store.append(record);
    };
    auto saved = co_await off_thread<Result<void>>(options_.worker, std::move(append));
    if (!saved) {
        net_log().error("{}", saved.error());
    }
}

asio::awaitable<void> HttpSupportDesk::resend_saved_feedback()
{
    const auto store = file();
    if (!store) {
        net_log().error("Failed to get user config directory");
        co_return;
    }
    std::function<std::optional<Result<std::string>>()> read_file = [store = *store] { return store.read(); };
    auto read =
        co_await off_thread<std::optional<Result<std::string>>>(options_.worker, std::move(read_file));
    if (!read) {
        co_return;
    }
    if (!*read) {
        net_log().error("Failed to read saved feedback file: {}", read->error());
        co_return;
    }
    const std::string text = std::move(read->value());
    std::vector<std::string_view> lines;
    for_each_saved_line(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    // One after the other; the first failure ends the run and keeps the whole file.
    for (const std::string_view line : lines) {
        auto record = parse_saved_feedback(line);
        if (!record) {
            net_log().error("Failed to parse saved feedback line, skipping: {}", record.error());
            continue;
        }
        auto sent = co_await deliver(record.value());
        if (!sent) {
            net_log().error("Failed to resend saved feedback, keeping file: {}", sent.error());
            co_return;
        }
    }
    std::function<Result<void>()> remove = [store = *store, text] { return store.remove_sent(text); };
    auto removed = co_await off_thread<Result<void>>(options_.worker, std::move(remove));
    if (!removed) {
        net_log().error("Failed to delete feedback file after flush: {}", removed.error());
    }
}

asio::awaitable<Result<void>> HttpSupportDesk::fetch_client() const
{
    if (options_.client_url.empty()) {
        co_return make_error("request failed: no download address configured");
    }
    const std::string name = download_file_name(options_.client_url);
    if (name.empty()) {
        co_return make_error(fmt::format("request failed: {} names no file", options_.client_url));
    }
    const std::filesystem::path dir = support_temporary_directory();
    const std::filesystem::path target = dir / name;
    const std::filesystem::path partial = dir / (name + ".partial");
    std::function<bool()> exists = [target] {
        std::error_code ec;
        (void)std::filesystem::status(target, ec);
        return !ec;
    };
    if (co_await off_thread<bool>(options_.worker, std::move(exists))) {
        co_return Result<void>();
    }
    auto got = std::make_shared<HttpGot>(
        co_await get_on(options_.worker, options_.client_url, options_.download_limits, options_.trust));
    Result<void> done;
    if (auto failed = download_error(*got)) {
        done = make_error(std::move(*failed));
    } else {
        std::function<Result<void>()> write = [partial, target, got] {
            return write_into_place(partial, target, got->body);
        };
        done = co_await off_thread<Result<void>>(options_.worker, std::move(write));
    }
    if (!done) {
        std::function<bool()> remove = [partial] {
            std::error_code ec;
            return std::filesystem::remove(partial, ec);
        };
        (void)co_await off_thread<bool>(options_.worker, std::move(remove));
    }
    co_return done;
}

asio::awaitable<void> HttpSupportDesk::download_support_client()
{
    auto fetched = co_await fetch_client();
    if (!fetched) {
        net_log().error("Screen-share client download failed ({}); opening the download page instead",
                        fetched.error());
    }
    open_support_download_page();
}

void HttpSupportDesk::open_support_download_page() const
{
    if (options_.page_url.empty()) {
        net_log().error("Failed to open support request URL: no support page configured");
        return;
    }
    UrlOpenDone done = [](const Result<void>& result) {
        if (!result) {
            net_log().error("Failed to open support request URL: {}", result.error());
        }
    };
    if (options_.open_page) {
        options_.open_page(options_.page_url, std::move(done));
    } else {
        desktop_url_opener().open(options_.page_url, std::move(done));
    }
}

} // namespace qm::support
