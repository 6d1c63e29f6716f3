// The HTTPS web server on real sockets: its routes over keep-alive with exact headers, ALPN, IPv4 only, bad
// input and slow or silent peers that cost only their own connection, the connection limit, exhausted
// descriptors without a spin, a port in use, a TLS failure and the stop that closes what is open.
#include "web/https_web_server.hpp"

#include "feed/codec/brv_decode.hpp"
#include "io/broadcast_channel.hpp"
#include "io/clock.hpp"
#include "messages/command_sender.hpp"
#include "net/manager/async_queue.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "web/web_routes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace qm::web {
namespace {

// A self-signed pair made once by the openssl tool.
class Pair
{
  public:
    // A function-local static: the tool runs at the first call, and later calls share the result,
    // even from several threads.
    static const Pair& get()
    {
        static const Pair pair;
        return pair;
    }
    CertificatePaths paths() const { return {dir_.path() / "cert.pem", dir_.path() / "key.pem"}; }
    // Stays false when the tool is absent, fails or takes over 20 s. The fixture checks it, so the
    // cause shows up before any connection fails.
    bool ok = false;

  private:
    Pair()
    {
        const auto run = test::run_to_end(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", (dir_.path() / "key.pem").string(), "-out", (dir_.path() / "cert.pem").string(),
             "-days", "2", "-subj", "/CN=test", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
            dir_.path() / "openssl.log", 20s);
        ok = run && run->exit_code == 0;
    }
    test::TempDir dir_{"qm-web-cert"};
};

// Hands out fixed paths, or none, and records the directory of each request, so a test can see how
// often the server asked and with what.
class FakeCertificate final : public WebCertificate
{
  public:
    explicit FakeCertificate(std::optional<CertificatePaths> paths) : paths_(std::move(paths)) {}
    std::optional<CertificatePaths>
    ensure_web_certificate(const std::optional<std::filesystem::path>& config_dir) override
    {
        asked.push_back(config_dir);
        return paths_;
    }
    std::vector<std::optional<std::filesystem::path>> asked;

  private:
    std::optional<CertificatePaths> paths_;
};

// The ports this process listens on over TCP, found through its own descriptors.
std::set<std::uint16_t> listening_ports()
{
    std::set<std::uint16_t> ports;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        // Without /proc the set is empty, which reads as nothing listening.
        return ports;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // "." and ".." turn into 0 and are dropped below together with the three standard streams.
        const int fd = std::atoi(entry->d_name);
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_in address{};
        socklen_t address_length = sizeof address;
        // getsockopt fails for files and pipes and gives 0 for a connected socket, so only
        // listening sockets get as far as their address. The family check then leaves out IPv6
        // listeners.
        if (fd > 2 && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
            listening == 1 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) == 0 &&
            address.sin_family == AF_INET) {
            ports.insert(ntohs(address.sin_port));
        }
    }
    ::closedir(dir);
    return ports;
}

// The listing opens a descriptor of its own, so the count is one too high. That cancels out when
// two counts are compared.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// A server run on its own network thread, fed and stopped from the test thread.
class Rig
{
  public:
    // Starts the network thread but no run of the server: a run begins with start(), and another
    // may follow after stop().
    explicit Rig(std::shared_ptr<WebCertificate> certificate, WebLimits limits = {},
                 std::optional<std::filesystem::path> config_dir = std::filesystem::path("/config"),
                 std::shared_ptr<io::Clock> clock = {}, net::BrvEventPoster events = {})
        : server_(
              make_https_web_server(std::move(certificate), std::move(config_dir), limits, std::move(clock))),
          events_(std::move(events)), thread_([this] { io_.run(); })
    {
    }
    ~Rig()
    {
        // The run is asked to end while the thread still works. Only then is the context stopped
        // and the thread joined, before the members that it uses are destroyed.
        stop();
        work_.reset();
        io_.stop();
        thread_.join();
    }

