// The update public key: strict decoding, the Ed25519 point check OpenSSL leaves out, the verifying key.
#include "updater/key.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "updater/base64.hpp"
#include "updater/text.hpp"

namespace qm::updater {

namespace {

// Turns the update key's text into a verifying key and checks signatures with it. Parsing trims
// and decodes the text, requires 32 bytes, tests the curve point, and only then hands the bytes to
// OpenSSL, so a key parsed here has passed each test. The point test is plain big-number
// arithmetic mod 2^255 - 19. Failure paths empty OpenSSL's per-thread error queue, so a later
// OpenSSL call on the same thread doesn't meet stale entries.
constexpr std::size_t kKeyBytes = 32;

struct BnFree
{
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// May hold null: the caller allocates all its numbers first and tests them together.
Bn new_bn()
{
    return Bn(BN_new());
}

Error openssl_error(std::string_view what)
{
    ERR_clear_error();
    return make_error(fmt::format("OpenSSL failed in {}", what));
}

} // namespace

// The digest argument is null because Ed25519 does its own hashing and takes the message in one
// call. A missing context or a failed call counts as a bad signature.
bool VerifyingKey::verify(std::string_view message, std::string_view signature) const
{
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Compared with 1, since OpenSSL can also report errors as negative values, which would
    // convert to true.
    bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
                EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                 signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1;
    ERR_clear_error();
    return good;
}

// RFC 8032's decoding of a point (its section 5.1.3), to the point where x exists.
Result<void> check_ed25519_point(std::string_view bytes)
{
    if (bytes.size() != kKeyBytes) {
        return make_error(fmt::format("{} bytes, not 32", bytes.size()));
    }
    unsigned char y_bytes[kKeyBytes];
    for (std::size_t i = 0; i < kKeyBytes; ++i) {
        y_bytes[i] = static_cast<unsigned char>(bytes[i]);
    }
    // The encoding is little-endian, so byte 31 is the highest: its top bit is the sign of x, the
    // other 255 bits are y. A last byte of 0x85 gives x_sign true and leaves 0x05. Left in place,
    // the bit would add 2^255 to y and fail the range test below.
    const bool x_sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7F;

    const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    // t is scratch space: it holds 121666, then 121665, then the inverse of v, and at last the
    // square root.
    Bn p = new_bn(), d = new_bn(), y = new_bn(), y2 = new_bn(), u = new_bn(), v = new_bn(), w = new_bn(),
       t = new_bn();
    if (!ctx || !p || !d || !y || !y2 || !u || !v || !w || !t) {
        return openssl_error("allocating numbers");
    }
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    if (BN_set_bit(p.get(), 255) != 1 || BN_sub_word(p.get(), 19) != 1 || BN_set_word(t.get(), 121666) != 1 ||
        BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get()) == nullptr ||
        BN_set_word(t.get(), 121665) != 1 || BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()) != 1) {
        return openssl_error("the curve constants");
    }
    if (BN_lebin2bn(y_bytes, static_cast<int>(kKeyBytes), y.get()) == nullptr) {
        return openssl_error("reading y");
    }
    // 255 bits can also hold the 19 values from p to 2^255 - 1, which would be second encodings of
    // 0 to 18; p + 1, for instance, would pass for 1.
    if (BN_cmp(y.get(), p.get()) >= 0) {
        return make_error("y is not below 2^255 - 19");
    }
    // x² = (y² - 1) / (d·y² + 1); the denominator is never 0, as d is not a square.
    if (BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_sub(u.get(), y2.get(), BN_value_one(), p.get(), ctx.get()) != 1 ||
        BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_add(v.get(), v.get(), BN_value_one(), p.get(), ctx.get()) != 1 ||
        BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) == nullptr ||
        BN_mod_mul(w.get(), u.get(), t.get(), p.get(), ctx.get()) != 1) {
        return openssl_error("the curve equation");
    }
    // Happens when y² = 1, that is for y = 1 or y = p - 1. Zero has no separate negative, so a set
    // sign bit has no meaning here.
    if (BN_is_zero(w.get())) {
        if (x_sign) {
            return make_error("x is 0 but its sign bit is set");
        }
        return {};
    }
    // Only the root's existence matters. For a nonzero x², the roots x and p - x differ in parity,
    // as p is odd, so either sign bit is satisfied.
    if (BN_mod_sqrt(t.get(), w.get(), p.get(), ctx.get()) == nullptr) {
        ERR_clear_error();
        return make_error("no point on the curve has this y");
    }
    return {};
}

Result<VerifyingKey> parse_update_public_key(std::string_view text)
{
    auto decoded = decode_base64(trim_unicode_space(text));
    if (!decoded) {
        return make_error(fmt::format("the public key isn't valid base64: {}", decoded.error()));
    }
    if (decoded->size() != kKeyBytes) {
        return make_error(fmt::format("the public key is {} bytes, not 32", decoded->size()));
    }
    if (auto point = check_ed25519_point(*decoded); !point) {
        return make_error(fmt::format("the public key isn't a valid Ed25519 key: {}", point.error()));
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(decoded->data()), decoded->size());
    if (key == nullptr) {
        ERR_clear_error();
        return make_error("the public key isn't a valid Ed25519 key: OpenSSL refused it");
    }
    // The shared pointer takes ownership here; the last copy of the VerifyingKey frees the OpenSSL
    // key.
    return VerifyingKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), std::move(*decoded));
}

} // namespace qm::updater
