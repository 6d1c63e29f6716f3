// The scripted HTTPS peer of tests/support/https_test_server.py as a test drives it: its certificates,
// made once per test binary by make-https-test-pki, its start on a port of its own and the requests it
// logged.
#pragma once

#include "support/child_process.hpp"
#include "support/files.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// The folder of the run's certificates: ca.pem (trust it), server.pem/.key (127.0.0.1, signed by the CA),
// other-ca.pem and other-server.pem/.key (signed by a CA nobody trusts). Throws when openssl fails.
const std::filesystem::path& https_test_pki();

class HttpsTestPeer
{
  public:
    // Answers as `script` says (a JSON object from path to its answers, see the server's usage) with the
    // certificate `certificate` ("server" or "other-server"), keeping its files in `dir`, whose files it
    // also serves (/files/NAME). Throws when it cannot start.
    HttpsTestPeer(const std::filesystem::path& dir, const std::string& script,
                  const std::string& certificate = "server");
    std::string url(const std::string& path) const;
    // Every request so far: {"method", "path", "headers", "body"}.
    std::vector<nlohmann::json> requests() const;

  private:
    std::filesystem::path log_;
    std::optional<ChildProcess> process_;
    int port_ = 0;
};

} // namespace qm::test
