// OLA's olad as a real sACN peer in the peer namespace of tests/support/netns-run's veth mode: run as
// nobody (olad refuses root), with only its E1.31 plugin on, bound to the peer's address.
#pragma once

#include "support/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// What netns-run's veth mode (QM_NETNS_VETH=1) hands a test: the two ends' addresses and the peer's
// namespace.
struct VethNamespace
{
    std::string peer_ip;
    std::string our_ip;
    std::string peer_ns; // for nsenter --net=
};

// None outside netns-run's veth mode.
std::optional<VethNamespace> veth_namespace();

// Whether olad can run here (package ola installed).
bool ola_installed();

class OlaPeer
{
  public:
    // Writes olad's configuration into `dir` (made writable for nobody), starts olad in the peer's
    // namespace and waits (bounded) until ola_dev_info lists its E1.31 device. None with `error` set
    // when it does not come up.
    static std::optional<OlaPeer> start(const VethNamespace& ns, const std::filesystem::path& dir,
                                        std::string& error);

    // The OLA client `argv` as nobody inside the peer's namespace, for ChildProcess::start; it never
    // starts an olad of its own.
    std::vector<std::string> command(std::vector<std::string> argv) const;
    // Runs an OLA client to its end: none on success, else what went wrong with its output.
    std::optional<std::string> run(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The E1.31 device's number in ola_dev_info's list (for ola_patch -d).
    int e131_device() const { return device_; }
    // What olad has written so far.
    std::string output() const;
    const std::filesystem::path& dir() const { return dir_; }

  private:
    // `argv` as nobody inside the peer's namespace.
    std::vector<std::string> as_peer(std::vector<std::string> argv) const;
    OlaPeer(VethNamespace ns, std::filesystem::path dir) : ns_(std::move(ns)), dir_(std::move(dir)) {}

    VethNamespace ns_;
    std::filesystem::path dir_;
    std::optional<ChildProcess> olad_;
    int device_ = 0;
};

// One ola_streaming_client that sends a universe's slots for each line written to it. A client started
// per value (-d) quits at once, and olad then at times sends nothing for that value; one lasting
// connection carries every value here.
class OlaStreamingClient
{
  public:
    // The client reads its lines from a FIFO in the peer's folder. None with `error` set when it does
    // not start.
    static std::optional<OlaStreamingClient> start(const OlaPeer& peer, std::uint16_t universe,
                                                   std::string& error);
    OlaStreamingClient(OlaStreamingClient&& other) noexcept;
    OlaStreamingClient& operator=(OlaStreamingClient&& other) noexcept;
    OlaStreamingClient(const OlaStreamingClient&) = delete;
    OlaStreamingClient& operator=(const OlaStreamingClient&) = delete;
    // Closes the FIFO, which ends the client; the process is ended by its id if it has not.
    ~OlaStreamingClient();

    // Sets the universe's first slots to `values` ("0,0,2"): olad sends only these slots. Whether the
    // line was written.
    bool send(const std::string& values);

  private:
    OlaStreamingClient(int fd, ChildProcess process) : fd_(fd), process_(std::move(process)) {}
    int fd_ = -1;
    std::optional<ChildProcess> process_;
};

} // namespace qm::test
