// The web server's certificate files: a fresh pair as the openssl tool reads it, a pair that is there
// left alone, either file missing replacing both, and the failures that leave no mismatched pair.
#include "web/web_certificate_files.hpp"

#include "logging/log.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "web/pem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qm::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using test::read_text;
using test::TempDir;
using test::write_text;

// What the openssl tool prints on standard output; a failed run fails the test.
std::string openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = test::run_to_end(argv, 20s);
    EXPECT_TRUE(run && run->exit_code == 0) << "openssl " << arguments.front() << " failed";
    return run ? run->output : std::string();
}

mode_t mode_of(const fs::path& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The key and the certificate hold the same public key.
void expect_matching_pair(const CertificatePaths& paths)
{
    const std::string from_key = openssl({"pkey", "-in", paths.key.string(), "-pubout"});
    const std::string from_certificate =
        openssl({"x509", "-in", paths.certificate.string(), "-pubkey", "-noout"});
    EXPECT_FALSE(from_key.empty());
    EXPECT_EQ(from_key, from_certificate);
}

struct Folder
{
    TempDir temp{"qm-web-cert"};
    fs::path config = temp.path() / "config" / "QuillmarshViewerPro";
    CertificatePaths files{config / "webserver-cert.pem", config / "webserver-key.pem"};
};

TEST(WebCertificate, FreshPairIsASelfSignedP256CertificateWithItsNamesAndAPrivatePkcs8Key)
{
    Folder folder;
    LogCapture log({log::logger("cert")});
    const auto paths = ensure_web_certificate(folder.config);
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(*paths, folder.files);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info Generated self-signed TLS cert for web server at " +
                                                    folder.files.certificate.string()});

    const std::string certificate = openssl({"x509", "-in", paths->certificate.string(), "-noout", "-text"});
    for (const char* part :
         {"Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "ASN1 OID: prime256v1",
          "Issuer: CN = Quillmarsh Viewer web server", "Subject: CN = Quillmarsh Viewer web server",
          "Not Before: Jan  1 00:00:00 1975 GMT", "Not After : Jan  1 00:00:00 4096 GMT",
          "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, DNS:quillmarsh.local"}) {
        EXPECT_TRUE(contains(certificate, part)) << part << "\n" << certificate;
    }
    for (const char* absent : {"Key Usage", "Basic Constraints", "CA:"}) {
        EXPECT_FALSE(contains(certificate, absent)) << absent;
    }
    EXPECT_TRUE(contains(openssl({"verify", "-check_ss_sig", "-CAfile", paths->certificate.string(),
                                  paths->certificate.string()}),
                         ": OK"));

    const std::string key_text = read_text(paths->key);
    EXPECT_TRUE(key_text.starts_with("-----BEGIN PRIVATE KEY-----\n")) << "PKCS#8";
    EXPECT_TRUE(
        contains(openssl({"pkey", "-in", paths->key.string(), "-noout", "-text"}), "ASN1 OID: prime256v1"));
    expect_matching_pair(*paths);
    EXPECT_EQ(mode_of(paths->key), 0600);

    // Both files are exactly our PEM blocks: one each, 64 columns, line feeds.
    const std::string certificate_text = read_text(paths->certificate);
    const auto chain = pem_certificate_chain(certificate_text);
    ASSERT_TRUE(chain.has_value()) << chain.error();
    ASSERT_EQ(chain->size(), 1U);
    EXPECT_EQ(certificate_text, pem_block("CERTIFICATE", chain->front()));
    const auto key = pem_private_key(key_text);
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key_text, pem_block("PRIVATE KEY", key->der));

    // Another folder gets another key and another random, positive serial.
    Folder other;
    ASSERT_TRUE(ensure_web_certificate(other.config).has_value());
    const auto serial_of = [](const fs::path& path) {
        return openssl({"x509", "-in", path.string(), "-noout", "-serial"});
    };
    const std::string serial = serial_of(paths->certificate);
    EXPECT_TRUE(serial.starts_with("serial=")) << serial;
    EXPECT_NE(serial, "serial=00\n");
    EXPECT_NE(serial, serial_of(other.files.certificate));
    EXPECT_NE(read_text(other.files.key), key_text);
}

TEST(WebCertificate, PairThatIsThereIsReturnedWithoutALineAndUnread)
{
    Folder folder;
    ASSERT_TRUE(ensure_web_certificate(folder.config).has_value());
    const std::string certificate = read_text(folder.files.certificate);
    const std::string key = read_text(folder.files.key);

    LogCapture log({log::logger("cert")});
    EXPECT_EQ(ensure_web_certificate(folder.config), folder.files);
    EXPECT_EQ(read_text(folder.files.certificate), certificate);
    EXPECT_EQ(read_text(folder.files.key), key);

    // Neither file is read here: an empty key is the web server's to report.
    write_text(folder.files.key, "");
    EXPECT_EQ(ensure_web_certificate(folder.config), folder.files);
    EXPECT_EQ(read_text(folder.files.key), "");
    EXPECT_TRUE(log.lines().empty());
}

struct ReplaceCase
{
    const char* name;
    std::function<void(const CertificatePaths&)> damage;
    // Where the replaced entry went, or none.
    const char* backed_up = nullptr;
};

