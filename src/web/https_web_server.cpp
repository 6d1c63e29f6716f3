// The HTTPS web server: start, accept loop, connections and the feed's forwarder, all on the network thread.
#include "web/https_web_server.hpp"

#include "io/broadcast_channel.hpp"
#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"
#include "logging/rate_limit.hpp"
#include "net/manager/task_handle.hpp"
#include "web/web_routes.hpp"
#include "web/web_tls.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <system_error>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace qm::web {

namespace {

using log::net_log;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr int kBacklog = 128;
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

using TlsStream = ssl::stream<beast::tcp_stream>;

// The lines peers can cause, each limited on its own. The accept failure repeats every pause while the
// descriptors stay exhausted: one line per window with its count.
struct PeerLines
{
    log::RateLimit accept_failed{1};
    log::RateLimit refused;
    log::RateLimit handshake_failed;
    log::RateLimit connection_ended;
};

std::string peer_text(const tcp::endpoint& peer)
{
    return fmt::format("{}:{}", peer.address().to_string(), peer.port());
}

// The connections of one run: counted against the limit and closed at its stop.
class OpenConnections
{
  public:
    std::size_t size() const { return streams_.size(); }
    std::uint64_t add(beast::tcp_stream& stream)
    {
        streams_.emplace(next_, &stream);
        return next_++;
    }
    void remove(std::uint64_t id) { streams_.erase(id); }
    // Their pending reads and writes end with operation_aborted; each connection then ends by itself.
    void close_all()
    {
        for (auto& [id, stream] : streams_) {
            stream->close();
        }
    }