    // Starts a run on `port` (0: a port the system picks) and returns the port it listens on, or 0 when
    // it does not listen within `wait`. `exclude`: ports already listened on that are not the server's.
    std::uint16_t start(std::uint16_t port = 0, const std::set<std::uint16_t>& exclude = {},
                        std::chrono::milliseconds wait = 5s)
    {
        // New queues for each run: what remains of an earlier run cannot reach this one.
        auto [stop_sender, stop_receiver] = net::make_queue<net::Unit>(io_.get_executor());
        auto [feed_sender, feed_receiver] = net::make_queue<FeedMessage>(io_.get_executor());
        stop_.emplace(std::move(stop_sender));
        feed_.emplace(std::move(feed_sender));
        // Set before the spawn. A run that ends at once sets the flag on the other thread, and
        // clearing it afterwards would lose that.
        ended_ = false;
        WebServerArgs args{port, mode, std::move(feed_receiver),
                           std::make_shared<net::QueueReceiver<net::Unit>>(std::move(stop_receiver)),
                           events_};
        // Called on the network thread whether the run returned or threw, so both count as ended.
        asio::co_spawn(io_, server_->run(std::move(args)), [this](std::exception_ptr) { ended_ = true; });
        std::uint16_t found = 0;
        (void)test::eventually(
            [&] {
                // Looks through the process's own sockets, since the server does not report which
                // port it got. A port that the test itself holds must be in `exclude`, or it would
                // be taken for the server's.
                for (const auto p : listening_ports()) {
                    if (!exclude.contains(p)) {
                        found = p;
                        return true;
                    }
                }
                // A run that has ended will not listen any more, so the wait is cut short and the
                // result is 0.
                return ended_.load();
            },
            wait);
        return found;
    }
    // Sends the shutdown unit and waits for the run's end; false when it did not end.
    bool stop()
    {
        // Empty before the first start and after an earlier stop; the wait below then passes at
        // once, because the flag is already true.
        if (stop_) {
            (void)stop_->try_send(net::Unit{});
        }
        const bool ended = test::eventually([&] { return ended_.load(); }, 5s);
        // The queue ends go only after the wait. Dropping the feed earlier would end the run by
        // itself and hide a shutdown that does not work.
        stop_.reset();
        feed_.reset();
        return ended;
    }
    void disconnect_feed() { feed_.reset(); }
    // Runs `work` on the server's thread and waits for it.
    void on_thread(std::function<void()> work)
    {
        // Waits for the other thread, so calling this from the server's own thread would block for
        // good. The wait is also what makes it sound to capture locals by reference.
        std::promise<void> done;
        asio::post(io_, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
    void feed(FeedMessage message)
    {
        // The sender is used on the network thread, where the run reads the queue. After a stop
        // there is no feed and the message is dropped.
        on_thread([&] {
            if (feed_) {
                (void)feed_->try_send(std::move(message));
            }
        });
    }
    // Shared with the run's arguments, so a test can set the mode before or during a run.
    ModeCell mode = std::make_shared<std::atomic<std::uint8_t>>(0);
    bool ended() const { return ended_; }

  private:
    asio::io_context io_;
    // Keeps io_.run() from returning while nothing is pending, as before the first start and
    // between two runs.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::shared_ptr<WebServer> server_;
    net::BrvEventPoster events_;
    std::optional<net::QueueSender<net::Unit>> stop_;
    std::optional<net::QueueSender<FeedMessage>> feed_;
    // True from the beginning, so a Rig that was never started stops at once in its destructor.
    std::atomic<bool> ended_{true};
    // Declared last because the thread uses the members above as soon as it exists.
    std::thread thread_;
};

// A plain TCP peer on blocking calls, every wait bounded by poll.
class RawPeer
{
  public:
    explicit RawPeer(std::uint16_t port, const char* address = "127.0.0.1")
    {
        // Close-on-exec keeps this descriptor out of the child processes that the tests start; a
        // copy there would hold the connection open after close().
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        // A refused connection is no failure here: `connected` stays false and the test decides
        // what that means.
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawPeer() { close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Writing to a connection that the server has closed would otherwise raise SIGPIPE and kill
    // the test process. The result is ignored because some tests expect that close.
    void send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // How long until the server closed the connection (what it sent before is dropped); none within `limit`.
    std::optional<std::chrono::milliseconds> time_until_closed(std::chrono::milliseconds limit)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + limit;
        char sink[4096];
        for (;;) {
            // The time left is worked out again for each wait, so bytes that keep coming do not
            // push the deadline back.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // closed.
            if (::recv(fd_, sink, sizeof sink, 0) <= 0) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            }
        }
    }
    void close()
    {
        // The check and the -1 allow a test to close the peer early and the destructor to run
        // again over it.
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    bool connected = false;

  private:
    int fd_ = -1;
};

// A TLS peer that trusts only the test's certificate; each operation is bounded by the stream's timer.
class TlsPeer
{
  public:
    // Connects and completes the handshake before it returns. A failure at either step shows only
    // in `ready`, which a test must check before it uses the peer.
    explicit TlsPeer(std::uint16_t port) : context_(ssl::context::tls_client), stream_(io_, context_)
    {
        context_.load_verify_file(Pair::get().paths().certificate.string());
        stream_.set_verify_mode(ssl::verify_peer);
        beast::error_code ec;
        layer().expires_after(10s);
        // Asynchronous calls, though the peer acts as a blocking one: the stream's timer covers
        // only those. Each is started and then driven to its end by run().
        layer().async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                              [&](beast::error_code e) { ec = e; });
        run();
        if (!ec) {
            // The timer counts from this call, so it is set again before each operation; the
            // handshake gets its own 10 s.
            layer().expires_after(10s);
            stream_.async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
            run();
        }
        ready = !ec;
    }

    bool send(std::string_view bytes)
    {
        beast::error_code ec;
        layer().expires_after(10s);
        asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                          [&](beast::error_code e, std::size_t) { ec = e; });
        run();
        return !ec;
    }
    // The next reply; none when the server closed or sent none within 10 s.
    std::optional<http::response<http::string_body>> reply(bool head = false)
    {
        http::response_parser<http::string_body> parser;
        // A reply to HEAD states a length but carries no body. Unless told so, the parser would
        // wait for bytes that do not come.
        parser.skip(head);
        beast::error_code ec;
        layer().expires_after(10s);
        http::async_read(stream_, buffer_, parser, [&](beast::error_code e, std::size_t) { ec = e; });
        run();
        if (ec) {
            return std::nullopt;
        }
        return parser.release();
    }
    std::optional<http::response<http::string_body>> get(std::string_view target,
                                                         std::string_view method = "GET")
    {
        if (!send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", method, target))) {
            return std::nullopt;
        }
        // The method decides how the reply is parsed, so it has to be passed on.
        return reply(method == "HEAD");
    }
    // Reads until what has come holds `bytes`; false when the connection ends or `limit` passes first.
    bool read_until(std::string_view bytes, std::chrono::milliseconds limit)
    {
        // Gathers what all reads brought, so a pattern that is split between two of them is still
        // found.
        std::string seen;
        beast::error_code ec;
        // Set once for the whole loop: `limit` bounds all the reads together, not each one.
        layer().expires_after(limit);
        std::array<char, 4096> sink{};
        while (!ec && seen.find(bytes) == std::string::npos) {
            stream_.async_read_some(asio::buffer(sink), [&](beast::error_code e, std::size_t n) {
                ec = e;
                seen.append(sink.data(), n);
            });
            run();
        }
        return seen.find(bytes) != std::string::npos;
    }
    std::optional<std::chrono::milliseconds> time_until_closed(std::chrono::milliseconds limit)
    {
        const auto start = std::chrono::steady_clock::now();
        beast::error_code ec;
        layer().expires_after(limit);
        std::array<char, 4096> sink{};
        while (!ec) {
            stream_.async_read_some(asio::buffer(sink), [&](beast::error_code e, std::size_t) { ec = e; });
            run();
        }
        // Only the stream's own timer gives none. An end of stream, a reset or a connection cut
        // without a TLS goodbye all count as closed.
        if (ec == beast::error::timeout) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }
    bool ready = false;

  private:
    beast::tcp_stream& layer() { return stream_.next_layer(); }
    void run()
    {
        // A context that ran out of work stays stopped, and without the restart the next run()
        // would return at once and leave the operation undone.
        io_.restart();
        io_.run();
    }
    asio::io_context io_;
    ssl::context context_;
    ssl::stream<beast::tcp_stream> stream_;
    // Kept between replies, since a read may already bring the first bytes of the next one.
    beast::flat_buffer buffer_;
};

std::string body_of(const WebReply& reply)
{
    return {reinterpret_cast<const char*>(reply.body.data()), reply.body.size()};
}

// Asks the routing function itself for the expected reply. The tests thus check that the server
// carries it over unchanged, and they need no copy of the page.
WebReply route_of(std::string_view target)
{
    http::request_header<> request;
    request.method(http::verb::get);
    request.target(target);
    return route_web_request(request);
}

// The header fields of a reply in order, as "name: value".
std::vector<std::string> fields_of(const http::response<http::string_body>& reply)
{
    std::vector<std::string> out;
    for (const auto& field : reply.base()) {
        out.push_back(fmt::format("{}: {}", std::string(field.name_string()), std::string(field.value())));
    }
    return out;
}

// The log is captured from before the test body until after it, so the lines that a Rig causes
// while it is being destroyed are still taken.
class HttpsWebServer : public ::testing::Test
{
  protected:
    // A failed ASSERT here keeps the test body from running, so a missing tool is reported as that
    // and not as a failed handshake.
    void SetUp() override { ASSERT_TRUE(Pair::get().ok) << "the openssl tool made no certificate"; }
    std::shared_ptr<FakeCertificate> certificate = std::make_shared<FakeCertificate>(Pair::get().paths());
    test::LogCapture log;
};

TEST_F(HttpsWebServer, ServesTheRoutesWithExactHeadersOverOneKeptAliveConnection)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    // The directory reached the certificate source as it was given, and it was asked once for the
    // run.
    EXPECT_EQ(certificate->asked, (std::vector<std::optional<std::filesystem::path>>{"/config"}));

