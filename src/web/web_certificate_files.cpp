// The self-signed pair: an ECDSA P-256 key and its certificate made with OpenSSL, saved as PEM files.
#include "web/web_certificate_files.hpp"

#include "logging/log.hpp"
#include "state/atomic_file.hpp"
#include "web/openssl_errors.hpp"
#include "web/pem.hpp"

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace qm::web {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCertificateFile = "webserver-cert.pem";
constexpr std::string_view kKeyFile = "webserver-key.pem";
constexpr std::string_view kCommonName = "Quillmarsh Viewer web server";
// In this order; a text that reads as an IPv4 or IPv6 address becomes an IP entry, any other a DNS name.
constexpr std::array<std::string_view, 4> kNames = {"localhost", "127.0.0.1", "::1", "quillmarsh.local"};
constexpr const char* kNotBefore = "19750101000000Z";
constexpr const char* kNotAfter = "40960101000000Z";
constexpr std::size_t kSerialBytes = 16;

// Turns an OpenSSL free function into a stateless deleter, so each pointer type below stays the
// size of a raw pointer and every early return releases what was made so far.
template <auto Free> struct Freeing
{
    template <class T> void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freeing<X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Freeing<BN_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Freeing<GENERAL_NAMES_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freeing<PKCS8_PRIV_KEY_INFO_free>>;

struct PemPair
{
    std::string certificate;
    std::string key;
};

Error generator_error(std::string_view step)
{
    return make_error("OpenSSL: " + take_openssl_errors(fmt::format("{} failed", step)));
}

// Clears the DER of the private key once its PEM is made.
struct CleansedDer
{
    Der der;
    ~CleansedDer()
    {
        // OPENSSL_cleanse rather than memset, which may be optimised away when the buffer is freed
        // right after.
        if (!der.empty()) {
            OPENSSL_cleanse(der.data(), der.size());
        }
    }
};

// Runs an i2d-style encoder twice: with a null output it returns only the length, then it writes
// into a buffer of that size. A length of zero or less, or a second length unlike the first, is an
// error.
template <class T, class Encode> Result<Der> to_der(const T* object, Encode encode, std::string_view step)
{
    const int length = encode(object, nullptr);
    if (length <= 0) {
        return generator_error(step);
    }
    Der der(static_cast<std::size_t>(length));
    // The encoder moves this pointer past what it wrote: after 138 bytes it stands at der.data() +
    // 138. Hence a separate variable and not the buffer's own start.
    unsigned char* out = der.data();
    if (encode(object, &out) != length) {
        return generator_error(step);
    }
    return der;
}

// Builds the subject alternative names from kNames. Each entry belongs to this function until it
// is pushed; from then on the list frees it.
Result<void> add_names(X509* certificate)
{
    NamesPtr names(sk_GENERAL_NAME_new_null());
    if (!names) {
        return generator_error("sk_GENERAL_NAME_new_null");
    }
    for (const std::string_view text : kNames) {
        const std::string name(text);
        GENERAL_NAME* entry = GENERAL_NAME_new();
        if (entry == nullptr) {
            return generator_error("GENERAL_NAME_new");
        }
        if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str())) {
            GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
        } else {
            ERR_clear_error(); // the address parser's complaint about a DNS name
            ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
            if (dns == nullptr || ASN1_STRING_set(dns, name.data(), static_cast<int>(name.size())) != 1) {
                ASN1_IA5STRING_free(dns);
                GENERAL_NAME_free(entry);
                return generator_error("ASN1_STRING_set");
            }
            GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
        }
        // Push returns the new number of elements, so zero or less is failure, and the entry is
        // then still ours to free.
        if (sk_GENERAL_NAME_push(names.get(), entry) <= 0) {
            GENERAL_NAME_free(entry);
            return generator_error("sk_GENERAL_NAME_push");
        }
    }
    // The add1 call encodes the names into the certificate and leaves the list with us. The 0
    // marks the extension as not critical.
    if (X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1) {
        return generator_error("X509_add1_ext_i2d");
    }
    return {};
}