  private:
    std::map<std::uint64_t, beast::tcp_stream*> streams_;
    std::uint64_t next_ = 0;
};

// What the run shares with its accept loop and connections (and, later, the browser sessions).
struct RunShared
{
    WebLimits limits;
    std::shared_ptr<PeerLines> lines;
    std::shared_ptr<ssl::context> tls;
    OpenConnections open;
    ModeCell viewer_mode;
    net::BrvEventPoster brv_events;
    io::SharedUdpSocket relay; // null when its bind failed
    std::optional<io::BroadcastSender<WebFrame>> fan_out;
    std::shared_ptr<io::Clock> clock;
    std::shared_ptr<WebSocketLines> ws_lines;
};

// One accepted connection, counted from its accept until its task has ended.
struct Connection
{
    Connection(tcp::socket socket, const std::shared_ptr<RunShared>& shared)
        : stream(beast::tcp_stream(std::move(socket)), *shared->tls), run(shared),
          id(shared->open.add(beast::get_lowest_layer(stream)))
    {
    }
    ~Connection() { run->open.remove(id); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    TlsStream stream;
    std::shared_ptr<RunShared> run;
    std::uint64_t id;
};

// Ends that are no error: the peer closed (with or without TLS close_notify), or the server's stop did.
bool clean_end(const beast::error_code& ec)
{
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == ssl::error::stream_truncated ||
           ec == asio::error::operation_aborted;
}

// The HTTP/2 connection preface ("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"): HTTP/2 spoken without negotiating
// it. The parser refuses its version, so its bytes are still unread.
bool starts_http2(const beast::flat_buffer& unread, const beast::error_code& ec)
{
    constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n";
    const auto data = unread.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    return ec && bytes.starts_with(kPreface);
}

asio::awaitable<beast::error_code> reply_too_large(Connection& c, unsigned version)
{
    http::response<http::empty_body> reply{http::status::payload_too_large, version};
    reply.keep_alive(false);
    reply.prepare_payload();
    beast::get_lowest_layer(c.stream).expires_after(c.run->limits.write_stall);
    auto [ec, written] = co_await http::async_write(c.stream, reply, kTuple);
    (void)written;
    co_return ec;
}

// How serving requests ended: the reason (empty for a clean end), or a WebSocket upgrade to accept.
struct Served
{
    std::string ended;
    std::optional<http::request<http::empty_body>> upgrade;
    Served(std::string reason = {}) : ended(std::move(reason)) {}
};

// Requests one after the other on the connection until the peer closes, asks to close, fails, or
// switches to WebSocket.
asio::awaitable<Served> serve_requests(Connection& c)
{
    const auto& limits = c.run->limits;
    auto& tcp_layer = beast::get_lowest_layer(c.stream);
    beast::flat_buffer buffer;
    std::array<char, 4096> discard{};
    for (bool first = true;; first = false) {
        if (!first && buffer.size() == 0) {
            // Idle between requests: the next one's first bytes.
            tcp_layer.expires_after(limits.keep_alive_idle);
            auto [ec, n] = co_await c.stream.async_read_some(buffer.prepare(1024), kTuple);
            if (ec) {
                co_return clean_end(ec) ? std::string() : ec.message();
            }
            buffer.commit(n);
        }
        http::request_parser<http::buffer_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
        parser.body_limit(limits.body_bytes);
        tcp_layer.expires_after(limits.request_header);
        auto [header_ec, header_n] = co_await http::async_read_header(c.stream, buffer, parser, kTuple);
        (void)header_n;
        beast::error_code ec = header_ec;
        if (first && starts_http2(buffer, ec)) {
            co_return "HTTP/2 is not served";
        }
        // The body is read and dropped: no route takes one.
        while (!ec && !parser.is_done()) {
            parser.get().body().data = discard.data();
            parser.get().body().size = discard.size();
            auto [body_ec, body_n] = co_await http::async_read(c.stream, buffer, parser, kTuple);
            (void)body_n;
            ec = body_ec == http::error::need_buffer ? beast::error_code{} : body_ec;
        }
        if (ec == http::error::body_limit) {
            (void)co_await reply_too_large(c, parser.get().version());
            co_return ec.message();
        }
        if (ec) {
            co_return clean_end(ec) ? std::string() : ec.message();
        }

        const auto& request = parser.get();
        const WebReply route = route_web_request(request);
        if (route.websocket) {
            Served upgraded;
            upgraded.upgrade.emplace(http::request_header<>(request));
            co_return upgraded;
        }
        http::response<http::span_body<const unsigned char>> reply{static_cast<http::status>(route.status),
                                                                   request.version()};
        if (!route.content_type.empty()) {
            reply.set(http::field::content_type, route.content_type);
        }
        if (route.immutable) {
            reply.set(http::field::cache_control, kImmutable);
        }
        reply.keep_alive(request.keep_alive());
        if (request.method() == http::verb::head) {
            // The length of what a GET would get, and no body: a body here would be read as the next reply.
            reply.content_length(route.body.size());
        } else {
            reply.body() = {route.body.data(), route.body.size()};
            reply.prepare_payload();
        }
        tcp_layer.expires_after(limits.write_stall);
        auto [write_ec, written] = co_await http::async_write(c.stream, reply, kTuple);
        (void)written;
        if (write_ec) {
            co_return clean_end(write_ec) ? std::string() : write_ec.message();
        }
        if (!reply.keep_alive()) {
            tcp_layer.expires_after(limits.write_stall);
            auto [shutdown_ec] = co_await c.stream.async_shutdown(kTuple);
            (void)shutdown_ec;
            co_return std::string();
        }
    }
}

// The switch to WebSocket: the browser's receiver is subscribed before the 101 goes out, so nothing sent
// after the upgrade is missed. The connection stays counted until the session has ended.
asio::awaitable<void> serve_websocket(Connection& c, const http::request<http::empty_body>& request)
{
    namespace websocket = beast::websocket;
    auto& run = *c.run;
    if (!run.fan_out) {
        co_return; // the server is stopping
    }
    WebSocketStream ws(c.stream);
    // No subprotocol and no extension: compression stays off (the stream's default), and no decorator adds
    // a "sec-websocket-protocol".
    ws.read_message_max(run.limits.websocket.message_bytes);
    WebSocketSessionArgs args{.feed = run.fan_out->subscribe(),
                              .viewer_mode = run.viewer_mode ? run.viewer_mode->load() : std::uint8_t{0},
                              .brv_events = run.brv_events,
                              .relay = run.relay,
                              .clock = run.clock,
                              .limits = run.limits.websocket,
                              .lines = run.ws_lines};
    beast::get_lowest_layer(c.stream).expires_after(run.limits.write_stall);
    auto [ec] = co_await ws.async_accept(request, kTuple);
    if (ec) {
        co_return; // the browser has gone
    }
    co_await run_web_socket_session(ws, std::move(args));
}

asio::awaitable<void> serve_connection(std::unique_ptr<Connection> c, tcp::endpoint peer)
{
    auto& lines = *c->run->lines;
    beast::get_lowest_layer(c->stream).expires_after(c->run->limits.handshake);
    auto [handshake_ec] = co_await c->stream.async_handshake(ssl::stream_base::server, kTuple);
    if (handshake_ec) {
        if (const auto suppressed = lines.handshake_failed.admit()) {
            net_log().debug("TLS handshake from {} failed: {}{}", peer_text(peer), handshake_ec.message(),
                            log::suppressed_note(*suppressed));
        }
        co_return;
    }
    auto served = co_await serve_requests(*c);
    if (served.upgrade) {
        co_await serve_websocket(*c, *served.upgrade);
        co_return;
    }
    const auto& ended = served.ended;
    if (!ended.empty()) {
        if (const auto suppressed = lines.connection_ended.admit()) {
            net_log().debug("HTTPS connection from {} ended: {}{}", peer_text(peer), ended,
                            log::suppressed_note(*suppressed));
        }
    }
}

// The listener: IPv4 only, closed on exec, SO_REUSEADDR, backlog 128. The error text when it cannot be had.
std::optional<std::string> open_listener(tcp::acceptor& acceptor, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::system_category().message(errno);
    }
    beast::error_code ec;
    acceptor.assign(tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return ec.message();
    }
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) {
        acceptor.bind(tcp::endpoint(tcp::v4(), port), ec);
    }
    if (!ec) {
        acceptor.listen(kBacklog, ec);
    }
    if (ec) {
        acceptor.close();
        return ec.message();
    }
    return std::nullopt;
}