    struct Case
    {
        std::string_view method;
        std::string_view target;
        std::vector<std::string> fields;
    };
    const auto page = route_of("/");
    const auto logo = route_of("/logo.png");
    const auto missing = route_of("/no/such/file");
    // The lists are complete and in order, so an extra header would fail as well as a missing one.
    // Only the logo may be cached, the missing path has no content type, and HEAD states the
    // length that GET would send.
    const std::vector<Case> cases{
        {"GET",
         "/",
         {fmt::format("Content-Type: {}", page.content_type),
          fmt::format("Content-Length: {}", page.body.size())}},
        {"GET",
         "/logo.png",
         {fmt::format("Content-Type: {}", logo.content_type),
          "Cache-Control: public, max-age=31536000, immutable",
          fmt::format("Content-Length: {}", logo.body.size())}},
        {"HEAD",
         "/logo.png",
         {fmt::format("Content-Type: {}", logo.content_type),
          "Cache-Control: public, max-age=31536000, immutable",
          fmt::format("Content-Length: {}", logo.body.size())}},
        {"GET", "/no/such/file", {fmt::format("Content-Length: {}", missing.body.size())}},
    };
    // One peer for all the cases: if the server closed after a reply, the next case would get
    // none.
    TlsPeer peer(port);
    ASSERT_TRUE(peer.ready);
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.method, c.target));
        const auto reply = peer.get(c.target, c.method);
        ASSERT_TRUE(reply);
        const auto route = route_of(c.target);
        EXPECT_EQ(reply->result_int(), route.status);
        EXPECT_EQ(fields_of(*reply), c.fields);
        EXPECT_EQ(reply->body(), c.method == "HEAD" ? "" : body_of(route));
    }

    // curl, trusting only the generated certificate: both fetches on one connection.
    test::TempDir out;
    // %{num_connects} counts the connections opened for a fetch: 1 for the page, then 0 for the
    // logo because the first one is used again. curl also checks the certificate and its address
    // as a client outside this program.
    const auto curl =
        test::run_to_end({"curl", "-sS", "--cacert", Pair::get().paths().certificate.string(), "-w",
                          "%{http_code} %{num_connects} %{content_type}\\n", "-o",
                          (out.path() / "page").string(), fmt::format("https://127.0.0.1:{}/", port), "-o",
                          (out.path() / "logo").string(), fmt::format("https://127.0.0.1:{}/logo.png", port)},
                         20s);
    ASSERT_TRUE(curl);
    EXPECT_EQ(curl->exit_code, 0);
    EXPECT_EQ(curl->output, fmt::format("200 1 {}\n200 0 {}\n", page.content_type, logo.content_type));
    EXPECT_EQ(test::read_text(out.path() / "page"), body_of(page));
    EXPECT_EQ(test::read_text(out.path() / "logo"), body_of(logo));

    // ALPN: a client offering h2 first still gets http/1.1.
    const auto s_client =
        test::run_to_end({"openssl", "s_client", "-connect", fmt::format("127.0.0.1:{}", port), "-alpn",
                          "h2,http/1.1", "-CAfile", Pair::get().paths().certificate.string()},
                         20s);
    ASSERT_TRUE(s_client);
    EXPECT_NE(s_client->output.find("ALPN protocol: http/1.1"), std::string::npos) << s_client->output;

    // IPv4 only: nothing listens on the IPv6 loopback.
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    to.sin6_addr = in6addr_loopback;
    EXPECT_NE(::connect(v6, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ::close(v6);

    EXPECT_TRUE(rig.stop());
    EXPECT_EQ(log.count("info Web server shutdown signal received, stopping server..."), 1U);
    EXPECT_EQ(log.count_starting("error"), 0U);
}

// Each case is followed by a normal request on a new connection, which shows that the bad one cost
// nobody else anything. Warnings and errors must not appear at all.
TEST_F(HttpsWebServer, BadInputEndsOnlyItsOwnConnectionWithOneDebugLine)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    const std::string big_field(17 * 1024, 'a');
    const std::string big_body(65 * 1024, 'b');
    struct Case
    {
        const char* what;
        bool tls;
        std::string bytes;
        std::string logged; // a part of the one DEBUG line it costs
        unsigned status;    // the reply it gets; 0: none, the connection is closed
    };
    const std::vector<Case> cases{
        {"plain HTTP", false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "debug TLS handshake from 127.0.0.1:", 0},
        {"HTTP/2 preface", true, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "ended: HTTP/2 is not served", 0},
        {"17 KiB header", true, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + big_field + "\r\n\r\n",
         "ended: header limit exceeded", 0},
        {"65 KiB body by its length", true,
         fmt::format("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n", big_body.size()),
         "ended: body limit exceeded", 413},
        // Only the chunk's size line: the limit is known from it. With the chunk's bytes sent too, the
        // server's close after its reply meets them unread and resets the connection, which may reach the
        // peer before the reply does.
        {"65 KiB chunked body", true,
         fmt::format("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n{:x}\r\n",
                     big_body.size()),
         "ended: body limit exceeded", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines add up over the cases, and the two body cases log the same text: the second must
        // take the count from 1 to 2.
        const auto before = log.count_containing(c.logged);
        if (c.tls) {
            TlsPeer peer(port);
            ASSERT_TRUE(peer.ready);
            // A connection the server ends without a reply may be gone before all of it is written.
            const bool sent = peer.send(c.bytes);
            // Only where a reply is due must the whole request have gone out.
            if (c.status != 0) {
                ASSERT_TRUE(sent);
            }
            // No reply is read after a failed send; that case and a close without a reply both
            // compare as status 0.
            const auto reply = sent ? peer.reply() : std::optional<http::response<http::string_body>>();
            EXPECT_EQ(reply ? reply->result_int() : 0U, c.status);
            if (reply) {
                // A refused body gets its 413 and then the connection ends; it is not kept for
                // another request.
                EXPECT_TRUE(peer.time_until_closed(5s));
            }
        } else {
            RawPeer peer(port);
            ASSERT_TRUE(peer.connected);
            peer.send(c.bytes);
            EXPECT_TRUE(peer.time_until_closed(5s));
        }
        // The line is written on the server's thread and may come after the peer has seen the
        // close, so it is waited for.
        EXPECT_TRUE(test::eventually([&] { return log.count_containing(c.logged) == before + 1; }))
            << fmt::format("{}", fmt::join(log.lines(), "\n"));
        TlsPeer next(port);
        ASSERT_TRUE(next.ready);
        const auto served = next.get("/");
        ASSERT_TRUE(served);
        EXPECT_EQ(served->result_int(), 200U);
    }
    EXPECT_EQ(log.count_starting("warning"), 0U);
    EXPECT_EQ(log.count_starting("error"), 0U);
}

TEST_F(HttpsWebServer, AFloodOfProbesIsLoggedOnlyAFewTimes)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    // One after another, each waiting for its close, so the probes do not run into the connection
    // limit instead.
    for (int i = 0; i < 20; ++i) {
        RawPeer probe(port);
        ASSERT_TRUE(probe.connected);
        probe.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(probe.time_until_closed(5s));
    }
    TlsPeer next(port);
    ASSERT_TRUE(next.ready);
    // The server still answers after the 20 failed handshakes.
    EXPECT_TRUE(next.get("/"));
    const auto lines = log.count_containing("TLS handshake from 127.0.0.1:");
    // At least one line, so that a probe can be noticed, and at most five for 20 of them.
    EXPECT_GE(lines, 1U);
    EXPECT_LE(lines, 5U);
}

