// The whole program with its web server on 8443, in a private network namespace: every route fetched with
// curl over TLS trusting only the certificate the program made at its first start, the icon's largest
// image, ALPN, keep-alive, the IPv4-only listener, a port already taken, and SIGTERM ending it with 0, also
// while peers hold connections open.
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/https_fetch.hpp"
#include "support/quillmarsh_process.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qm::web {
namespace {

using namespace std::chrono_literals;
using qm::test::ChildProcess;
using qm::test::HttpsReply;

constexpr std::uint16_t kPort = 8443;
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

std::string url(const std::string& path)
{
    return fmt::format("https://127.0.0.1:{}{}", kPort, path);
}

// The local addresses ("00000000:20FB") of the sockets listening on `port`, from /proc/net/tcp or tcp6.
std::vector<std::string> listeners(const std::string& table, std::uint16_t port)
{
    std::vector<std::string> found;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the column names
    const std::string suffix = fmt::format(":{:04X}", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > suffix.size() &&
            local.compare(local.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(local);
        }
    }
    return found;
}

std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// One image of a Windows icon file: its size in pixels and its stored bytes.
struct IconImage
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> bytes;
};

// The images of an icon file in directory order; none when the file is no icon or an entry points
// outside it.
std::optional<std::vector<IconImage>> icon_images(const std::vector<std::uint8_t>& ico)
{
    if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
        return std::nullopt;
    }
    const std::size_t count = little_endian(ico, 4, 2);
    if (ico.size() < 6 + 16 * count) {
        return std::nullopt;
    }
    std::vector<IconImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t size = little_endian(ico, entry + 8, 4);
        const std::size_t offset = little_endian(ico, entry + 12, 4);
        if (offset > ico.size() || size > ico.size() - offset) {
            return std::nullopt;
        }
        // A stored 0 is 256 pixels.
        const auto pixels = [](std::uint8_t stored) { return stored == 0 ? 256U : unsigned{stored}; };
        images.push_back(
            {pixels(ico[entry]), pixels(ico[entry + 1]),
             std::vector<std::uint8_t>(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                                       ico.begin() + static_cast<std::ptrdiff_t>(offset + size))});
    }
    return images;
}

// A served file as the build compiled it in: the page as the build wrote it (with its font), every
// other asset as it stands in assets/web.
std::vector<std::uint8_t> asset(const std::string& name)
{
    const auto path = name == "index.html" ? qm::test::binary_dir() / "src/web/page/index.html"
                                           : qm::test::source_dir() / "assets" / "web" / name;
    return qm::test::read_bytes(path).value_or(std::vector<std::uint8_t>{});
}

class WebServerProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::curl_runs()) {
            GTEST_SKIP() << "curl cannot run here";
        }
        config = dir.path() / "QuillmarshViewerPro";
        logs = config / "logs";
        certificate = config / "webserver-cert.pem";
        std::filesystem::create_directories(config);
        Settings settings = default_settings();
        settings.ip = "127.0.0.1";
        settings.webserver_enabled = true;
        settings.webserver_port = kPort;
        ASSERT_TRUE(save_settings(settings, config / "settings.json"));
    }

    void start()
    {
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    }

    // Until the program's server listens on the port (the restart logs its start line before the bind).
    void await_listener()
    {
        ASSERT_TRUE(
            qm::test::eventually([] { return !listeners("/proc/net/tcp", kPort).empty(); }, 30s, 50ms))
            << "nothing listens on " << kPort << "\n"
            << output();
    }

    void TearDown() override
    {
        if (program) {
            EXPECT_EQ(program->stop(15s), 0) << "the program did not end cleanly on SIGTERM\n" << output();
        }
    }

    std::string output() const { return qm::test::program_output(dir.path(), logs); }

    HttpsReply fetch(const std::string& path, const std::string& method = "GET")
    {
        auto reply = qm::test::https_fetch(url(path), certificate, method);
        return reply.value_or(HttpsReply{});
    }

    qm::test::TempDir dir{"qm-web-program"};
    std::filesystem::path config;
    std::filesystem::path logs;
    std::filesystem::path certificate;
    std::optional<ChildProcess> program;
};

