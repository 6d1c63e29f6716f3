// The support client's download against the scripted HTTPS peer on loopback: what lands in the temporary
// folder, what each failure logs, that a stale or planted partial file is never left behind, and that the
// download page is opened once after every attempt.
#include "net/support/support_desk.hpp"

#include "support/asio_run.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/https_test_peer.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::support {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using Peer = test::HttpsTestPeer;

// The page is never really visited, since the recorder below only notes the address. A complete
// failure entry is kFailed, then the error text, then kInstead; tests that know just the start of
// the error leave kInstead out.
const std::string kPage = "https://support.example.test/download";
const std::string kFailed = "error Screen-share client download failed (";
const std::string kInstead = "); opening the download page instead";

// Sets TMPDIR (or takes it away) for one test and puts back what was there.
class TmpdirSetting
{
  public:
    // The old value is copied into a string before `put` runs, because the pointer from getenv may
    // no longer be valid once the variable is changed.
    explicit TmpdirSetting(const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
        }
        put(value);
    }
    // An empty `old_` means the variable was not set, so it is removed again and not left as an
    // empty string.
    ~TmpdirSetting() { put(old_); }
    TmpdirSetting(const TmpdirSetting&) = delete;
    TmpdirSetting& operator=(const TmpdirSetting&) = delete;

  private:
    // The environment belongs to the whole process, so two of these objects may only be nested,
    // with the inner one ending first. setenv copies the text, so `value` need not outlive the
    // call.
    static void put(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv("TMPDIR", value->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::optional<std::string> old_;
};

// The pages asked for, in order; each open succeeds.
class RecordingOpener
{
  public:
    // The returned function holds `this`, so the recorder must outlive every desk that uses it.
    // `done` is called after the lock is released; a callback that asks for opened() would
    // otherwise block on the same mutex.
    PageOpener opener()
    {
        return [this](const std::string& url, const UrlOpenDone& done) {
            {
                const std::lock_guard lock(mutex_);
                opened_.push_back(url);
            }
            done(Result<void>());
        };
    }
    // Gives a copy made under the lock, so the caller can compare it while further opens come in.
    std::vector<std::string> opened() const
    {
        const std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

class SupportDownloadTest : public ::testing::Test
{
  protected:
    // The run's certificates live in a temporary folder of their own: made before TMPDIR points into one
    // test's folder, they outlive it.
    static void SetUpTestSuite() { (void)test::https_test_pki(); }

    // Both paths lie in the folder TMPDIR points to. The download is written under the ".partial"
    // name, and the plain name exists only for a complete file.
    fs::path target(const std::string& name) const { return tmp_.path() / name; }
    fs::path partial(const std::string& name) const { return tmp_.path() / (name + ".partial"); }

    // An empty `page_url` means that no page is configured. Without an `open_page` of its own a
    // test gets the recorder, so no real browser is started.
    std::shared_ptr<HttpSupportDesk> desk(const std::string& client_url, const std::string& page_url = kPage,
                                          PageOpener open_page = {})
    {
        SupportDeskOptions options;
        options.worker = worker_.get_executor();
        options.trust.ca_file = test::https_test_pki() / "ca.pem";
        options.client_url = client_url;
        options.page_url = page_url;
        options.open_page = open_page ? std::move(open_page) : opener_.opener();
        return std::make_shared<HttpSupportDesk>(std::move(options));
    }

    void run(asio::awaitable<void> task)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        asio::co_spawn(io_, std::move(task), [done](std::exception_ptr) { done->store(true); });
        ASSERT_TRUE(test::run_until(
            io_, [&] { return done->load(); }, 20s));
    }

    // The order matters: the folder must exist before TMPDIR is set to it, and on the way out the
    // variable is put back before the folder is deleted. The pool, declared later, has joined its
    // threads by then, so none of them sees the variable change.
    TempDir tmp_{"qm-support-tmp"};
    TmpdirSetting tmpdir_{tmp_.path().string()};
    TempDir peer_dir_{"qm-support-peer"};
    asio::io_context io_;
    asio::thread_pool worker_{2};
    RecordingOpener opener_;
    test::LogCapture log_;
};

// Bytes that a text copy would mangle: NULs, CR LF and every byte value.
std::string package_bytes(std::size_t size)
{
    std::string bytes;
    // 7 and 256 have no common factor, so every run of 256 bytes holds each value once: 0, 7, 14
    // and so on, with i = 37 wrapping round to 3.
    for (std::size_t i = 0; i < size; ++i) {
        bytes += static_cast<char>((i * 7) % 256);
    }
    // The length 6 is given because the text holds a NUL, at which a plain C string would end. The
    // result is 6 bytes longer than `size`: 3000 gives 3006.
    return bytes + std::string("\r\n\0end", 6);
}

TEST_F(SupportDownloadTest, EachAnswerEndsInTheFileOrItsErrorAndThePage)
{
    struct Case
    {
        const char* name;
        std::string path;                  // on the peer; its last segment names the file
        std::string file_name;             // the file in the temporary folder
        std::optional<std::string> served; // written to the peer's folder as `file_name`
        std::string stale_partial;         // left in the temporary folder before the run unless empty
        std::string error; // the whole text of the logged failure; ends with "..." for its start only
        bool kept;         // whether `served` ends up at the target
    };
    const std::string package = package_bytes(3000);
    // The stale file of 5000 bytes is longer than the package of 3006, so a partial file that was
    // not truncated would leave a tail of "x" behind. An empty `served` writes an empty file and
    // gives a 200 without bytes, while nullopt writes none and gives a 404. The cut body stops at
    // 1024 of 3006 bytes and must not pass for a complete file.
    const std::vector<Case> cases{
        {"200 with bytes", "/files/QuillSupport.dmg", "QuillSupport.dmg", package, "", "", true},
        {"a stale partial file is overwritten", "/files/QuillSupport.dmg", "QuillSupport.dmg", package,
         std::string(5000, 'x'), "", true},
        {"404", "/files/Missing-Kit.dmg", "Missing-Kit.dmg", std::nullopt, "",
         "server answered 404 Not Found", false},
        {"503 with its reason", "/status/503", "503", std::nullopt, "",
         "server answered 503 Service Unavailable", false},
        {"an empty 200", "/files/Empty-Kit.dmg", "Empty-Kit.dmg", "", "", "download was empty", false},
        {"a body cut after 1 KiB", "/cut/1024/QuillSupport.dmg", "QuillSupport.dmg", package, "old bytes",
         "download failed: ...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.served) {
            test::write_text(dir.path() / c.file_name, *c.served);
        }
        // An earlier case may have left its package here, and a client already in place is not
        // downloaded again, so this case would send no request.
        fs::remove(target(c.file_name));
        if (!c.stale_partial.empty()) {
            test::write_text(partial(c.file_name), c.stale_partial);
        }
        const Peer peer(dir.path(), "{}");
        // Log and recorder live as long as the test, so each case compares against the counts
        // taken before it ran.
        const auto errors_before = log_.count_starting("error ");
        const auto opened_before = opener_.opened().size();

        // The desk is a temporary, but it lives to the end of the full expression and so until
        // `run` has returned.
        run(desk(peer.url(c.path))->download_support_client());

        EXPECT_EQ(peer.requests().size(), 1U);
        EXPECT_FALSE(fs::exists(partial(c.file_name)));
        if (c.kept) {
            EXPECT_EQ(test::read_text(target(c.file_name)), *c.served);
            EXPECT_EQ(log_.count_starting("error ") - errors_before, 0U)
                << testing::PrintToString(log_.lines());
        } else {
            EXPECT_FALSE(fs::exists(target(c.file_name)));
            EXPECT_EQ(log_.count_starting("error ") - errors_before, 1U);
            // Drops the three dots and compares only the start, because the rest of that message
            // is not fixed by the test.
            if (c.error.ends_with("...")) {
                EXPECT_EQ(log_.count_starting(kFailed + c.error.substr(0, c.error.size() - 3)), 1U)
                    << testing::PrintToString(log_.lines());
            } else {
                EXPECT_EQ(log_.count(kFailed + c.error + kInstead), 1U)
                    << testing::PrintToString(log_.lines());
            }
        }
        const auto opened = opener_.opened();
        // Has to be fatal, since back() on an empty list is undefined.
        ASSERT_EQ(opened.size(), opened_before + 1);
        EXPECT_EQ(opened.back(), kPage);
    }
}

TEST_F(SupportDownloadTest, AClientAlreadyThereIsNotFetchedAgain)
{
    test::write_text(peer_dir_.path() / "QuillSupport.dmg", "new package");
    test::write_text(target("QuillSupport.dmg"), "kept package");
    // The peer offers different bytes under the same name, so a second download would show in the
    // file as well as in the requests. The page still opens, and nothing is logged.
    const Peer peer(peer_dir_.path(), "{}");
    run(desk(peer.url("/files/QuillSupport.dmg"))->download_support_client());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(test::read_text(target("QuillSupport.dmg")), "kept package");
    EXPECT_EQ(opener_.opened(), std::vector<std::string>{kPage});
    EXPECT_TRUE(log_.lines().empty()) << testing::PrintToString(log_.lines());
}

// The temporary folder may be shared with other users: a symlink planted at the partial path is not
// followed, so the file it points at keeps its bytes.
TEST_F(SupportDownloadTest, APlantedPartialSymlinkIsNotFollowed)
{
    test::write_text(peer_dir_.path() / "QuillSupport.dmg", package_bytes(2000));
    const TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    test::write_text(victim, "precious");
    // Following the link would put 2000 bytes and more over "precious". The expected outcome is a
    // write error for this attempt, with no file at the target, while the link itself is removed,
    // so it does not stand in the way next time.
    fs::create_symlink(victim, partial("QuillSupport.dmg"));
    const Peer peer(peer_dir_.path(), "{}");
    run(desk(peer.url("/files/QuillSupport.dmg"))->download_support_client());
    EXPECT_EQ(test::read_text(victim), "precious");
    EXPECT_FALSE(fs::exists(target("QuillSupport.dmg")));
    EXPECT_FALSE(fs::is_symlink(partial("QuillSupport.dmg")));
    EXPECT_EQ(log_.count_starting(kFailed + "could not write " + partial("QuillSupport.dmg").string() + ": "),
              1U)
        << testing::PrintToString(log_.lines());
    EXPECT_EQ(opener_.opened(), std::vector<std::string>{kPage});
}

TEST_F(SupportDownloadTest, RequestsThatFailBeforeAnAnswer)
{
    // Binding to port 0 finds a free port, and closing the acceptor at once makes connections to
    // it fail.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const int closed = acceptor.local_endpoint().port();
    acceptor.close();
    test::write_text(peer_dir_.path() / "QuillSupport.dmg", "package");
    const Peer untrusted(peer_dir_.path(), "{}", "other-server");
    // Each pair is an address and how its logged error must begin; where kInstead is added, the
    // message is checked to its end. The last address points at the untrusted peer but ends in a
    // slash: the error expected is about the missing file name and not the certificate, so the
    // address is checked before a connection is made.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://127.0.0.1:" + std::to_string(closed) + "/files/QuillSupport.dmg", "request failed: "},
        {untrusted.url("/files/QuillSupport.dmg"), "request failed: SSL peer certificate"},
        {"", "request failed: no download address configured" + kInstead},
        {untrusted.url("/files/"),
         "request failed: " + untrusted.url("/files/") + " names no file" + kInstead},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(url);
        const auto before = log_.count_starting(kFailed + error);
        run(desk(url)->download_support_client());
        EXPECT_EQ(log_.count_starting(kFailed + error) - before, 1U) << testing::PrintToString(log_.lines());
    }
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_FALSE(fs::exists(target("QuillSupport.dmg")));
    EXPECT_FALSE(fs::exists(partial("QuillSupport.dmg")));
    // One page for each case, so a failure before any answer also leads the user to the download
    // page.
    EXPECT_EQ(opener_.opened(), std::vector<std::string>(cases.size(), kPage));
}

TEST_F(SupportDownloadTest, ThePageOpenerAndItsFailures)
{
    // No page configured: nothing is opened.
    test::write_text(target("QuillSupport.dmg"), "kept");
    // The client is already in place, so the address on port 1 is not contacted and the missing
    // page is the only error.
    run(desk("https://127.0.0.1:1/QuillSupport.dmg", "")->download_support_client());
    EXPECT_EQ(log_.count("error Failed to open support request URL: no support page configured"), 1U);
    EXPECT_TRUE(opener_.opened().empty());

    // The desktop's opener with launchers that exit 3: its error text, logged from the opener's thread.
    UrlOpener failing({{"/bin/sh", "-c", "exit 3", "sh"}, {"/bin/true"}});
    // Holds the opener by reference, so `failing` has to stay alive until the launcher's result
    // has come back.
    const auto open_page = [&failing](const std::string& url, UrlOpenDone done) {
        failing.open(url, std::move(done));
    };
    // A plain call, not a task for `run`: it returns before the launcher has ended, which is why
    // the log entry is awaited below.
    desk("", kPage, open_page)->open_support_download_page();
    const std::string line =
        "error Failed to open support request URL: Launcher /bin/sh -c exit 3 sh " + kPage + " failed with 3";
    EXPECT_TRUE(test::eventually([&] { return log_.count(line) == 1; }, 10s))
        << testing::PrintToString(log_.lines());

    // An address that is not a web address is refused before anything starts.
    desk("", "file:///etc/passwd", open_page)->open_support_download_page();
    // Counted without waiting, because the refusal is logged before the call returns.
    EXPECT_EQ(log_.count("error Failed to open support request URL: only http and https links are opened"),
              1U);
}

TEST(SupportDownloadPlaces, TemporaryFolderAndFileName)
{
    {
        // The braces limit each setting to its own block, so TMPDIR is back to its old value
        // before the next one starts. With the variable unset, the folder is /tmp.
        const TmpdirSetting unset(std::nullopt);
        EXPECT_EQ(support_temporary_directory(), fs::path("/tmp"));
    }
    {
        // The value is taken as it stands, with its space and its final slash; the folder need not
        // exist, as only the paths are compared.
        const TmpdirSetting set("/var/tmp/x y/");
        EXPECT_EQ(support_temporary_directory(), fs::path("/var/tmp/x y/"));
    }
    // Query and fragment are cut off before the last segment is taken: "Kit.dmg?v=2#top" gives
    // "Kit.dmg", and the slash inside "?x=/Kit.dmg" does not count. An empty result means that the
    // address names no file. That includes "..", which would otherwise point at the parent of the
    // temporary folder.
    const std::vector<std::pair<std::string, std::string>> names{
        {"https://h.example/a/QuillSupport.dmg", "QuillSupport.dmg"},
        {"https://h.example/a/Kit.dmg?v=2#top", "Kit.dmg"},
        {"https://h.example:8443/Kit.dmg", "Kit.dmg"},
        {"https://h.example", ""},
        {"https://h.example/", ""},
        {"https://h.example/a/", ""},
        {"https://h.example/a/..", ""},
        {"https://h.example?x=/Kit.dmg", ""},
    };
    for (const auto& [url, name] : names) {
        EXPECT_EQ(download_file_name(url), name) << url;
    }
}

} // namespace
} // namespace qm::support