TEST_F(HttpsWebServer, SilentStallingAndIdlePeersAreDroppedAtTheirLimits)
{
    // Three different short limits, each met by one peer below. The lower bounds lie 100 ms under
    // them (200 for 300, 300 for 400, 400 for 500), because the server's timer may have started
    // before the peer begins to measure.
    WebLimits limits;
    limits.handshake = 300ms;
    limits.request_header = 400ms;
    limits.keep_alive_idle = 500ms;
    Rig rig(certificate, limits);
    const auto port = rig.start();
    ASSERT_NE(port, 0);

    // Each is closed once its own limit has passed (not before), and well within 10 s.
    RawPeer silent(port);
    ASSERT_TRUE(silent.connected);
    const auto silent_closed = silent.time_until_closed(10s);
    ASSERT_TRUE(silent_closed);
    EXPECT_GE(*silent_closed, 200ms);

    TlsPeer stalling(port);
    ASSERT_TRUE(stalling.ready);
    // The blank line that ends a header is left out, so the request stays incomplete and its
    // header limit applies.
    ASSERT_TRUE(stalling.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const auto stalling_closed = stalling.time_until_closed(10s);
    ASSERT_TRUE(stalling_closed);
    EXPECT_GE(*stalling_closed, 300ms);

    TlsPeer idle(port);
    ASSERT_TRUE(idle.ready);
    // A complete exchange first: after it the connection waits for another request, which is where
    // the idle limit counts.
    ASSERT_TRUE(idle.get("/"));
    const auto idle_closed = idle.time_until_closed(10s);
    ASSERT_TRUE(idle_closed);
    EXPECT_GE(*idle_closed, 400ms);

    // Later peers are served as before.
    TlsPeer next(port);
    ASSERT_TRUE(next.ready);
    EXPECT_TRUE(next.get("/"));
    // The silent peer accounts for the one handshake line, the stalling and the idle one for the
    // two timeouts.
    EXPECT_EQ(log.count_containing("TLS handshake from 127.0.0.1:"), 1U);
    EXPECT_EQ(log.count_containing("ended: The socket was closed due to a timeout"), 2U);
}

// Runs on the default limits and fills all 64 places. The held peers send nothing, so a connection
// counts from accept on and not only once its handshake is done.
TEST_F(HttpsWebServer, HoldsItsConnectionLimitAndClosesTheNextOneAtAccept)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<RawPeer>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawPeer>(port));
        ASSERT_TRUE(held.back()->connected);
    }
    RawPeer extra(port);
    ASSERT_TRUE(extra.connected); // the kernel completes it; the server closes it at once
    // The refused peer sees a close, not a wait in line for a free place.
    EXPECT_TRUE(extra.time_until_closed(5s));
    EXPECT_TRUE(test::eventually([&] { return log.count_containing("connections are open") == 1; }));
    EXPECT_EQ(log.count_containing("warning Web server refused a connection from 127.0.0.1:"), 1U);
    // The held ones are still open.
    EXPECT_FALSE(held.front()->time_until_closed(50ms));

    // One goes; a new one is served once the server has seen it go.
    held.front()->close();
    bool served = false;
    // The server notices the closed peer on its own thread, so the new one is tried up to 50
    // times, 20 ms apart.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        TlsPeer next(port);
        served = next.ready && next.get("/").has_value();
        if (!served) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(served);
}

// Runs the server in a forked child with few descriptors, because the limit and the measured CPU
// time apply to a whole process. The child tells its port through one pipe, hears through the
// other that the clients are there, and reports by its exit status.
TEST_F(HttpsWebServer, ExhaustedDescriptorsNeitherSpinNorFloodTheLog)
{
    int port_pipe[2];
    int go_pipe[2];
    ASSERT_EQ(::pipe(port_pipe), 0);
    ASSERT_EQ(::pipe(go_pipe), 0);
    // Forked before this test has started a Rig: a fork carries over only the calling thread, and
    // a server thread would be missing in the child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The server, with room for only a few descriptors and its network thread on this one.
        ::close(port_pipe[0]);
        ::close(go_pipe[1]);
        // Failure unless the measurement says otherwise. The block below ends before _exit, which
        // itself runs neither destructors nor the exit handlers copied from the test program.
        int status = 1;
        {
            test::LogCapture child_log;
            // 20 descriptors in all, the open ones included, against the 30 clients that the
            // parent connects.
            const rlimit limit{20, 20};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            asio::io_context io;
            auto server = make_https_web_server(certificate, std::nullopt);
            auto [stop_sender, stop_receiver] = net::make_queue<net::Unit>(io.get_executor());
            auto [feed_sender, feed_receiver] = net::make_queue<FeedMessage>(io.get_executor());
            // Spawned on a context that this thread drives with run_for, so the process does
            // little besides the server's work while it is measured.
            asio::co_spawn(
                io,
                server->run({0, std::make_shared<std::atomic<std::uint8_t>>(0), std::move(feed_receiver),
                             std::make_shared<net::QueueReceiver<net::Unit>>(std::move(stop_receiver)),
                             nullptr}),
                [](std::exception_ptr) {});
            std::uint16_t port = 0;
            // Up to 250 steps of 20 ms, so 5 s, for the server to listen.
            for (int i = 0; i < 250 && port == 0; ++i) {
                io.run_for(20ms);
                const auto ports = listening_ports();
                // 0 when nothing listens; it is sent all the same, and the parent reports it.
                port = ports.empty() ? 0 : *ports.begin();
            }
            (void)::write(port_pipe[1], &port, sizeof port);
            char go = 0;
            // Waits up to 10 s for the parent's byte. The poll returns at once, so the server
            // keeps running between two looks at the pipe.
            for (int i = 0; i < 500; ++i) {
                io.run_for(20ms);
                pollfd p{go_pipe[0], POLLIN, 0};
                if (::poll(&p, 1, 0) == 1 && ::read(go_pipe[0], &go, 1) == 1) {
                    break;
                }
            }
            // Let the first failures come, then measure.
            io.run_for(300ms);
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            io.run_for(2s);
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            // User and system time together, since a loop of failing accepts would spend much of
            // its time in the kernel.
            const auto cpu = [](const rusage& r) {
                return std::chrono::microseconds(r.ru_utime.tv_sec * 1'000'000 + r.ru_utime.tv_usec +
                                                 r.ru_stime.tv_sec * 1'000'000 + r.ru_stime.tv_usec);
            };
            const auto used = cpu(after) - cpu(before);
            const auto wall = std::chrono::steady_clock::now() - start;
            // Multiplied out instead of divided, which needs no rounding: over 2 s of wall time
            // the server may use less than 100 ms.
            const bool quiet = used * 20 < wall; // under 5 %
            // Counts over the child's whole life, not just the measured part.
            const auto warned = child_log.count_starting("warning TCP accept failed: ");
            // The parent cannot see the child's values, so they go to standard error for whoever
            // reads a failure.
            fmt::print(stderr, "cpu {} us over {} ms, {} accept lines\n", used.count(),
                       std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), warned);
            status = go == 'g' && quiet && warned == 1 ? 0 : 1;
        }
        ::_exit(status);
    }
    ::close(port_pipe[1]);
    ::close(go_pipe[0]);
    std::uint16_t port = 0;
    pollfd p{port_pipe[0], POLLIN, 0};
    // Bounded at 10 s, twice the time that the child allows itself, so a child that died does not
    // hang the test.
    if (::poll(&p, 1, 10'000) == 1) {
        (void)::read(port_pipe[0], &port, sizeof port);
    }
    EXPECT_NE(port, 0);
    std::vector<std::unique_ptr<RawPeer>> clients;
    // More clients than the child has descriptors. The connects still succeed, because the kernel
    // completes them before the server accepts.
    for (int i = 0; i < 30 && port != 0; ++i) {
        clients.push_back(std::make_unique<RawPeer>(port));
        EXPECT_TRUE(clients.back()->connected);
    }
    (void)::write(go_pipe[1], "g", 1);
    int status = 0;
    bool ended = false;
    // 1500 steps of 10 ms give the child 15 s, well above the 2.3 s that it needs after the byte.
    for (int i = 0; i < 1500 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(10ms);
        }
    }
    // A child that hangs is killed and then waited for, so none is left behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(port_pipe[0]);
    ::close(go_pipe[1]);
    EXPECT_TRUE(ended);
    // Tells an exit with status 0 from an end by a signal, which would also leave a status behind.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's line above";
}

TEST_F(HttpsWebServer, APortInUseIsLoggedAndALaterStartBindsOnceItIsFree)
{
    asio::io_context io;
    // Takes a port that the system picks and keeps listening on it until it is reset below.
    auto blocker = std::make_unique<tcp::acceptor>(io, tcp::endpoint(tcp::v4(), 0));
    const auto taken = blocker->local_endpoint().port();

    Rig rig(certificate);
    // The blocker listens in this same process, so its port is excluded; otherwise the search
    // would find it and take it for the server's. No wait is needed, as no port is expected.
    EXPECT_EQ(rig.start(taken, {taken}, 0ms), 0);
    EXPECT_TRUE(test::eventually([&] {
        return log.count_starting(fmt::format("error Failed to bind web server to port {}: ", taken)) == 1;
    }));
    // The first count allows any reason after the port; this one fixes the system's text for it.
    EXPECT_EQ(
        log.count(fmt::format("error Failed to bind web server to port {}: Address already in use", taken)),
        1U);
    EXPECT_FALSE(rig.ended()); // it waits for its stop
    EXPECT_TRUE(rig.stop());

    blocker.reset();
    // The same server object runs a second time, so a failed bind leaves nothing behind that
    // prevents a later one.
    EXPECT_EQ(rig.start(taken), taken);
    TlsPeer peer(taken);
    ASSERT_TRUE(peer.ready);
    EXPECT_TRUE(peer.get("/"));
    EXPECT_TRUE(rig.stop());
}

