// The update public key: 44 characters of strict base64 holding a 32-byte Ed25519 public key whose point
// decompresses, as the verifying key of the downloads. No logging: the helper process checks it too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "util/result.hpp"

namespace qm::updater {

// An Ed25519 public key that passed the point check. Copies share one OpenSSL key.
// Thread-safe: yes (verify only reads the key).
class VerifyingKey
{
  public:
    VerifyingKey(std::shared_ptr<EVP_PKEY> key, std::string raw) : key_(std::move(key)), raw_(std::move(raw))
    {
    }

    // The key's 32 bytes as the text encoded them.
    const std::string& raw() const { return raw_; }
    // Whether `signature` (64 bytes) is this key's Ed25519 signature of `message`.
    bool verify(std::string_view message, std::string_view signature) const;

  private:
    std::shared_ptr<EVP_PKEY> key_;
    std::string raw_;
};

// Whether 32 bytes encode a point on the curve: y below 2^255 - 19, (y² - 1)/(d·y² + 1) a square mod p,
// and no sign bit on x = 0. The error says which test failed. Thread-safe: yes.
Result<void> check_ed25519_point(std::string_view bytes);

// The key text without Unicode white space at its ends, decoded; or "the public key isn't valid base64:
// {}", "the public key is {} bytes, not 32", "the public key isn't a valid Ed25519 key: {}".
// Thread-safe: yes.
Result<VerifyingKey> parse_update_public_key(std::string_view text);

} // namespace qm::updater
