// PEM text: the blocks of a certificate chain or a private key read out of a file's text, and one
// block written. Pure: no files, no TLS library state.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::web {

using Der = std::vector<std::uint8_t>;

// The errors of a text that holds no block of the kind asked for.
inline constexpr std::string_view kNoCertificatesText = "no certificates found in cert file";
inline constexpr std::string_view kNoPrivateKeyText = "no private key found in key file";

enum class PemKeyKind
{
    kPkcs8,    // "PRIVATE KEY"
    kPkcs1Rsa, // "RSA PRIVATE KEY"
    kSec1Ec    // "EC PRIVATE KEY"
};

struct PemKey
{
    PemKeyKind kind = PemKeyKind::kPkcs8;
    Der der;
    bool operator==(const PemKey&) const = default;
};

// The DER of every "CERTIFICATE" block, in the order of the text; blocks of other labels and text
// between blocks are skipped. Errors: kNoCertificatesText when there is none, else the
// reason a block is malformed (an END line missing or of another label, a character outside base64, bad
// padding, an empty body, header lines). Thread-safe: yes.
Result<std::vector<Der>> pem_certificate_chain(std::string_view text);

// The first "PRIVATE KEY", "RSA PRIVATE KEY" or "EC PRIVATE KEY" block with its kind; blocks before it
// must be well formed, nothing after it is looked at. Errors: kNoPrivateKeyText, or the reason a block
// is malformed. Thread-safe: yes.
Result<PemKey> pem_private_key(std::string_view text);

// "-----BEGIN <label>-----", the base64 of `der` in lines of 64 characters, "-----END <label>-----",
// each line ended by a line feed. Thread-safe: yes.
std::string pem_block(std::string_view label, const Der& der);

} // namespace qm::web
