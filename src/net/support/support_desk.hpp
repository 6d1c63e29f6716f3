// The support desk: feedback posted to the maker's endpoint over HTTPS, kept in feedback.json while it
// cannot be delivered and sent again later; the remote-support client fetched into the temporary folder and
// its download page opened in the browser.
#pragma once

#include "net/support/http_request.hpp"
#include "net/support/support.hpp"
#include "util/result.hpp"
#include "util/url_opener.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::support {

inline constexpr std::string_view kFeedbackFileName = "feedback.json";

// feedback.json: one saved submission a line. Every use of any such file takes one lock, so an append
// never races a resend's removal; an append rewrites the whole file through the atomic save, so a crash
// mid-write loses nothing already kept. Thread-safe: yes. Blocking: file I/O.
class FeedbackFile
{
  public:
    explicit FeedbackFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    // Adds one line. The error text is the whole log line ("Failed to open feedback file: ..." or "Failed to
    // write feedback to file: ..."); the lines kept before are unchanged then.
    Result<void> append(const FeedbackRecord& record) const;
    // The whole file as UTF-8 text; none when there is no file. An error names why it cannot be read.
    std::optional<Result<std::string>> read() const;
    // Takes out what a resend read (`sent`, the text read() gave) and keeps what was appended since; the
    // file goes when nothing is left. A file that no longer starts with `sent` is left as it is.
    Result<void> remove_sent(std::string_view sent) const;

  private:
    std::filesystem::path path_;
};

// Where the support client is kept: TMPDIR as it stands when it is set, else "/tmp".
std::filesystem::path support_temporary_directory();

// The last path segment of a download address (no query or fragment); empty when it names no file.
std::string download_file_name(std::string_view url);

// Opens a web address in the browser and reports the result through `done`, on any thread, without
// waiting for it.
using PageOpener = std::function<void(const std::string& url, UrlOpenDone done)>;

struct SupportDeskOptions
{
    // The maker's contact service (an HTTPS URL). Empty: nothing is sent and every submission is kept.
    std::string feedback_endpoint;
    // Where feedback.json lives; none: nothing can be kept.
    std::optional<std::filesystem::path> config_dir;
    // Where requests and file work run, off the network thread; null: on the calling thread.
    boost::asio::any_io_executor worker;
    HttpLimits limits;
    HttpTrust trust;
    // The remote-support client's package (its last path segment names the file) and its download page;
    // empty: none configured.
    std::string client_url;
    std::string page_url;
    DownloadLimits download_limits;
    // Null: the desktop's URL opener.
    PageOpener open_page;
};

// Thread-safe: no; its tasks run on the network thread (and may run at the same time as each other).
class HttpSupportDesk final : public SupportDesk
{
  public:
    explicit HttpSupportDesk(SupportDeskOptions options) : options_(std::move(options)) {}

    boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) override;
    boost::asio::awaitable<void> resend_saved_feedback() override;
    // Fetches the client into the temporary folder unless it is there already, then opens the download
    // page whatever came of it. A failure is logged, the partial file removed.
    boost::asio::awaitable<void> download_support_client() override;
    // Opens the download page; a failure is logged. Does not wait for the browser.
    void open_support_download_page() const;

  private:
    boost::asio::awaitable<Result<void>> fetch_client() const;
    boost::asio::awaitable<Result<void>> deliver(const FeedbackRecord& record) const;
    std::optional<FeedbackFile> file() const;

    SupportDeskOptions options_;
};

} // namespace qm::support
