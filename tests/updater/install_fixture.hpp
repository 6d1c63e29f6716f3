// What the signed download's tests share: the test HTTPS server with the build's test PKI, downloads
// signed by the openssl CLI with the test's signing key, archives made with GNU tar and gzip, a folder
// holding the program to replace, and one run of the install thread with its posts recorded.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "updater/install.hpp"
#include "updater/text.hpp"

namespace qm::updater::install_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTarget = "Quill.AppImage";
constexpr const char* kTargetBytes = "the program as it was";
// This is kTarget with a leading dot and a suffix, so the two constants have to change together.
constexpr const char* kStaged = ".Quill.AppImage.orvelcast-new";

// A file that is missing or cannot be opened gives an empty string, not an exception. requested()
// relies on this when no log has been written yet, and sign() returns an empty signature for the
// same reason if openssl left no output.
inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes)
{
    // EVP_EncodeBlock writes four characters for every started group of three bytes, then a NUL,
    // and the buffer needs room for both. A 64-byte Ed25519 signature gives 4 * 22 + 1 = 89 bytes
    // here; the call returns 88, and the resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An ELF header's magic and then bytes of its own, `size` in all.
inline std::string elf(const std::string& tag, std::size_t size = 5000)
{
    // The literal is split because a hex escape takes every hex digit that follows it: written as
    // one string, the E of ELF would become part of the escape.
    std::string bytes = "\x7f"
                        "ELF" +
                        tag;
    // The filler depends on the tag's length as well as the position, so tags of different lengths
    // give different filler. A one-letter tag starts it with 1, 132, 12. If the magic and tag
    // already reach `size`, nothing is added and nothing is cut off.
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes.push_back(static_cast<char>((i * 131 + tag.size()) % 251));
    }
    return bytes;
}

// A sorted set makes the comparison independent of directory order. Names starting with a dot are
// included, so a leftover staged file shows up.
inline std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each now() moves the clock on by `step`; at() reads it without moving it.
class SteppingClock final : public MonotonicClock
{
  public:
    explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
    std::chrono::steady_clock::time_point now() const override
    {
        // The sum after the step is returned, so with a step of 100 ms the first reading is
        // 1,000,100 ms. A step of zero holds the clock still. The counter is mutable because now()
        // is const, and atomic so that readings from several threads do not race.
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_ += step_.count()));
    }
    std::chrono::milliseconds at() const { return std::chrono::milliseconds(ms_.load()); }

  private:
    std::chrono::milliseconds step_;
    mutable std::atomic<long long> ms_{1'000'000};
};

// Turns every call into one line of text, in call order, so a test can compare whole runs as lists
// of strings. The vectors have no lock: posts must come from one thread at a time and be read once
// the run is over.
class RecordingPosts final : public WindowPosts
{
  public:
    void post_up_to_date() override { add("up to date"); }
    void post_update_available(std::string, std::string, bool) override { add("available"); }
    void post_check_error(std::string message) override { add("check error " + message); }
    void post_progress(std::string text, float fraction) override
    {
        if (clock != nullptr) {
            // Read with at(), since now() would move the clock and change the timing being tested.
            progress_times.push_back(clock->at());
        }
        // The post is stored before the hook runs, so a hook that cancels the run still leaves
        // this post in the list. A fraction of one half ends the line with "0.5".
        add(fmt::format("progress {} {}", text, fraction));
        if (on_progress) {
            on_progress();
        }
    }
    void post_ready_to_install() override { add("ready"); }
    void post_install_error(std::string message, bool has_link) override
    {
        add(fmt::format("install error {} link={}", message, has_link));
    }
    void post_quit() override { add("quit"); }

    // The posts other than progress.
    std::vector<std::string> results() const
    {
        std::vector<std::string> out;
        for (const auto& post : posts) {
            if (!post.starts_with("progress ")) {
                out.push_back(post);
            }
        }
        return out;
    }
    std::vector<std::string> progress() const
    {
        std::vector<std::string> out;
        for (const auto& post : posts) {
            if (post.starts_with("progress ")) {
                out.push_back(post);
            }
        }
        return out;
    }

    std::vector<std::string> posts;
    std::vector<std::chrono::milliseconds> progress_times;
    // Not owned. While null, progress_times stays empty.
    const SteppingClock* clock = nullptr;
    std::function<void()> on_progress;

