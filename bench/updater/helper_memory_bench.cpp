// The updater helper's private memory with its offer page shown: the real quillmarsh started as an
// interactive helper (software renderer, offscreen) beside a running quillmarsh host, fed by a small HTTP
// feed of this benchmark's own whose offer carries 200 lines of release notes. Private memory (private
// clean and dirty pages of smaps_rollup) is what the helper adds beside the host, which shares the
// executable and the libraries' pages with it; the target is under 80 MiB. Counters: private_mib,
// private_dirty_mib (each once the helper's memory holds still on the offer page).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/process_stats.hpp"
#include "support/quillmarsh_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kNoteLines = 200;

// The notes' tags are escaped, so the XML parser sees them as the description's text, not as
// elements; once read, they are HTML paragraphs again.
std::string offer_feed()
{
    std::string notes;
    for (int i = 0; i < kNoteLines; ++i) {
        notes += fmt::format(
            "&lt;p&gt;Line {}: fixed a fault in the deck view, and made the list faster&lt;/p&gt;", i);
    }
    // Version 9.0 is above the 4.0.10 the helper is told it runs, which makes this item an offer.
    // The measurement ends on the offer page, so the enclosure's address needs no server behind
    // it.
    return fmt::format("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                       "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                       "<title>Q</title><item><title>Version 9.0</title><description>{}</description>"
                       "<enclosure url=\"http://127.0.0.1:1/q.AppImage\" sparkle:version=\"9.0\" "
                       "length=\"1000\" sparkle:edSignature=\"AAAA\"/></item></channel></rss>\n",
                       notes);
}