TEST_F(WebServerProgram, ServesEveryRouteWithItsAssetOverTlsTrustingTheGeneratedCertificateAlone)
{
    start();
    await_listener();
    ASSERT_FALSE(HasFatalFailure());

    struct Route
    {
        const char* path;
        const char* method;
        int status;
        const char* file; // under assets/web; null: an empty body, or `text`
        const char* content_type;
        const char* text = nullptr;
    };
    const Route routes[] = {
        {"/", "GET", 200, "index.html", "text/html"},
        {"/?x=1", "GET", 200, "index.html", "text/html"},
        {"/", "POST", 200, "index.html", "text/html"},
        {"/fonts/RedHatDisplay-400.ttf", "GET", 200, "fonts/RedHatDisplay-400.ttf", "font/ttf"},
        {"/fonts/RedHatDisplay-500.ttf", "GET", 200, "fonts/RedHatDisplay-500.ttf", "font/ttf"},
        {"/fonts/RedHatDisplay-600.ttf", "GET", 200, "fonts/RedHatDisplay-600.ttf", "font/ttf"},
        {"/fonts/RedHatDisplay-700.ttf", "GET", 200, "fonts/RedHatDisplay-700.ttf", "font/ttf"},
        {"/fonts/RedHatDisplay-800.ttf", "GET", 200, "fonts/RedHatDisplay-800.ttf", "font/ttf"},
        {"/fonts/RedHatDisplay-400.ttf/", "GET", 200, "fonts/RedHatDisplay-400.ttf", "font/ttf"},
        {"/lib/msgpack.min.js", "GET", 200, "lib/msgpack.min.js", "application/javascript; charset=utf-8"},
        {"/favicon.ico", "GET", 200, "favicon.ico", "image/x-icon"},
        {"/favicon.ico/", "GET", 200, "favicon.ico", "image/x-icon"},
        {"/favicon.png", "GET", 200, "favicon.png", "image/png"},
        {"/favicon.png", "POST", 200, "favicon.png", "image/png"},
        {"/logo.png", "GET", 200, "logo.png", "image/png"},
        {"/logo.png", "HEAD", 200, "logo.png", "image/png"},
        {"//", "GET", 404, nullptr, nullptr},
        {"/index.html", "GET", 404, nullptr, nullptr},
        {"/fonts/", "GET", 404, nullptr, nullptr},
        {"/fonts/RedHatDisplay-900.ttf", "GET", 404, nullptr, nullptr},
        {"/fonts/RedHatDisplay-400.ttf/x", "GET", 404, nullptr, nullptr},
        {"/lib/msgpack.min.js.map", "GET", 404, nullptr, nullptr},
        {"/lib/msgpack%2Emin.js", "GET", 404, nullptr, nullptr},
        {"/FAVICON.ICO", "GET", 404, nullptr, nullptr},
        {"/favicon.ico/x", "GET", 404, nullptr, nullptr},
        // A plain GET on the WebSocket endpoint, as a browser tab would send it, and another method.
        {"/ws", "GET", 400, nullptr, "text/plain; charset=utf-8", "Invalid request header \"connection\""},
        {"/ws/x", "POST", 405, nullptr, "text/plain; charset=utf-8", "HTTP method not allowed"},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(fmt::format("{} {}", route.method, route.path));
        const HttpsReply reply = fetch(route.path, route.method);
        ASSERT_EQ(reply.curl_exit, 0) << reply.error << "\n" << output();
        EXPECT_EQ(reply.status, route.status);
        if (route.text != nullptr) {
            EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), route.text);
        } else if (route.file == nullptr) {
            EXPECT_TRUE(reply.body.empty()) << reply.body.size() << " bytes";
        } else {
            const auto expected = asset(route.file);
            ASSERT_FALSE(expected.empty()) << "no asset " << route.file;
            if (route.method == std::string("HEAD")) {
                // The length of the body a GET gets.
                EXPECT_EQ(reply.header("content-length"), std::to_string(expected.size()));
            } else {
                EXPECT_TRUE(reply.body == expected)
                    << reply.body.size() << " bytes, the asset has " << expected.size();
            }
        }
        std::vector<std::string> expected_headers;
        if (route.content_type != nullptr) {
            EXPECT_EQ(reply.header("content-type"), route.content_type);
            expected_headers.push_back("content-type");
        }
        // Only the page is asked for again at every load.
        if (route.status == 200 && route.path[1] != '\0' && route.path[1] != '?') {
            EXPECT_EQ(reply.header("cache-control"), kImmutable);
            expected_headers.push_back("cache-control");
        }
        auto names = reply.own_header_names();
        std::sort(names.begin(), names.end());
        std::sort(expected_headers.begin(), expected_headers.end());
        EXPECT_EQ(names, expected_headers);
    }

    // The icon's 256-pixel image is the PNG icon byte for byte; beside it the bitmaps of 48, 32 and 16.
    const auto ico = fetch("/favicon.ico").body;
    const auto png = fetch("/favicon.png").body;
    const auto images = icon_images(ico);
    ASSERT_TRUE(images) << ico.size() << " bytes";
    std::vector<unsigned> sizes;
    for (const auto& image : *images) {
        EXPECT_EQ(image.width, image.height);
        sizes.push_back(image.width);
        if (image.width == 256) {
            EXPECT_TRUE(image.bytes == png)
                << image.bytes.size() << " bytes, /favicon.png has " << png.size();
        }
    }
    EXPECT_EQ(sizes, (std::vector<unsigned>{256, 48, 32, 16}));

    // The certificate was made at the first start, once: the server's own look found the pair.
    const auto log = qm::test::log_text(logs);
    EXPECT_EQ(qm::test::count_of(
                  log, fmt::format("INFO QuillmarshViewer3::cert: Generated self-signed TLS cert for "
                                   "web server at {}",
                                   certificate.string())),
              1U)
        << log;
    EXPECT_EQ(log.find("Failed to build TLS acceptor"), std::string::npos) << log;
}