asio::awaitable<void> run_accept_loop(std::uint16_t port, std::shared_ptr<RunShared> shared)
{
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor);
    if (const auto error = open_listener(acceptor, port)) {
        net_log().error("Failed to bind web server to port {}: {}", port, *error);
        co_return;
    }
    asio::steady_timer pause(executor);
    auto& lines = *shared->lines;
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // accept4 gives the connection closed-on-exec from the start; a descriptor already waiting is
        // taken before the next readiness wait, which the listener's edge-triggered readiness needs.
        const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
                if (ec) {
                    co_return;
                }
                continue;
            }
            if (const auto suppressed = lines.accept_failed.admit()) {
                net_log().warn("TCP accept failed: {}{}", std::system_category().message(error),
                               log::suppressed_note(*suppressed));
            }
            pause.expires_after(shared->limits.accept_retry);
            auto [ec] = co_await pause.async_wait(kTuple);
            if (ec) {
                co_return;
            }
            continue;
        }
        const tcp::endpoint peer(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)),
                                 ntohs(address.sin_port));
        tcp::socket socket(executor);
        beast::error_code ec;
        socket.assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            continue;
        }
        // A reply goes out in several TLS records: Nagle's wait for the peer's delayed ACK would hold its
        // last one some 40 ms.
        socket.set_option(tcp::no_delay(true), ec);
        if (shared->open.size() >= shared->limits.connections) {
            if (const auto suppressed = lines.refused.admit()) {
                net_log().warn("Web server refused a connection from {}: {} connections are open{}",
                               peer_text(peer), shared->open.size(), log::suppressed_note(*suppressed));
            }
            continue; // closed as it goes
        }
        net::spawn_detached(executor,
                            serve_connection(std::make_unique<Connection>(std::move(socket), shared), peer),
                            "web server connection");
    }
}

// Writes each feed message's frame once and moves it into the fan-out until the feed disconnects; `alive`
// goes with it, which tells the server its feed has gone.
asio::awaitable<void> forward_web_feed(net::QueueReceiver<FeedMessage> feed,
                                       io::BroadcastSender<WebFrame> fan_out,
                                       net::QueueSender<net::Unit> alive)
{
    (void)alive;
    for (;;) {
        auto message = co_await feed.receive();
        if (!message) {
            co_return;
        }
        if (auto frame = encode_feed_frame(*message)) {
            fan_out.send(std::move(*frame));
        }
    }
}

