// The scripted HTTPS peer as a test drives it.
#include "support/https_test_peer.hpp"

#include "support/build_paths.hpp"

#include <chrono>
#include <stdexcept>

namespace qm::test {

using namespace std::chrono_literals;

namespace {

// Owns the folder the certificates are made in, so they last as long as this object. dir_ is a
// member and thus exists before the constructor body passes its path to the script.
class Pki
{
  public:
    Pki()
    {
        const auto made = run_to_end(
            {(source_dir() / "tests/support/make-https-test-pki").string(), dir_.path().string()}, 30s);
        if (!made || made->exit_code != 0) {
            throw std::runtime_error("could not make the test certificates");
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_{"qm-https-pki"};
};

} // namespace

const std::filesystem::path& https_test_pki()
{
    // Made on the first call and shared by later ones; initialization is thread-safe. If the
    // constructor throws, the next call tries again.
    static const Pki pki;
    return pki.path();
}

HttpsTestPeer::HttpsTestPeer(const std::filesystem::path& dir, const std::string& script,
                             const std::string& certificate)
    : log_(dir / "requests.jsonl")
{
    const auto script_file = dir / "script.json";
    // Written before the start, since the process is given this file's path.
    write_text(script_file, script);
    process_ = ChildProcess::start({"/usr/bin/python3",
                                    (source_dir() / "tests/support/https_test_server.py").string(), "--cert",
                                    (https_test_pki() / (certificate + ".pem")).string(), "--key",
                                    (https_test_pki() / (certificate + ".key")).string(), "--script",
                                    script_file.string(), "--log", log_.string(), "--root", dir.string()});
    if (!process_) {
        throw std::runtime_error("could not start the HTTPS peer");
    }
    // The first line printed must be the port. Waiting for it also keeps the constructor from
    // returning before the peer has reported one.
    const auto port = process_->read_line(10s);
    if (!port) {
        throw std::runtime_error("the HTTPS peer gave no port");
    }
    port_ = std::stoi(*port);
}

std::string HttpsTestPeer::url(const std::string& path) const
{
    // `path` is appended as it stands and so needs its leading slash.
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<nlohmann::json> HttpsTestPeer::requests() const
{
    std::vector<nlohmann::json> out;
    // Reads the whole log again on each call, so a line cut off this time is picked up by a later
    // call.
    const std::string text = read_text(log_);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break; // a line still being written
        }
        // Skips empty lines, on which parse would throw.
        if (end > at) {
            out.push_back(nlohmann::json::parse(text.substr(at, end - at)));
        }
        at = end + 1;
    }
    return out;
}

} // namespace qm::test
