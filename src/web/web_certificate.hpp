// The web server's certificate and key: two PEM files in the configuration folder, made when either is
// missing.
#pragma once

#include <filesystem>
#include <optional>

namespace qm::web {

struct CertificatePaths
{
    std::filesystem::path certificate; // webserver-cert.pem
    std::filesystem::path key;         // webserver-key.pem
    bool operator==(const CertificatePaths&) const = default;
};

// Called at start-up (its result dropped) and at every start of the web server, on the network thread;
// the two calls never overlap. Thread-safe: no.
class WebCertificate
{
  public:
    virtual ~WebCertificate() = default;
    // The two files' paths, made first when either is missing; none when the folder is none, cannot be
    // made or a new pair cannot be made or saved. Failures are the callee's to log.
    virtual std::optional<CertificatePaths>
    ensure_web_certificate(const std::optional<std::filesystem::path>& config_dir) = 0;
};

} // namespace qm::web
