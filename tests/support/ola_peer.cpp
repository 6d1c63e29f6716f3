// OLA's olad as a real sACN peer in the peer namespace of netns-run's veth mode.
#include "support/ola_peer.hpp"

#include "support/eventually.hpp"
#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qm::test {

namespace {

// Every plugin olad loads besides E1.31; each is switched off so that nothing else opens sockets or
// devices and the E1.31 device is the only one.
constexpr const char* kOtherPlugins[] = {"artnet", "dummy",      "espnet",  "ftdidmx", "gpio",
                                         "karate", "kinet",      "milinst", "opendmx", "openpixelcontrol",
                                         "osc",    "pathport",   "renard",  "sandnet", "shownet",
                                         "spi",    "stageprofi", "uartdmx", "usbdmx",  "usbserial"};

void write_for_everyone(const fs::path& path, const std::string& text)
{
    write_text(path, text);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

// The number of the first "Device N: E1.31 ..." line; 0 when there is none.
int e131_device_in(const std::string& dev_info)
{
    static const std::regex line(R"(Device (\d+): E1\.31)");
    std::smatch m;
    return std::regex_search(dev_info, m, line) ? std::stoi(m[1].str()) : 0;
}

// The first `name` on this process's PATH; `name` itself when there is none.
std::string on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return name;
}

} // namespace

std::optional<VethNamespace> veth_namespace()
{
    const char* peer = std::getenv("QM_NETNS_PEER_IP");
    const char* ours = std::getenv("QM_NETNS_OUR_IP");
    const char* ns = std::getenv("QM_NETNS_PEER_NS");
    if (peer == nullptr || ours == nullptr || ns == nullptr) {
        return std::nullopt;
    }
    return VethNamespace{peer, ours, ns};
}

bool ola_installed()
{
    const auto run = run_to_end({"olad", "--version"}, 5000ms);
    return run && run->exit_code == 0;
}

std::optional<OlaPeer> OlaPeer::start(const VethNamespace& ns, const fs::path& dir, std::string& error)
{
    OlaPeer peer(ns, dir);
    // olad writes its settings back into the folder as nobody.
    fs::permissions(dir, fs::perms::all);
    for (const char* plugin : kOtherPlugins) {
        write_for_everyone(dir / (std::string("ola-") + plugin + ".conf"), "enabled = false\n");
    }
    write_for_everyone(dir / "ola-e131.conf", "enabled = true\nip = " + ns.peer_ip + "\nrevision = 0.46\n");
    peer.olad_ = ChildProcess::start(
        peer.command({"olad", "-c", dir.string(), "--no-http", "--no-register-with-dns-sd"}),
        dir / "olad.out");
    if (!peer.olad_) {
        error = "cannot start olad";
        return std::nullopt;
    }
    std::string dev_info;
    const bool up = eventually(
        [&] {
            const auto run = run_to_end(peer.command({"ola_dev_info"}), 5000ms);
            dev_info = run ? run->output : std::string();
            peer.device_ = run && run->exit_code == 0 ? e131_device_in(dev_info) : 0;
            return peer.device_ != 0;
        },
        10s, 100ms);
    if (!up) {
        error = "olad's E1.31 device did not come up within 10 s\n--- ola_dev_info ---\n" + dev_info +
                "--- olad ---\n" + peer.output();
        return std::nullopt;
    }
    return peer;
}

std::vector<std::string> OlaPeer::as_peer(std::vector<std::string> argv) const
{
    // The parent-death signal ends the peer with the test, however the test ends.
    argv.insert(argv.begin(), {"nsenter", "--net=" + ns_.peer_ns, "setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", "--pdeathsig", "KILL"});
    return argv;
}

std::vector<std::string> OlaPeer::command(std::vector<std::string> argv) const
{
    // An OLA client that finds no olad starts one ("olad --daemon", looked up on PATH), which would
    // outlive the test: the client runs by its full path with a PATH that holds no olad.
    argv.front() = on_path(argv.front());
    argv.insert(argv.begin(), {"env", "PATH=/nonexistent"});
    return as_peer(std::move(argv));
}

std::optional<std::string> OlaPeer::run(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds timeout) const
{
    const auto result = run_to_end(command(argv), timeout);
    if (!result) {
        return argv.front() + " did not run to its end";
    }
    if (result->exit_code != 0) {
        return argv.front() + " exited with " + std::to_string(result->exit_code) + ": " + result->output;
    }
    return std::nullopt;
}

std::string OlaPeer::output() const
{
    return read_text(dir_ / "olad.out");
}

std::optional<OlaStreamingClient> OlaStreamingClient::start(const OlaPeer& peer, std::uint16_t universe,
                                                            std::string& error)
{
    const fs::path fifo = peer.dir() / ("stream-" + std::to_string(universe));
    std::error_code ec;
    fs::remove(fifo, ec);
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        error = "cannot make the FIFO " + fifo.string();
        return std::nullopt;
    }
    // Open for reading and writing, so that neither this open nor the client's blocks.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the FIFO " + fifo.string();
        return std::nullopt;
    }
    ChildProcess::Options options;
    options.input = fifo;
    options.output = peer.dir() / ("stream-" + std::to_string(universe) + ".out");
    auto process =
        ChildProcess::start(peer.command({"ola_streaming_client", "-u", std::to_string(universe)}), options);
    if (!process) {
        ::close(fd);
        error = "cannot start ola_streaming_client";
        return std::nullopt;
    }
    return OlaStreamingClient(fd, std::move(*process));
}

OlaStreamingClient::OlaStreamingClient(OlaStreamingClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), process_(std::move(other.process_))
{
    other.process_.reset();
}

OlaStreamingClient& OlaStreamingClient::operator=(OlaStreamingClient&& other) noexcept
{
    std::swap(fd_, other.fd_);
    std::swap(process_, other.process_);
    return *this;
}

OlaStreamingClient::~OlaStreamingClient()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (process_ && !process_->wait_exit(2000ms)) {
        (void)process_->stop();
    }
}

bool OlaStreamingClient::send(const std::string& values)
{
    const std::string line = values + "\n";
    return fd_ >= 0 && ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

} // namespace qm::test
