// The web server's certificate files: a self-signed ECDSA P-256 pair made in the configuration folder
// when either file is missing.
#pragma once

#include "web/web_certificate.hpp"

#include <filesystem>
#include <optional>

namespace qm::web {

// The paths of webserver-cert.pem and webserver-key.pem directly in `config_dir` (the program's own
// folder, made with its parents when missing). When either file is missing (or cannot be looked up) a
// new pair replaces both: the certificate first, then the key, owner-only from its creation; an entry
// that cannot be replaced where a file goes (a folder, a read-only file) is moved into backups/ first.
// A key that cannot be saved takes the new certificate with it, so no mismatched pair is left. None,
// logged under "cert", when the folder cannot be made or the pair cannot be made or saved; none and no
// line when `config_dir` is none. Thread-safe: yes (for distinct folders).
std::optional<CertificatePaths>
ensure_web_certificate(const std::optional<std::filesystem::path>& config_dir);

class WebCertificateFiles final : public WebCertificate
{
  public:
    std::optional<CertificatePaths>
    ensure_web_certificate(const std::optional<std::filesystem::path>& config_dir) override;
};

} // namespace qm::web