TEST_F(HttpsWebServer, WithoutACertificateNothingListensAndAStopStillCompletes)
{
    auto none = std::make_shared<FakeCertificate>(std::nullopt);
    Rig rig(none);
    // Returns before its 5 s are up, since the run ends by itself and the search stops with it.
    // This differs from a port in use, where the run stays until it is stopped.
    EXPECT_EQ(rig.start(), 0);
    EXPECT_TRUE(test::eventually([&] { return rig.ended(); }));
    EXPECT_EQ(
        log.count("error Failed to build TLS acceptor for web server: Could not locate or generate TLS cert"),
        1U);
    EXPECT_TRUE(listening_ports().empty());
    EXPECT_TRUE(rig.stop());
    // Asked once: a failed attempt is not repeated within the run.
    EXPECT_EQ(none->asked.size(), 1U);
}

// Holds two connections in different states, one kept alive after a reply and one that has not
// begun its handshake, because a stop has to reach both.
TEST_F(HttpsWebServer, AStopClosesOpenConnectionsAndTheListener)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    TlsPeer browser(port);
    ASSERT_TRUE(browser.ready);
    ASSERT_TRUE(browser.get("/"));
    RawPeer handshaking(port);
    ASSERT_TRUE(handshaking.connected);
    EXPECT_TRUE(rig.stop());
    EXPECT_TRUE(browser.time_until_closed(5s));
    EXPECT_TRUE(handshaking.time_until_closed(5s));
    RawPeer after(port);
    // Refused outright, so the listening socket is closed and not merely left without anyone
    // accepting.
    EXPECT_FALSE(after.connected);
}

TEST_F(HttpsWebServer, EndsWhenItsFeedDisconnectsAndHoldsNothingBeforeItRuns)
{
    // Taken before the server is made; the same count afterwards shows that making it opens
    // nothing.
    const auto before = open_descriptors();
    {
        // Made but never started: no socket, timer or thread of its own.
        const auto idle = make_https_web_server(certificate, std::nullopt);
        EXPECT_EQ(open_descriptors(), before);
    }
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    rig.disconnect_feed(); // a later start replaced it
    EXPECT_TRUE(test::eventually([&] { return rig.ended(); }));
    // The flag tells only that the run is over; the listener must be gone as well.
    EXPECT_TRUE(test::eventually([&] { return listening_ports().empty(); }));
    // An end by a lost feed is not logged as a requested shutdown.
    EXPECT_EQ(log.count_containing("shutdown signal received"), 0U);
}

// A browser on "/ws": python3-websockets trusting only the test certificate, run through the steps of
// its arguments; it prints "open <extensions>", "frame <hex>", "cue <time>", "paused", "ping" and
// "closed <code>" lines. "silent": it answers no ping; "small-buffer": its socket's receive buffer is
// 64 KiB, so that a pause fills it soon; "pause": it reads nothing until SIGUSR1; "cues": it reads until
// the end, printing each cue's time; "reset": it ends its process with the connection reset, no close.
constexpr std::string_view kWsPeer = R"py(
import asyncio, os, signal, socket, ssl, struct, sys, msgpack, websockets
import websockets.legacy.protocol as protocol

port, cafile, steps = sys.argv[1], sys.argv[2], sys.argv[3:]
answer_pings = "silent" not in steps
original_pong = protocol.WebSocketCommonProtocol.write_frame

async def write_frame(self, fin, opcode, data, **kw):
    if opcode == 0xA:
        print("ping", flush=True)
        if not answer_pings:
            return
    await original_pong(self, fin, opcode, data, **kw)
protocol.WebSocketCommonProtocol.write_frame = write_frame

def packet(kind):
    return msgpack.packb({"Type": kind, "Hash": [0] * 32, "Total": 1, "Order": 0, "Data": b"\x01\x02\x03"})

async def chunks(size):
    yield b"\0" * (size // 2)
    yield b"\0" * (size - size // 2)

async def main():
    context = ssl.create_default_context(cafile=cafile)
    options = {}
    if "small-buffer" in steps:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        sock.connect(("127.0.0.1", int(port)))
        options = {"sock": sock, "server_hostname": "127.0.0.1"}
    async with websockets.connect(f"wss://127.0.0.1:{port}/ws", ssl=context, ping_interval=None,
                                  max_size=None, **options) as ws:
        print("open", len(ws.extensions), ws.subprotocol, flush=True)
        for step in steps:
            verb, _, arg = step.partition(":")
            if verb == "recv":
                message = await ws.recv()
                print("frame", message.hex() if isinstance(message, bytes) else "text", flush=True)
            elif verb == "raw":
                await ws.send(bytes.fromhex(arg))
            elif verb == "packet":
                await ws.send(packet(arg))
            elif verb == "text":
                await ws.send(arg)
            elif verb == "fragmented":
                await ws.send(chunks(int(arg)))
            elif verb == "frame":
                await ws.send(b"\0" * int(arg))
            elif verb == "pause":
                resume = asyncio.Event()
                asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, resume.set)
                print("paused", flush=True)
                await resume.wait()
            elif verb == "cues":
                try:
                    while True:
                        received = msgpack.unpackb(await ws.recv())
                        if received["Type"] == "cue":
                            print("cue", msgpack.unpackb(received["Data"])["time"], flush=True)
                except websockets.ConnectionClosed:
                    pass
                print("closed", ws.close_code, flush=True)
                return
            elif verb == "reset":
                ws.transport.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                                                 struct.pack("ii", 1, 0))
                os._exit(0)
            elif verb == "wait":
                try:
                    await ws.wait_closed()
                finally:
                    print("closed", ws.close_code, flush=True)
                return
asyncio.run(main())
)py";

// Runs the script above as a child process and reads its lines. The steps go in as arguments and
// run in order, so a step such as "recv" has to be listed for its line to appear.
class WsPeer
{
  public:
    WsPeer(const test::TempDir& dir, std::uint16_t port, std::vector<std::string> steps)
    {
        const auto script = dir.path() / "ws_peer.py";
        if (!std::filesystem::exists(script)) {
            // The temporary stream is closed at the end of the statement, so the script is
            // complete before a child opens it. Later peers in the same directory use it again.
            std::ofstream(script) << kWsPeer;
        }
        // The order is what the script reads: the port, the certificate file, then the steps.
        std::vector<std::string> argv{"/usr/bin/python3", script.string(), std::to_string(port),
                                      Pair::get().paths().certificate.string()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        test::ChildProcess::Options options;
        // The running number gives each peer an error file of its own, even when several share the
        // directory.
        options.errors = dir.path() / fmt::format("ws_peer_{}.log", ++count_);
        child_ = test::ChildProcess::start(argv, options);
    }
    // The next line that starts with `prefix`, skipping others (pings unless asked for).
    std::optional<std::string> next(std::string_view prefix, std::chrono::milliseconds wait = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (child_ && std::chrono::steady_clock::now() < deadline) {
            // Only the time that is left: the lines skipped on the way do not extend the wait.
            auto line = child_->read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) {
                return std::nullopt;
            }
            if (line->starts_with(prefix)) {
                // Cuts the prefix and the space after it: "cue 5" gives "5". A bare "ping" has 4
                // characters and the cut would be at 5, so the minimum keeps substr in range and
                // the result is empty.
                return line->substr(std::min(line->size(), prefix.size() + 1));
            }
        }
        return std::nullopt;
    }
    // The next line, whatever it is.
    std::optional<std::string> next_line(std::chrono::milliseconds wait = 10s)
    {
        return child_ ? child_->read_line(wait) : std::nullopt;
    }
    void signal(int number)
    {
        if (child_) {
            child_->signal(number);
        }
    }
    std::string errors() const { return child_ ? child_->stderr_text() : "not started"; }

