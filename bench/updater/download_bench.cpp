// A 200 MB signed program downloaded from the test HTTPS server on loopback and verified, the whole run of
// the install thread up to the staged file: the throughput, and the process's peak resident memory, which
// must stay under 1.1 times the download's size (one buffer of the download's size, no copy of it).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "updater/install.hpp"
#include "updater/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qm;
using namespace qm::updater;

constexpr std::size_t kSize = 200'000'000;

// Keeps just the two outcomes the loop below reads once install_update has returned: ready, or the
// text of the last error.
class NoPosts final : public WindowPosts
{
  public:
    void post_up_to_date() override {}
    void post_update_available(std::string, std::string, bool) override {}
    void post_check_error(std::string) override {}
    void post_progress(std::string, float) override {}
    void post_ready_to_install() override { ready = true; }
    void post_install_error(std::string message, bool) override { error = message; }
    void post_quit() override {}

    bool ready = false;
    std::string error;
};

// A file that can't be opened gives an empty string, not an error.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Linux gives ru_maxrss in KiB, hence the 1024. It is a high-water mark of the whole process and
// never falls, so anything large held during the set-up would count too.
long peak_rss_bytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

void BM_SignedDownload200MB(benchmark::State& state)
{
    const test::TempDir dir("qm-download-bench");
    const fs::path pki = dir.path() / "pki";
    // Not checked until the signing has run as well; the one test below covers both.
    const auto made = test::run_to_end(
        {(test::source_dir() / "tests/support/make-update-test-pki").string(), pki.string()}, 60s);
    fs::create_directories(dir.path() / "files");
    const fs::path program = dir.path() / "files" / "program";
    {
        // Written in pieces, so that this process never holds the program itself.
        std::ofstream out(program, std::ios::binary);
        std::string piece(1 << 20, '\0');
        // The literal is split because a hex escape takes every hex digit after it: "\x7fELF"
        // would read the E as part of the number.
        piece.replace(0, 4,
                      "\x7f"
                      "ELF");
        for (std::size_t at = 0; at < kSize; at += piece.size()) {
            // The piece's index, so that neighbouring pieces differ.
            piece[100] = static_cast<char>(at >> 20);
            // kSize isn't a whole number of MiB: after 190 full pieces, 770,560 bytes are left for
            // the last one.
            out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), kSize - at)));
            // Only the file's first piece may begin with the ELF magic.
            piece[0] = 'x';
        }
    }
    // Signed in a child process, whose memory RUSAGE_SELF leaves out of the peak.
    const auto signed_run =
        test::run_to_end({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (pki / "signing.pem").string(),
                          "-in", program.string(), "-out", (dir.path() / "sig").string()},
                         120s);
    if (!made || made->exit_code != 0 || !signed_run || signed_run->exit_code != 0) {
        state.SkipWithError("couldn't make the PKI or sign the program");
        return;
    }
    const std::string signature = read_all(dir.path() / "sig");
    // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL, hence the
    // 1. A signature of 64 bytes needs 4 * 22 + 1 = 89; the resize to the returned length, 88,
    // drops the NUL.
    std::string signature_text(4 * ((signature.size() + 2) / 3) + 1, '\0');
    signature_text.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(signature_text.data()),
        reinterpret_cast<const unsigned char*>(signature.data()), static_cast<int>(signature.size()))));

    test::ChildProcess::Options options;
    options.errors = dir.path() / "server.log";
    auto server = test::ChildProcess::start(
        {"/usr/bin/python3", (test::source_dir() / "tests/support/https_test_server.py").string(), "--cert",
         (pki / "server.pem").string(), "--key", (pki / "server.key").string(), "--root",
         (dir.path() / "files").string()},
        options);
    // The server's first line of output is its port, so reading it also waits for the server to
    // start.
    const auto port = server ? server->read_line(10s) : std::nullopt;
    if (!port) {
        state.SkipWithError("the test server didn't start");
        return;
    }

    auto config = std::make_shared<HelperConfig>();
    config->app_name = "Quillmarsh Viewer";
    config->app_version = "1.0";
    config->builtin_public_key = std::string(trim_unicode_space(read_all(pki / "signing_public.b64")));
    AppcastItem item;
    item.version = "2.0";
    item.url = fmt::format("https://127.0.0.1:{}/files/program", *port);
    item.length = kSize;
    item.ed_signature = signature_text;
    fs::create_directories(dir.path() / "target");
    const std::string target = (dir.path() / "target" / "Quill.AppImage").string();
    const MapEnvironment env;
    std::ostringstream err;

    for (auto _ : state) {
        // New posts, flag and session for each run, so that a ready or an error from one run can't
        // be taken for the next one's.
        auto posts = std::make_shared<NoPosts>();
        InstallRequest request{item,
                               target,
                               config,
                               posts,
                               std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<UpdateSession>(),
                               env,
                               steady_monotonic_clock(),
                               err};
        // The server's certificate comes from the PKI made above, so the download is given that
        // PKI's CA.
        request.agent.ca_file = (pki / "ca.pem").string();
        install_update(request);
        if (!posts->ready) {
            state.SkipWithError(posts->error.c_str());
            return;
        }
        // The staged file is removed off the clock, so that the next run doesn't find it.
        state.PauseTiming();
        fs::remove(staged_update_path(target));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    // Read after the loop, so the peak covers the set-up and all the runs. The limit is
    // 220,000,000 bytes; a second copy of the download would bring the ratio to about 2.
    const double ratio = static_cast<double>(peak_rss_bytes()) / static_cast<double>(kSize);
    state.counters["peak_rss_per_byte"] = ratio;
    if (ratio >= 1.1) {
        state.SkipWithError(fmt::format("peak resident memory is {:.2f} times the download", ratio).c_str());
    }
}
BENCHMARK(BM_SignedDownload200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