TEST_F(WebServerProgram, OffersOnlyHttp11KeepsConnectionsAliveAndListensOnIpv4Only)
{
    start();
    await_listener();
    ASSERT_FALSE(HasFatalFailure());

    // A client offering h2 first is given http/1.1, with the generated certificate verified.
    const auto handshake =
        qm::test::run_to_end({"openssl", "s_client", "-connect", fmt::format("127.0.0.1:{}", kPort), "-alpn",
                              "h2,http/1.1", "-CAfile", certificate.string(), "-verify_return_error"},
                             dir.path() / "s_client.txt", 20s);
    ASSERT_TRUE(handshake) << "openssl did not end";
    EXPECT_NE(handshake->output.find("ALPN protocol: http/1.1"), std::string::npos) << handshake->output;
    EXPECT_NE(handshake->output.find("Verify return code: 0 (ok)"), std::string::npos) << handshake->output;

    // Three requests in one curl run share one connection.
    const auto reused = qm::test::run_to_end({"curl", "--silent", "--cacert", certificate.string(),
                                              "--output", "/dev/null", "--output", "/dev/null", "--output",
                                              "/dev/null", "--write-out", "%{http_code}:%{num_connects} ",
                                              url("/logo.png"), url("/favicon.png"), url("/")},
                                             20s);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->exit_code, 0);
    EXPECT_EQ(reused->output, "200:1 200:0 200:0 ") << output();

    // One listener, on every IPv4 address; none for IPv6, so [::1] refuses.
    EXPECT_EQ(listeners("/proc/net/tcp", kPort),
              std::vector<std::string>{fmt::format("00000000:{:04X}", kPort)});
    EXPECT_TRUE(listeners("/proc/net/tcp6", kPort).empty());
    const auto six = qm::test::https_fetch(fmt::format("https://[::1]:{}/", kPort), certificate);
    ASSERT_TRUE(six);
    EXPECT_NE(six->curl_exit, 0);
    EXPECT_EQ(six->status, 0);
}

TEST_F(WebServerProgram, SigtermEndsTheProgramWithZeroWhilePeersHoldConnectionsOpen)
{
    start();
    await_listener();
    ASSERT_FALSE(HasFatalFailure());

    // One peer done with its handshake and idle on its kept-alive connection: openssl s_client reading a
    // FIFO nobody writes to.
    const auto fifo = dir.path() / "idle-input";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ChildProcess::Options options;
    options.input = fifo;
    options.output = dir.path() / "idle-peer.txt";
    auto idle = ChildProcess::start({"openssl", "s_client", "-connect", fmt::format("127.0.0.1:{}", kPort),
                                     "-CAfile", certificate.string(), "-verify_return_error"},
                                    options);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(qm::test::eventually(
        [&] {
            return qm::test::read_text(options.output).find("Verify return code: 0 (ok)") !=
                   std::string::npos;
        },
        10s, 20ms))
        << qm::test::read_text(options.output);
    // Another that connected and never sends its hello.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // Well within the handshake's and the idle connection's limits.
    const auto stopped = program->stop(15s);
    program.reset();
    EXPECT_EQ(stopped, 0) << output();
    // The program closed both connections on its way out.
    EXPECT_TRUE(idle->wait_exit(10s)) << qm::test::read_text(options.output);
    char byte = 0;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
    ::close(writer);
}

TEST_F(WebServerProgram, APortInUseIsLoggedAfterTheStartLineAndTheProgramRunsOn)
{
    // Someone else's listener on every IPv4 address of the port.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    // The earlier tests' connections may still wait out their close on the port.
    const int on = 1;
    ASSERT_EQ(::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 4), 0);

    start();
    const std::string started = fmt::format("INFO QuillmarshViewer3: Started web server on port {}", kPort);
    const std::string failed =
        fmt::format("ERROR QuillmarshViewer3::networking: Failed to bind web server to port {}: ", kPort);
    EXPECT_TRUE(qm::test::wait_for_log(logs, failed, 30s)) << output();
    ::close(taken);
    const auto log = qm::test::log_text(logs);
    const auto started_at = log.find(started);
    const auto failed_at = log.find(failed);
    ASSERT_NE(started_at, std::string::npos) << log;
    ASSERT_NE(failed_at, std::string::npos) << log;
    EXPECT_LT(started_at, failed_at) << log;
    // The system's reason ends the line.
    EXPECT_EQ(log.substr(failed_at + failed.size(), log.find('\n', failed_at) - failed_at - failed.size()),
              "Address already in use")
        << log;
    EXPECT_EQ(qm::test::count_of(log, "Failed to bind web server"), 1U) << log;

    // The server did not bind later on its own; the program keeps running (TearDown's SIGTERM: 0).
    EXPECT_TRUE(listeners("/proc/net/tcp", kPort).empty());
    const auto refused = qm::test::https_fetch(url("/"), certificate);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->curl_exit, 7) << refused->error;
    EXPECT_FALSE(program->wait_exit(0ms)) << output();
}

} // namespace
} // namespace qm::web