  private:
    std::optional<test::ChildProcess> child_;
    static inline int count_ = 0;
};

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    // Takes two digits at a time, so "dead" gives the bytes de and ad; a single digit left at the
    // end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The envelope around `data` (hex), Type `type`: the six keys in order, Hash an array of 32 zeros.
std::string envelope_hex(std::string_view type, std::string_view data_hex)
{
    // A short string's header is 0xa0 plus its length, so "mode" gives a4. That form ends at 31
    // characters, which bounds `type`.
    std::string hex = "86a454797065" + fmt::format("{:02x}", 0xa0 + type.size());
    for (const char c : type) {
        hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    }
    // 32 zero bytes are 64 hex digits.
    hex += "a448617368dc0020" + std::string(64, '0');
    hex += "a5546f74616c01a54f7264657200ac546f74616c5061636b65747301a444617461";
    // One byte holds the data's length, so the data may have up to 255 bytes. For "dead", 4 digits
    // make 2 bytes and the result ends in c402dead.
    hex += fmt::format("c4{:02x}", data_hex.size() / 2) + std::string(data_hex);
    return hex;
}

// The processing thread's end: what the sessions post.
class Events final : public CommandSender<feed::BrvEvent>
{
  public:
    std::optional<feed::BrvEvent> post(feed::BrvEvent event) override
    {
        // Sessions post from the server's thread while the test reads, so both sides take the
        // lock.
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(event));
        // An empty result says that the event was taken.
        return std::nullopt;
    }
    std::vector<feed::brv_event::Chat> chats()
    {
        std::lock_guard lock(mutex_);
        // Copies are returned, so the caller works on them without the lock.
        std::vector<feed::brv_event::Chat> out;
        for (const auto& e : posted_) {
            if (const auto* chat = std::get_if<feed::brv_event::Chat>(&e)) {
                out.push_back(*chat);
            }
        }
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<feed::BrvEvent> posted_;
};

class WebSocketSession : public HttpsWebServer
{
  protected:
    // A member of the fixture, so the script and the error files outlast the peers made in a
    // test's body.
    test::TempDir dir{"qm-ws"};
};

// A cue frame of about `bytes` whose time numbers it.
FeedMessage numbered_cue(std::uint32_t number, std::size_t bytes = 1)
{
    // The script prints the packet's "time", which is how a number fed here comes back in a "cue"
    // line.
    return feed_message::Text{.text = std::string(bytes, 'x'), .number = number, .flag = 0};
}

// The most a TCP socket's send buffer grows to by itself (the third of net.ipv4.tcp_wmem).
std::size_t send_buffer_growth()
{
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0;
    std::size_t initial = 0;
    std::size_t most = 0;
    in >> low >> initial >> most;
    // When the file cannot be read the value is 0, and 4 MiB is assumed instead.
    return most > 0 ? most : std::size_t{4} << 20;
}

// Cues of 16 KiB: enough of them fill a paused browser's buffers on both sides (the server's send buffer
// grown to its most, the peer's 64 KiB, what its library queues) with room to spare.
constexpr std::size_t kCueBytes = 16 * 1024;
std::uint32_t cues_to_fill_a_paused_browser()
{
    // The send buffer at its largest plus 4 MiB for the rest, in cues. With a limit of 4 MiB that
    // is 8 MiB / 16 KiB = 512 cues.
    return static_cast<std::uint32_t>((send_buffer_growth() + (std::size_t{4} << 20)) / kCueBytes);
}

// Feeds the cues numbered `from` to `to` - 1 in batches, each taken by `reader` in order before the next
// goes, so that it never falls behind; false at the first cue it does not get in its place.
bool feed_paced(Rig& rig, WsPeer& reader, std::uint32_t from, std::uint32_t to)
{
    // The reader is at most this many cues behind, so a lost one is not the result of feeding too
    // fast.
    constexpr std::uint32_t kBatch = 32;
    for (std::uint32_t batch = from; batch < to; batch += kBatch) {
        // The last batch may be shorter: from 0 to 70 the batches are 32, 32 and 6.
        const auto end = std::min(to, batch + kBatch);
        for (auto n = batch; n < end; ++n) {
            rig.feed(numbered_cue(n, kCueBytes));
        }
        for (auto n = batch; n < end; ++n) {
            const auto got = reader.next("cue");
            // A missing line compares unequal as well, so a timeout and a wrong number end up here
            // alike.
            if (got != std::to_string(n)) {
                ADD_FAILURE() << "cue " << n << " came as " << got.value_or("nothing") << reader.errors();
                return false;
            }
        }
    }
    return true;
}

// A browser that gets its mode frame, tried again while the server still counts a connection that has
// gone (at most 20 tries).
std::unique_ptr<WsPeer> served_peer(const test::TempDir& dir, std::uint16_t port,
                                    std::vector<std::string> steps)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // `steps` must contain a "recv" that is reached: the first frame is the proof that the
        // server admitted the peer. A refused peer prints none and is replaced by the next try.
        auto peer = std::make_unique<WsPeer>(dir, port, steps);
        if (peer->next("frame", 5s)) {
            return peer;
        }
    }
    return nullptr;
}

TEST_F(WebSocketSession, TheModeFrameComesFirstThenEveryFeedMessageAsOneFrameInOrder)
{
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int{mode});
        Rig rig(certificate);
        // Set before the start, so that the first frame already carries it.
        rig.mode->store(mode);
        const auto port = rig.start();
        ASSERT_NE(port, 0);
        // Six receives for the mode frame and five more, though six messages are fed: the track
        // texts make no frame.
        WsPeer peer(dir, port, {"recv", "recv", "recv", "recv", "recv", "recv"});
        // Offered permessage-deflate is not taken, nor any subprotocol.
        ASSERT_EQ(peer.next("open"), "0 None") << peer.errors();
        // Waiting for this frame before feeding matters: a message fed before the session exists
        // would not reach it.
        EXPECT_EQ(peer.next("frame"), envelope_hex("mode", fmt::format("81a46d6f6465{:02x}", mode)));
        rig.feed(feed_message::LiveTimecode{.hours = 1, .minutes = 2, .seconds = 3, .frames = 4, .fps = 25});
        rig.feed(feed_message::LiveTrackTexts{"not", "for browsers"});
        rig.feed(feed_message::Text{.text = "A", .number = 7, .flag = 1});
        rig.feed(feed_message::ChatDatagram{{0xde, 0xad}});
        rig.feed(feed_message::DeckTimecode{.deck = 6,
                                            .hours = 0,
                                            .minutes = 0,
                                            .seconds = 1,
                                            .frames = 2,
                                            .fps = 25,
                                            .elapsed = 1.5,
                                            .remaining = 0,
                                            .title = ""});
        rig.feed(feed_message::Mode{.mode = 1});
        EXPECT_EQ(peer.next("frame"),
                  envelope_hex("timecode", "84a4686f757201a66d696e75746502a67365636f6e6403"
                                           "a56672616d6504"));
        const auto cue = peer.next("frame");
        ASSERT_TRUE(cue);
        // For the cue and the deck it is enough that the packet decodes and has the right type;
        // the others are compared byte for byte.
        auto decoded = feed::decode_brv_data_packet(from_hex(*cue));
        ASSERT_TRUE(decoded) << *cue;
        EXPECT_EQ(decoded->type, "cue");
        // The datagram's bytes come through unchanged as the packet's data.
        EXPECT_EQ(peer.next("frame"), envelope_hex("chat", "dead"));
        const auto deck = peer.next("frame");
        ASSERT_TRUE(deck);
        decoded = feed::decode_brv_data_packet(from_hex(*deck));
        ASSERT_TRUE(decoded) << *deck;
        EXPECT_EQ(decoded->type, "deck");
        EXPECT_EQ(peer.next("frame"), envelope_hex("mode", "81a46d6f646501"));
    }
}