// A random positive serial of 16 bytes, its top bit clear so that its DER needs no sign byte.
Result<void> set_random_serial(X509* certificate)
{
    std::array<unsigned char, kSerialBytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return generator_error("RAND_bytes");
    }
    // The mask keeps the number positive and the set low bit keeps the first byte from being zero,
    // so the serial never shrinks below 16 bytes: 0xff becomes 0x7f, and 0x80 or 0x00 becomes
    // 0x01.
    bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7f) | 0x01);
    BignumPtr serial(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    // Writes into the serial number the certificate already owns, so nothing has to be set or
    // freed afterwards.
    if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) == nullptr) {
        return generator_error("BN_to_ASN1_INTEGER");
    }
    return {};
}

// Makes the key, fills in the certificate, signs it and turns both into PEM text, all in memory.
// The first step that fails ends the run with its error.
Result<PemPair> generate_pair()
{
    // OpenSSL queues errors per thread; leftovers from earlier work would otherwise mix with the
    // errors of this run.
    ERR_clear_error();
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        return generator_error("EVP_EC_gen");
    }
    X509Ptr certificate(X509_new());
    if (!certificate) {
        return generator_error("X509_new");
    }
    X509* cert = certificate.get();
    // Extensions, such as the names added below, exist only in version 3 certificates.
    if (X509_set_version(cert, X509_VERSION_3) != 1) {
        return generator_error("X509_set_version");
    }
    if (auto serial = set_random_serial(cert); !serial) {
        return make_error(serial.error());
    }
    if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), kNotBefore) != 1 ||
        ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), kNotAfter) != 1) {
        return generator_error("ASN1_TIME_set_string_X509");
    }
    // This points into the certificate and is not ours to free. The common name goes in first
    // because X509_set_issuer_name copies the name as it stands; issuer and subject are then
    // equal, as a self-signed certificate needs.
    X509_NAME* subject = X509_get_subject_name(cert);
    const std::string common_name(kCommonName);
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(cert, subject) != 1) {
        return generator_error("X509_NAME_add_entry_by_txt");
    }
    if (X509_set_pubkey(cert, key.get()) != 1) {
        return generator_error("X509_set_pubkey");
    }
    if (auto names = add_names(cert); !names) {
        return make_error(names.error());
    }
    // Signing comes after every field is set, since the signature covers them all and a later
    // change would invalidate it. X509_sign returns the signature's size, so success is any
    // positive number.
    if (X509_sign(cert, key.get(), EVP_sha256()) <= 0) {
        return generator_error("X509_sign");
    }

    auto certificate_der = to_der(
        cert, [](const X509* x, unsigned char** out) { return i2d_X509(x, out); }, "i2d_X509");
    if (!certificate_der) {
        return make_error(certificate_der.error());
    }
    // PKCS#8 stores the algorithm along with the key, which is the form the "PRIVATE KEY" label
    // stands for.
    Pkcs8Ptr pkcs8(EVP_PKEY2PKCS8(key.get()));
    if (!pkcs8) {
        return generator_error("EVP_PKEY2PKCS8");
    }
    auto key_der = to_der(
        pkcs8.get(),
        [](const PKCS8_PRIV_KEY_INFO* p, unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(p, out); },
        "i2d_PKCS8_PRIV_KEY_INFO");
    if (!key_der) {
        return make_error(key_der.error());
    }
    // Taken over by the wrapper so that the DER is wiped when this function returns, after the PEM
    // has been built from it. Being const does not stop the destructor from overwriting the
    // buffer.
    const CleansedDer key_bytes{std::move(*key_der)};
    return PemPair{pem_block("CERTIFICATE", *certificate_der), pem_block("PRIVATE KEY", key_bytes.der)};
}

// Whether the path names something; one that cannot be looked up counts as missing.
bool present(const fs::path& path)
{
    // Follows symbolic links, so a link whose target is gone counts as missing.
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0;
}