  private:
    void add(std::string post) { posts.push_back(std::move(post)); }
};

class Server
{
  public:
    Server(const fs::path& pki, const fs::path& root, const fs::path& log)
    {
        // The script and the server's error log go beside `root`, so its parent folder must exist
        // and be writable.
        test::write_text(root.parent_path() / "script.json", "{}");
        test::ChildProcess::Options options;
        options.errors = root.parent_path() / "server.log";
        child_ = test::ChildProcess::start(
            {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(),
             "--cert", (pki / "server.pem").string(), "--key", (pki / "server.key").string(), "--root",
             root.string(), "--script", (root.parent_path() / "script.json").string(), "--log", log.string()},
            options);
        if (child_) {
            // The child's first output line is taken as its port. If the child does not start,
            // prints nothing within ten seconds or prints something that is not a number, port_ is
            // 0, which SetUp() turns into a test failure.
            if (const auto line = child_->read_line(10s)) {
                port_ = std::atoi(line->c_str());
            }
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        // `path` follows the port directly, so it must begin with a slash.
        return fmt::format("https://127.0.0.1:{}{}", port_, path);
    }

  private:
    std::optional<test::ChildProcess> child_;
    int port_ = 0;
};

struct Outcome
{
    std::vector<std::string> results;
    std::vector<std::string> progress;
    std::string err;
    // The session's staged path as it stood when install_update returned.
    std::optional<std::string> staged;
    std::vector<std::chrono::milliseconds> progress_times;
};

// What a run changes of the defaults.
struct Tweaks
{
    std::string env_key;
    // Unset means the key that matches sign(). Any value set here is used as it is, even an empty
    // one.
    std::optional<std::string> builtin_key;
    const SteppingClock* clock = nullptr;
    // Both hooks get the run's cancel flag, so a test can cancel at a chosen point: during a
    // progress post, or once the download is staged.
    std::function<void(std::atomic<bool>&)> on_progress;
    std::function<void(std::atomic<bool>&)> on_staged;
};

struct Install : ::testing::Test
{
    static void SetUpTestSuite()
    {
        root = new test::TempDir("qm-install");
        fs::create_directories(root->path() / "files");
        server = new Server(pki(), root->path() / "files", root->path() / "requests.log");
        // A second Ed25519 key that sign() can take as key_file. Its signatures do not verify
        // against public_key().
        const auto made = test::run_to_end(
            {"openssl", "genpkey", "-algorithm", "ed25519", "-out", (root->path() / "other.pem").string()});
        other_made = made && made->exit_code == 0;
    }
    static void TearDownTestSuite()
    {
        // The server goes first because its files and logs lie inside root.
        delete server;
        delete root;
    }
    void SetUp() override
    {
        // The outcome of the suite's set-up is checked before each test; a fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(fs::exists(pki() / "signing.pem"));
        ASSERT_TRUE(other_made);
        ASSERT_GT(server->port(), 0);
    }

    static fs::path pki() { return test::binary_dir() / "tests/updater/pki"; }
    static std::string public_key()
    {
        return std::string(trim_unicode_space(read_file(pki() / "signing_public.b64")));
    }

    // The base64 signature `openssl pkeyutl -sign -rawin` makes of `bytes` with the key in `key_file`.
    static std::string sign(std::string_view bytes, const fs::path& key_file = pki() / "signing.pem")
    {
        // Each call has its own folder, so the fixed names "in" and "sig" cannot hold another
        // call's data.
        const test::TempDir dir("qm-sign");
        write_file(dir.path() / "in", bytes);
        const auto run =
            test::run_to_end({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key_file.string(), "-in",
                              (dir.path() / "in").string(), "-out", (dir.path() / "sig").string()});
        // EXPECT is used because ASSERT cannot return from a function that has a result. The test
        // is marked failed but carries on.
        EXPECT_TRUE(run && run->exit_code == 0);
        return base64(read_file(dir.path() / "sig"));
    }

    // Puts `bytes` on the server; its /files/ URL.
    std::string publish(const std::string& name, std::string_view bytes)
    {
        write_file(root->path() / "files" / name, bytes);
        return server->url("/files/" + name);
    }