TEST_F(WebSocketSession, InboundChatGoesToTheProcessingThreadAndOtherInputIsLoggedOrIgnored)
{
    auto events = std::make_shared<Events>();
    Rig rig(certificate, {}, std::filesystem::path("/config"), {}, events);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    // A frame that does not decode, two packets of types not taken, a text frame, and last the one
    // that counts. "Chat" with a capital is refused, so the type is matched by case. The second
    // "recv" waits for a frame that is fed at the end.
    WsPeer peer(
        dir, port,
        {"recv", "raw:c1", "packet:Chat", "packet:timecode", "text:chat", "packet:chat", "recv", "wait"});
    ASSERT_TRUE(peer.next("open")) << peer.errors();
    ASSERT_TRUE(peer.next("frame"));
    // The accepted packet is sent last and input is handled in order, so once its event is here
    // the log lines of the earlier ones are complete.
    ASSERT_TRUE(test::eventually([&] { return !events->chats().empty(); }, 10s));
    const auto chats = events->chats();
    ASSERT_EQ(chats.size(), 1U);
    EXPECT_EQ(chats[0].source_id, 0U);
    // The data alone, taken out of the envelope that the script packed.
    EXPECT_EQ(chats[0].ciphertext, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(log.count_containing("Failed to decode inbound ws frame: "), 1U);
    EXPECT_EQ(log.count_containing("Ignoring inbound ws packet of type Chat"), 1U);
    EXPECT_EQ(log.count_containing("Ignoring inbound ws packet of type timecode"), 1U);

    // Oversized input ends only its own connection, with 1009.
    WsPeer fragmented(dir, port, {"recv", "fragmented:1048577", "wait"});
    WsPeer one_frame(dir, port, {"recv", "frame:2097152", "wait"});
    // The server reads the rest of what they send until their close answers its own, so each reads 1009.
    for (auto* oversized : {&fragmented, &one_frame}) {
        EXPECT_EQ(oversized->next("closed"), "1009") << oversized->errors();
    }
    // The first one is still served.
    rig.feed(feed_message::ChatDatagram{{0x01}});
    EXPECT_EQ(peer.next("frame"), envelope_hex("chat", "01"));
}

TEST_F(WebSocketSession, PingsEveryPeriodWithoutCatchUpAndASilentBrowserEndsAtTheReadLimit)
{
    // Time for the sessions moves only when the test advances it, so limits of many seconds are
    // checked in moments.
    auto clock = std::make_shared<io::ManualClock>();
    Rig rig(certificate, {}, std::filesystem::path("/config"), clock);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    // The clock is advanced on the server's thread, where the timers that it sets off belong.
    const auto advance = [&](std::chrono::milliseconds d) { rig.on_thread([&] { clock->advance(d); }); };
    {
        WsPeer peer(dir, port, {"recv", "wait"});
        ASSERT_TRUE(peer.next("open")) << peer.errors();
        ASSERT_TRUE(peer.next("frame"));
        advance(24900ms);
        // A short wait in real time: the manual clock stands still meanwhile, so a ping here would
        // have come too early.
        EXPECT_FALSE(peer.next("ping", 300ms));
        // Makes 24.9 s into the full 25 s of the period.
        advance(100ms);
        EXPECT_TRUE(peer.next("ping"));
        std::this_thread::sleep_for(200ms); // its pong in
        advance(50s);                       // late: one ping, then the next a period after it
        EXPECT_TRUE(peer.next("ping"));
        EXPECT_FALSE(peer.next("ping", 300ms));
        // 24 s bring none and one more brings the next: the period counts from the late ping, not
        // from when it was due.
        advance(24s);
        EXPECT_FALSE(peer.next("ping", 300ms));
        advance(1s);
        EXPECT_TRUE(peer.next("ping"));
    }
    // This peer prints the ping but does not answer it, so nothing arrives from it after it opens.
    WsPeer silent(dir, port, {"recv", "silent", "wait"});
    ASSERT_TRUE(silent.next("open")) << silent.errors();
    ASSERT_TRUE(silent.next("frame"));
    advance(25s);
    EXPECT_TRUE(silent.next("ping"));
    // 25 s and 34 s make 59 s without input, and the session is still open; the next second
    // completes 60 s and ends it.
    advance(34s);
    EXPECT_FALSE(silent.next("closed", 300ms));
    advance(1s);
    EXPECT_TRUE(silent.next("closed"));
}

TEST_F(WebSocketSession, AStopEndsOpenSessionsAndTheirConnectionsCountUntilThen)
{
    WebLimits limits;
    // With a single place, a second connection shows whether the session still occupies it.
    limits.connections = 1;
    Rig rig(certificate, limits);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    WsPeer peer(dir, port, {"recv", "cues"});
    ASSERT_TRUE(peer.next("open")) << peer.errors();
    ASSERT_TRUE(peer.next("frame"));
    rig.feed(numbered_cue(1));
    // A cue that makes it through shows that the session is running before the limit is tried.
    EXPECT_EQ(peer.next("cue"), "1");
    // The session holds the one connection allowed: the next peer is closed at accept.
    RawPeer second(port);
    ASSERT_TRUE(second.connected);
    EXPECT_TRUE(second.time_until_closed(5s));
    ASSERT_TRUE(rig.stop());
    // Nothing more reaches it: the next it hears is its end.
    const auto after = peer.next_line();
    // Reads whatever line is next, not the next one with a given prefix, so that a late cue would
    // be noticed.
    EXPECT_TRUE(after && after->starts_with("closed")) << after.value_or("nothing");
}

TEST_F(WebSocketSession, ABrowserThatStopsReadingResumesAtTheOldestKeptWhileAnotherGetsEveryFrame)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    WsPeer fast(dir, port, {"recv", "cues"});
    // The steps order the peer's behaviour: it takes its first frame, then stops reading until the
    // signal, then prints the cues that it gets.
    WsPeer slow(dir, port, {"small-buffer", "recv", "pause", "cues"});
    ASSERT_TRUE(fast.next("frame")) << fast.errors();
    ASSERT_TRUE(slow.next("frame")) << slow.errors();
    ASSERT_TRUE(slow.next("paused"));
    // The paused one's buffers fill, then 500 more cues go out.
    const auto total = cues_to_fill_a_paused_browser() + 500;
    // Each cue is confirmed by the fast browser before more are fed, so a paused one must not hold
    // the other back.
    ASSERT_TRUE(feed_paced(rig, fast, 0, total));

    slow.signal(SIGUSR1);
    std::vector<std::uint32_t> got;
    // Reads up to the last cue fed, or gives up when no line comes for 10 s.
    while (got.empty() || got.back() != total - 1) {
        const auto line = slow.next("cue");
        if (!line) {
            break;
        }
        got.push_back(static_cast<std::uint32_t>(std::stoul(*line)));
    }
    // What it took before its buffers filled, in order; nothing of what it lost; then the kept ones.
    std::size_t before = 0;
    // Measures the unbroken run from 0. If it got 0, 1, 2 and then 900, this stops at 3, the first
    // place where number and position differ.
    while (before < got.size() && got[before] == before) {
        ++before;
    }
    // The channel keeps the newest kBroadcastCapacity messages, so what remains runs from total
    // minus that up to total - 1.
    const auto oldest_kept = total - static_cast<std::uint32_t>(io::kBroadcastCapacity);
    EXPECT_GT(before, 0U);
    // An unbroken run up to the kept ones would mean that nothing was lost, and the test would
    // prove nothing.
    EXPECT_LT(before, oldest_kept) << "its buffers never filled";
    std::vector<std::uint32_t> kept(io::kBroadcastCapacity);
    std::iota(kept.begin(), kept.end(), oldest_kept);
    // Compares all that follows the first gap: exactly the kept cues, in order and with none
    // missing.
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + static_cast<std::ptrdiff_t>(before), got.end()), kept);
}