TEST(WebCertificate, EitherFileMissingReplacesBoth)
{
    const std::vector<ReplaceCase> cases = {
        {"key deleted", [](const CertificatePaths& f) { fs::remove(f.key); }},
        {"certificate deleted", [](const CertificatePaths& f) { fs::remove(f.certificate); }},
        {"key a dangling link",
         [](const CertificatePaths& f) {
             fs::remove(f.key);
             fs::create_symlink(f.key.parent_path() / "gone.pem", f.key);
         }},
        {"certificate deleted, key readable by all",
         [](const CertificatePaths& f) {
             fs::remove(f.certificate);
             ASSERT_EQ(::chmod(f.key.c_str(), 0644), 0);
         }},
        {"certificate deleted, a folder in the key's place",
         [](const CertificatePaths& f) {
             fs::remove(f.certificate);
             fs::remove(f.key);
             fs::create_directories(f.key / "inside");
         },
         "webserver-key-"},
        {"key deleted, a folder in the certificate's place",
         [](const CertificatePaths& f) {
             fs::remove(f.key);
             fs::remove(f.certificate);
             fs::create_directories(f.certificate);
         },
         "webserver-cert-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        ASSERT_TRUE(ensure_web_certificate(folder.config).has_value());
        const std::string old_certificate = read_text(folder.files.certificate);
        const std::string old_key = read_text(folder.files.key);
        c.damage(folder.files);

        LogCapture log({log::logger("cert")});
        EXPECT_EQ(ensure_web_certificate(folder.config), folder.files);
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"info Generated self-signed TLS cert for web server at " +
                                           folder.files.certificate.string()});
        EXPECT_NE(read_text(folder.files.certificate), old_certificate);
        EXPECT_NE(read_text(folder.files.key), old_key);
        EXPECT_EQ(mode_of(folder.files.key), 0600);
        expect_matching_pair(folder.files);

        std::vector<std::string> backups;
        if (fs::is_directory(folder.config / "backups")) {
            for (const auto& entry : fs::directory_iterator(folder.config / "backups")) {
                backups.push_back(entry.path().filename().string());
            }
        }
        if (c.backed_up == nullptr) {
            EXPECT_TRUE(backups.empty());
        } else {
            ASSERT_EQ(backups.size(), 1U);
            EXPECT_TRUE(backups[0].starts_with(c.backed_up)) << backups[0];
        }
    }
}

TEST(WebCertificate, KeyThatCannotBeSavedTakesTheNewCertificateWithIt)
{
    const std::vector<ReplaceCase> cases = {
        // Left in place, the old key would pair with the new certificate at every later start.
        {"certificate deleted, the old key read-only",
         [](const CertificatePaths& f) {
             fs::remove(f.certificate);
             ASSERT_EQ(::chmod(f.key.c_str(), 0400), 0);
         }},
        {"certificate deleted, a folder in the key's place",
         [](const CertificatePaths& f) {
             fs::remove(f.certificate);
             fs::remove(f.key);
             fs::create_directories(f.key / "inside");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        ASSERT_TRUE(ensure_web_certificate(folder.config).has_value());
        c.damage(folder.files);
        // A file where backups/ would be: what is in the key's way can be neither saved over nor moved aside.
        write_text(folder.config / "backups", "in the way");
        const std::string key_before =
            fs::is_regular_file(folder.files.key) ? read_text(folder.files.key) : "";

        LogCapture log({log::logger("cert")});
        EXPECT_EQ(ensure_web_certificate(folder.config), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1U);
        EXPECT_TRUE(log.lines()[0].starts_with("error Failed to generate self-signed TLS cert: write key: "))
            << log.lines()[0];
        EXPECT_FALSE(fs::exists(folder.files.certificate)) << "no certificate is left without its key";
        if (fs::is_regular_file(folder.files.key)) {
            EXPECT_EQ(read_text(folder.files.key), key_before);
        } else {
            EXPECT_TRUE(fs::is_directory(folder.files.key / "inside"));
        }
        EXPECT_EQ(read_text(folder.config / "backups"), "in the way");
    }
}

TEST(WebCertificate, CertificateThatCannotBeSavedLeavesTheKeyAlone)
{
    Folder folder;
    ASSERT_TRUE(ensure_web_certificate(folder.config).has_value());
    const std::string old_key = read_text(folder.files.key);
    // The certificate's name leads into a folder that is not there: missing, and not to be made.
    fs::remove(folder.files.certificate);
    fs::create_symlink(folder.temp.path() / "nowhere" / "cert.pem", folder.files.certificate);

    LogCapture log({log::logger("cert")});
    EXPECT_EQ(ensure_web_certificate(folder.config), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_TRUE(log.lines()[0].starts_with("error Failed to generate self-signed TLS cert: write cert: "))
        << log.lines()[0];
    EXPECT_TRUE(contains(log.lines()[0], "(os error ")) << log.lines()[0];
    EXPECT_EQ(read_text(folder.files.key), old_key);
}

TEST(WebCertificate, FolderThatCannotBeMadeOrIsNoneGivesNone)
{
    TempDir temp("qm-web-cert");
    // The tests may run as root, for whom every folder is writable: a file stands where a folder goes.
    write_text(temp.path() / "config", "a file");
    for (const fs::path& config : {temp.path() / "config", temp.path() / "config" / "QuillmarshViewerPro"}) {
        SCOPED_TRACE(config.string());
        LogCapture log({log::logger("cert")});
        EXPECT_EQ(ensure_web_certificate(config), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1U);
        EXPECT_TRUE(log.lines()[0].starts_with("error Failed to create config dir for TLS cert: "))
            << log.lines()[0];
        EXPECT_TRUE(contains(log.lines()[0], "(os error ")) << log.lines()[0];
    }
    EXPECT_EQ(read_text(temp.path() / "config"), "a file");

    LogCapture log({log::logger("cert")});
    WebCertificateFiles files;
    EXPECT_EQ(files.ensure_web_certificate(std::nullopt), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace qm::web
