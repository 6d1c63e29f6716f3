// The support desk: feedback delivery over HTTPS with feedback.json as its store.
#include "net/support/support_desk.hpp"

#include "logging/net_log.hpp"
#include "net/support/feedback_form.hpp"
#include "state/atomic_file.hpp"
#include "util/read_file.hpp"
#include "util/utf8.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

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

} // namespace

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

asio::awaitable<void> HttpSupportDesk::download_support_client()
{
    net_log().error("Failed to download support client: not available in this build");
    co_return;
}

} // namespace qm::support