    // Length and signature come from `bytes`, not from what the server holds. Publishing other
    // bytes at the same URL therefore gives an item whose signature does not match its download.
    static AppcastItem signed_item(const std::string& url, std::string_view bytes)
    {
        AppcastItem item;
        item.version = "2.0";
        item.url = url;
        item.length = bytes.size();
        item.ed_signature = sign(bytes);
        return item;
    }

    // A folder holding the program to replace.
    static fs::path program_folder(const test::TempDir& dir)
    {
        write_file(dir.path() / kTarget, kTargetBytes);
        return dir.path();
    }

    // Calls install_update on the test's own thread and returns when it does, so no waiting is
    // needed before checking the outcome.
    static Outcome run(const AppcastItem& item, const fs::path& folder, const Tweaks& tweaks = {})
    {
        auto config = std::make_shared<HelperConfig>();
        config->app_name = "Quillmarsh Viewer";
        config->app_version = "1.0";
        config->builtin_public_key = tweaks.builtin_key.value_or(public_key());
        config->env_public_key = tweaks.env_key;
        auto posts = std::make_shared<RecordingPosts>();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        posts->clock = tweaks.clock;
        if (tweaks.on_progress) {
            // Holding `tweaks` by reference is fine only because the hooks run inside this call;
            // the flag is shared by value.
            posts->on_progress = [&tweaks, cancel] { tweaks.on_progress(*cancel); };
        }
        auto session = std::make_shared<UpdateSession>();
        const MapEnvironment env;
        std::ostringstream err;
        // The values are given by position, so their order must follow the members of
        // InstallRequest.
        InstallRequest request{item,
                               (folder / kTarget).string(),
                               config,
                               posts,
                               cancel,
                               session,
                               env,
                               tweaks.clock != nullptr ? static_cast<const MonotonicClock&>(*tweaks.clock)
                                                       : steady_monotonic_clock(),
                               err};
        request.agent.ca_file = (pki() / "ca.pem").string();
        request.agent.connect_limit = 5s;
        request.agent.head_limit = 5s;
        if (tweaks.on_staged) {
            request.on_staged = [&tweaks, cancel](const std::string&) { tweaks.on_staged(*cancel); };
        }
        install_update(request);
        // The return value is built before the lock is released, so staged_path is copied while
        // the mutex is held.
        std::lock_guard lock(session->mutex);
        return {posts->results(), posts->progress(), err.str(), session->staged_path, posts->progress_times};
    }

    // Makes a .tar.gz with GNU tar and gzip from the folder `from`, members in this order.
    static std::string tar_gz(const fs::path& from, const std::vector<std::string>& members,
                              bool absolute = false)
    {
        // The archive lands beside the folder: "pack" gives "pack.tar", which gzip then replaces
        // with "pack.tar.gz". `from` must not end in a slash, or its filename would be empty.
        const fs::path out = from.parent_path() / (from.filename().string() + ".tar");
        std::vector<std::string> argv{"tar", "-cf", out.string(), "-C", from.string(), "--format=gnu"};
        if (absolute) {
            // Without -P, GNU tar strips the leading slash from member names, and no archive with
            // absolute paths could be made.
            argv.push_back("-P");
        }
        argv.insert(argv.end(), members.begin(), members.end());
        const auto packed = test::run_to_end(argv);
        EXPECT_TRUE(packed && packed->exit_code == 0);
        // -n leaves the name and time out of the gzip header; -f overwrites an archive left by an
        // earlier call for the same folder.
        const auto zipped = test::run_to_end({"gzip", "-n", "-f", out.string()});
        EXPECT_TRUE(zipped && zipped->exit_code == 0);
        return read_file(out.string() + ".gz");
    }

    // The closing quote makes the match exact, so "/files/a" is not found in a request for
    // "/files/ab". One server and log serve the whole suite, so a path fetched by an earlier test
    // can count too; tests that check for no request need a name of their own.
    bool requested(const std::string& path) const
    {
        return read_file(root->path() / "requests.log").find("\"path\": \"" + path + "\"") !=
               std::string::npos;
    }

    static inline test::TempDir* root = nullptr;
    static inline Server* server = nullptr;
    static inline bool other_made = false;
};

} // namespace qm::updater::install_test