// Answers every request on a loopback port with the feed; counts the answers.
class FeedServer
{
  public:
    // The thread starts last, once the reply's body, the socket and the port are set. If a socket
    // call fails, no thread starts and the port stays 0, which the caller must check.
    FeedServer() : body_(offer_feed())
    {
        // Close-on-exec, here and on the accepted sockets, keeps them out of the helper processes
        // started while the server runs.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address's port is 0, so the kernel picks a free one; getsockname then reads back
        // which.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FeedServer()
    {
        // The order matters: the thread polls and accepts on fd_, so it must have ended before the
        // socket is closed. An idle thread sees the flag within its poll of 100 ms.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int port() const { return port_; }
    int answered() const { return answered_.load(); }

  private:
    // Serves one client at a time on the server's own thread, with a reply formatted once.
    void serve()
    {
        const std::string reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"
                                              "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                              body_.size(), body_);
        while (!stop_) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0) {
                continue;
            }
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            // The request head, then the whole reply.
            std::string request;
            char buffer[4096];
            // Ends at the blank line after the head, after 2 s of silence, when the client closes,
            // or after 64 reads (256 KiB at most). The reply is sent in all of these cases.
            for (int reads = 0; reads < 64 && request.find("\r\n\r\n") == std::string::npos; ++reads) {
                pollfd in{client, POLLIN, 0};
                if (::poll(&in, 1, 2000) <= 0) {
                    break;
                }
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string_view left = reply;
            while (!left.empty()) {
                // send may take only part of the reply, so the rest goes round again. MSG_NOSIGNAL
                // turns a client that has gone into an error here instead of a SIGPIPE that would
                // end the benchmark.
                const ssize_t sent = ::send(client, left.data(), left.size(), MSG_NOSIGNAL);
                if (sent <= 0) {
                    break;
                }
                left.remove_prefix(static_cast<std::size_t>(sent));
            }
            ::close(client);
            // Counted after the close, so a waiting caller sees the number rise only when the
            // sending is over, even if it broke off early.
            ++answered_;
        }
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// Holds one reading, and also the sum of the readings over all iterations.
struct Memory
{
    long private_kib = 0;
    long private_dirty_kib = 0;
};

// Once it holds still: within 256 KiB over half a second, at most `limit` later.
Memory settled_memory(pid_t pid, std::chrono::milliseconds limit)
{
    Memory last{qm::test::private_kib(pid), qm::test::private_dirty_kib(pid)};
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(500ms);
        const Memory now{qm::test::private_kib(pid), qm::test::private_dirty_kib(pid)};
        // Only the private total decides: 61,000 KiB then 61,200 is still, 61,000 then 61,300 is
        // not. If it never settles, the last reading is returned with nothing to mark it.
        const bool still = std::abs(now.private_kib - last.private_kib) < 256;
        last = now;
        if (still) {
            break;
        }
    }
    return last;
}

std::vector<std::string> display_env()
{
    std::vector<std::string> env;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "XAUTHORITY"}) {
        // A variable that isn't set is left out, not passed on empty.
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

void helper_private_memory_offer_page(benchmark::State& state)
{
    const fs::path program = qm::test::quillmarsh_program();
    if (!fs::exists(program)) {
        state.SkipWithError("quillmarsh isn't built");
        return;
    }
    // The host: a quillmarsh of its own, no feed, no sound, no MIDI.
    const qm::test::TempDir host_dir("qm-bench-host");
    const fs::path config = host_dir.path() / "QuillmarshViewerPro";
    fs::create_directories(config);
    // Starts from the full default settings and changes only what would reach the network, sound
    // or MIDI.
    auto settings = nlohmann::json::parse(qm::serialize_settings(qm::default_settings()));
    settings["ip"] = "127.0.0.1";
    settings["multicast_mode"] = 0;
    settings["audio_output_enabled"] = false;
    settings["midi_enabled"] = false;
    qm::test::write_text(config / "settings.json", settings.dump(2));
    // ALSA's default device becomes the null one, so the host needs no sound card.
    qm::test::write_text(host_dir.path() / "asound.conf", "pcm.!default { type null }\n");
    auto host_env = display_env();
    host_env.push_back("ALSA_CONFIG_PATH=" + (host_dir.path() / "asound.conf").string());
    // The host stays up through all the iterations: pages that only the helper maps would count as
    // its private memory.
    auto host = qm::test::start_quillmarsh(program, host_dir.path(), host_env);
    if (!host || !qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 60s)) {
        state.SkipWithError("the host did not come up within 60 s");
        return;
    }
    FeedServer feed;
    if (feed.port() == 0) {
        state.SkipWithError("no loopback port for the feed");
        return;
    }

    Memory total;
    for (auto _ : state) {
        // A new directory for each helper, so that none finds files left by the one before.
        const qm::test::TempDir helper_dir("qm-bench-helper");
        auto env = display_env();
        env.insert(env.end(),
                   {"ORVELCAST_HELPER=interactive",
                    fmt::format("ORVELCAST_APPCAST_URL=http://127.0.0.1:{}/appcast.xml", feed.port()),
                    "ORVELCAST_APP_NAME=Quillmarsh Viewer Pro", "ORVELCAST_APP_VERSION=4.0.10",
                    "ORVELCAST_HOST_PID=" + std::to_string(host->pid()), "ORVELCAST_CAN_RELAUNCH=1"});
        // The count runs on over the iterations, so it is taken before the start and any rise
        // belongs to this helper.
        const int served = feed.answered();
        const auto started = Clock::now();
        auto helper = qm::test::start_quillmarsh(program, helper_dir.path(), env);
        if (!helper) {
            state.SkipWithError("cannot start the helper");
            return;
        }
        while (feed.answered() == served && Clock::now() - started < 20s) {
            std::this_thread::sleep_for(10ms);
        }
        // An answered request stands for the offer page being on its way; the page's own building
        // is covered by the wait for settled memory.
        if (feed.answered() == served || helper->wait_exit(0ms)) {
            state.SkipWithError("the helper did not reach its offer page");
            return;
        }
        const Memory memory = settled_memory(helper->pid(), 10s);
        // From the start to settled memory, including at least one half-second wait; stopping the
        // helper isn't in it.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        total.private_kib += memory.private_kib;
        total.private_dirty_kib += memory.private_dirty_kib;
        // Stopped before the next one starts, so that two helpers never share pages and lower each
        // other's figure.
        helper->stop(5s);
    }
    const double n = static_cast<double>(state.iterations());
    // The mean in MiB: three readings of 61,440 KiB sum to 184,320 and give 60.
    state.counters["private_mib"] = static_cast<double>(total.private_kib) / 1024.0 / n;
    state.counters["private_dirty_mib"] = static_cast<double>(total.private_dirty_kib) / 1024.0 / n;
    host->stop(20s);
}

BENCHMARK(helper_private_memory_offer_page)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