TEST_F(WebSocketSession, ABrowserThatStopsReadingIsClosedAtTheWriteLimitWhileAnotherGetsEveryFrame)
{
    auto clock = std::make_shared<io::ManualClock>();
    Rig rig(certificate, {}, std::filesystem::path("/config"), clock);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    const auto advance = [&](std::chrono::milliseconds d) { rig.on_thread([&] { clock->advance(d); }); };
    WsPeer fast(dir, port, {"recv", "cues"});
    WsPeer slow(dir, port, {"small-buffer", "recv", "pause", "cues"});
    ASSERT_TRUE(fast.next("frame")) << fast.errors();
    ASSERT_TRUE(slow.next("frame")) << slow.errors();
    ASSERT_TRUE(slow.next("paused"));
    const auto filling = cues_to_fill_a_paused_browser();
    // Fills the paused browser's buffers until a write to it can no longer complete; that write is
    // the one the limit measures.
    ASSERT_TRUE(feed_paced(rig, fast, 0, filling));

    // Its write has waited since then: it is closed at the limit, not before.
    const std::string kStalled = "debug WebSocket connection ended: a write stalled";
    // 29 s are not enough and the 30th closes it. The manual clock has stood still since the
    // start, so only these steps count.
    advance(29s);
    EXPECT_FALSE(test::eventually([&] { return log.count_containing(kStalled) > 0; }, 300ms));
    advance(1s);
    EXPECT_TRUE(test::eventually([&] { return log.count_containing(kStalled) == 1; }, 5s));
    // The other goes on as before.
    EXPECT_TRUE(feed_paced(rig, fast, filling, filling + 40));

    // The closed one reads what had reached it, then its end without a close frame.
    slow.signal(SIGUSR1);
    std::uint32_t cues = 0;
    std::optional<std::string> line;
    // Ends at the first line that is not a cue, or when the peer prints nothing more.
    while ((line = slow.next_line()) && line->starts_with("cue")) {
        ++cues;
    }
    // 1006 is what a WebSocket client reports when the connection ended with no close frame
    // received.
    EXPECT_EQ(line, "closed 1006");
    // Fewer than were fed, so some were still waiting on the server's side when it closed.
    EXPECT_LT(cues, filling);
}

TEST_F(WebSocketSession, APeerGoneWithoutACloseEndsItsSessionAndFreesItsConnection)
{
    WebLimits limits;
    // Only one connection is allowed, so the next browser can be served only after the session
    // that lost its peer is over.
    limits.connections = 1;
    Rig rig(certificate, limits);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    struct Case
    {
        const char* what;
        std::vector<std::string> steps;
        bool kill;
    };
    // Two ways to vanish: a killed process, whose socket the system closes, and a process that
    // ends with the connection reset. Neither sends a WebSocket close.
    const std::vector<Case> cases{{"killed", {"recv", "wait"}, true},
                                  {"connection reset", {"recv", "reset"}, false}};
    // Goes on counting over both cases, so each cue has its own number and one from before cannot
    // pass for the expected one.
    std::uint32_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gone = served_peer(dir, port, c.steps);
        ASSERT_TRUE(gone);
        if (c.kill) {
            gone->signal(SIGKILL);
        }
        // Gives the server something to write to the peer that has gone.
        rig.feed(numbered_cue(++sent)); // the next send
        // The one connection allowed is free again: a new browser is served, and the feed with it.
        auto next = served_peer(dir, port, {"recv", "cues"});
        ASSERT_TRUE(next);
        rig.feed(numbered_cue(++sent));
        EXPECT_EQ(next->next("cue"), std::to_string(sent));
    }
}

TEST_F(WebSocketSession, TheCloseOfAnOversizedMessageWaitsForTheBrowsersCloseOnlyUpToItsLimit)
{
    auto clock = std::make_shared<io::ManualClock>();
    Rig rig(certificate, {}, std::filesystem::path("/config"), clock);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    const auto advance = [&](std::chrono::milliseconds d) { rig.on_thread([&] { clock->advance(d); }); };
    TlsPeer peer(port);
    ASSERT_TRUE(peer.ready);
    // The upgrade is written by hand, because a WebSocket library would answer the close by itself
    // and this peer must not.
    ASSERT_TRUE(
        peer.send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    const auto reply = peer.reply();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->result_int(), 101);
    // A binary frame announced at 2 MiB (masked with a key of zeros), of which 1 MiB and 64 KiB come;
    // then the peer neither sends more nor answers the close.
    std::string frame{'\x82', '\xff', 0, 0, 0, 0, 0, '\x20', 0, 0, 0, 0, 0, 0};
    // 1,114,112 bytes: more than 1 MiB, yet less than the frame announced, so the server is left
    // waiting for the rest.
    frame.append((std::size_t{1} << 20) + 64 * 1024, '\0');
    ASSERT_TRUE(peer.send(frame));
    // The close frame as bytes: its last two, 0x03 and 0xf1, are 3 * 256 + 241 = 1009.
    ASSERT_TRUE(peer.read_until(std::string_view("\x88\x02\x03\xf1", 4), 5s)) << "no close 1009";
    // Taken from the default limits, so the test follows when that value changes.
    advance(WebSocketLimits{}.close_drain - 100ms);
    EXPECT_FALSE(peer.time_until_closed(300ms));
    advance(100ms);
    EXPECT_TRUE(peer.time_until_closed(5s));
}

TEST_F(WebSocketSession, TheUpgradeAnswersWithTheKeysAcceptAndNoSubprotocolOrExtension)
{
    Rig rig(certificate);
    const auto port = rig.start();
    ASSERT_NE(port, 0);
    // A path below /ws is upgraded just like /ws itself.
    for (const std::string_view target : {"/ws", "/ws/anything"}) {
        SCOPED_TRACE(std::string(target));
        TlsPeer peer(port);
        ASSERT_TRUE(peer.ready);
        // "Upgrade" stands second in its list and "WebSocket" has capitals, so the request is
        // accepted only if the fields are read as lists and without regard to case. A subprotocol
        // and an extension are offered to see them left out.
        ASSERT_TRUE(peer.send(
            fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, Upgrade\r\n"
                        "Upgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Protocol: chat\r\n"
                        "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n",
                        target)));
        const auto reply = peer.reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result_int(), 101);
        auto fields = fields_of(*reply);
        for (auto& f : fields) {
            // Only the name before the colon is put in lower case. The value stays as sent,
            // because the accept text is base64 and its case matters.
            std::transform(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.find(':')), f.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        // The WebSocket layer names itself in "server" whatever it is told; it is no part of the handshake.
        std::erase_if(fields, [](const std::string& f) { return f.starts_with("server:"); });
        // Sorted because the order of the fields has no meaning here.
        std::sort(fields.begin(), fields.end());
        // The accept value follows from the request's key alone, so the fixed key above gives this
        // one text. The list is complete: a protocol or extension field would make it differ.
        EXPECT_EQ(fields, (std::vector<std::string>{
                              "connection: upgrade",
                              "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "upgrade: websocket"}));
    }
}

} // namespace
} // namespace qm::web