// True for the shutdown signal (or the end of its channel), false when the feed has gone.
asio::awaitable<bool> wait_for_stop(std::shared_ptr<net::QueueReceiver<net::Unit>> shutdown,
                                    net::QueueReceiver<net::Unit>& feed_alive)
{
    auto first = co_await (shutdown->receive() || feed_alive.receive());
    co_return first.index() == 0;
}

class HttpsWebServer final : public WebServer
{
  public:
    HttpsWebServer(std::shared_ptr<WebCertificate> certificate,
                   std::optional<std::filesystem::path> config_dir, WebLimits limits,
                   std::shared_ptr<io::Clock> clock)
        : certificate_(std::move(certificate)), config_dir_(std::move(config_dir)), limits_(limits),
          clock_(clock ? std::move(clock) : std::make_shared<io::SteadyClock>())
    {
    }

    asio::awaitable<void> run(WebServerArgs args) override
    {
        auto executor = co_await asio::this_coro::executor;
        auto shared = std::make_shared<RunShared>();
        shared->limits = limits_;
        shared->lines = lines_;
        shared->viewer_mode = args.web_viewer_mode;
        shared->brv_events = args.brv_events;
        shared->clock = clock_;
        shared->ws_lines = ws_lines_;

        // 1. The fan-out; 2. the relay socket.
        shared->fan_out.emplace(executor, io::kBroadcastCapacity);
        io::UdpSocketOptions relay;
        relay.bind = asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0);
        relay.close_on_exec = true;
        relay.multicast_loopback = false;
        relay.best_effort = {io::UdpSocketStep::multicast_loopback};
        auto opened = io::open_udp_socket(executor, relay);
        if (opened.socket) {
            shared->relay = std::make_shared<asio::ip::udp::socket>(std::move(*opened.socket));
        } else {
            net_log().error("Failed to bind ws->multicast socket: {}", opened.failure->message);
        }

        // 3. The forwarder, on its own until the feed disconnects.
        auto [alive, feed_alive] = net::make_queue<net::Unit>(executor, 1);
        net::spawn_detached(executor,
                            forward_web_feed(std::move(args.feed), *shared->fan_out, std::move(alive)),
                            "web feed forwarder");

        // 4. The TLS configuration from the certificate's files, looked for again at every start.
        auto tls = build_web_tls_context(certificate_ ? certificate_->ensure_web_certificate(config_dir_)
                                                      : std::nullopt);
        if (!tls) {
            net_log().error("Failed to build TLS acceptor for web server: {}", tls.error());
            co_return;
        }
        shared->tls = std::move(*tls);

        // 5. Listen until the stop; a listener that could not be had still waits for it.
        bool signalled = false;
        auto first =
            co_await (run_accept_loop(args.port, shared) || wait_for_stop(args.shutdown, feed_alive));
        if (first.index() == 1) {
            signalled = std::get<1>(first);
        } else {
            signalled = co_await wait_for_stop(args.shutdown, feed_alive);
        }
        if (signalled) {
            net_log().info("Web server shutdown signal received, stopping server...");
        }
        // An open page sees the server go and reconnects to the next one.
        shared->open.close_all();
        shared->relay.reset();
        shared->fan_out.reset();
    }

  private:
    std::shared_ptr<WebCertificate> certificate_;
    std::optional<std::filesystem::path> config_dir_;
    WebLimits limits_;
    std::shared_ptr<PeerLines> lines_ = std::make_shared<PeerLines>();
    std::shared_ptr<io::Clock> clock_;
    std::shared_ptr<WebSocketLines> ws_lines_ = std::make_shared<WebSocketLines>();
};

} // namespace

std::shared_ptr<WebServer> make_https_web_server(std::shared_ptr<WebCertificate> certificate,
                                                 std::optional<std::filesystem::path> config_dir,
                                                 WebLimits limits, std::shared_ptr<io::Clock> clock)
{
    return std::make_shared<HttpsWebServer>(std::move(certificate), std::move(config_dir), limits,
                                            std::move(clock));
}

} // namespace qm::web