// An entry where a file of the pair goes that a save would not replace (a folder, a file it refuses)
// goes to backups/ first. A path that cannot be looked up is left to the save to report.
Result<void> clear_the_way(const fs::path& path, const fs::path& backups)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && check_replaceable(path))) {
        return {};
    }
    auto moved = move_to_backups(path, backups, std::chrono::system_clock::now());
    if (!moved) {
        return make_error(
            fmt::format("cannot move {} into {}: {}", path.string(), backups.string(), moved.error()));
    }
    return {};
}

// A save keeps an existing file's mode: an older key file readable by others is made owner-only before
// the new key goes into it.
Result<void> restrict_to_owner(const fs::path& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0077) == 0) {
        return {};
    }
    // Drops the group and other bits and keeps the owner's: 0644 becomes 0600. The mask also
    // removes the file type bits that st_mode carries.
    if (::chmod(path.c_str(), st.st_mode & 0700) != 0) {
        return make_error(os_error_text(errno));
    }
    return {};
}

Result<void> write_certificate(const fs::path& path, const std::string& pem, const fs::path& backups)
{
    if (auto cleared = clear_the_way(path, backups); !cleared) {
        return cleared;
    }
    return save_file_atomically(path, pem, kModeShared);
}

Result<void> write_key(const fs::path& path, const std::string& pem, const fs::path& backups)
{
    if (auto cleared = clear_the_way(path, backups); !cleared) {
        return cleared;
    }
    // Comes after the clearing: if the old entry was moved away, there is no mode left to narrow
    // and this returns at once.
    if (auto restricted = restrict_to_owner(path); !restricted) {
        return restricted;
    }
    return save_file_atomically(path, pem, kModePrivate);
}

} // namespace

std::optional<CertificatePaths> ensure_web_certificate(const std::optional<fs::path>& config_dir)
{
    if (!config_dir) {
        return std::nullopt;
    }
    const auto log = log::logger("cert");
    std::error_code ec;
    // A folder that already exists is no error here, and the error code overload reports failures
    // without throwing.
    fs::create_directories(*config_dir, ec);
    if (ec) {
        log->error("Failed to create config dir for TLS cert: {}", os_error_text(ec.value()));
        return std::nullopt;
    }
    CertificatePaths paths{*config_dir / kCertificateFile, *config_dir / kKeyFile};
    // Existing files are taken as they are, without being opened, so a pair put there by hand is
    // kept.
    if (present(paths.certificate) && present(paths.key)) {
        return paths;
    }

    // Both PEM texts are complete before either file is touched, so a failed generation leaves the
    // folder's files as they were.
    auto pair = generate_pair();
    if (!pair) {
        log->error("Failed to generate self-signed TLS cert: {}", pair.error());
        return std::nullopt;
    }
    const fs::path backups = *config_dir / "backups";
    // A failure here returns before the key file is touched.
    if (auto written = write_certificate(paths.certificate, pair->certificate, backups); !written) {
        log->error("Failed to generate self-signed TLS cert: {}",
                   fmt::format("write cert: {}", written.error()));
        return std::nullopt;
    }
    auto key_written = write_key(paths.key, pair->key, backups);
    // Wiped before the result is looked at, so a failed key write clears the text too.
    OPENSSL_cleanse(pair->key.data(), pair->key.size());
    if (!key_written) {
        // The certificate just saved has no key beside it; left alone, it would pair with an older key
        // file at every later start and fail each one.
        fs::remove(paths.certificate, ec);
        log->error("Failed to generate self-signed TLS cert: {}",
                   fmt::format("write key: {}", key_written.error()));
        return std::nullopt;
    }
    log->info("Generated self-signed TLS cert for web server at {}", paths.certificate.string());
    return paths;
}

std::optional<CertificatePaths>
WebCertificateFiles::ensure_web_certificate(const std::optional<std::filesystem::path>& config_dir)
{
    // The qualified name selects the free function; without it the call would find this member and
    // recurse without end.
    return web::ensure_web_certificate(config_dir);
}

} // namespace qm::web
