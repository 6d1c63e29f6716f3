// The web viewer's HTTPS server: TLS on one IPv4 port, HTTP/1.1 with keep-alive answered from the route
// table, the feed fan-out and the relay socket the browser sessions share.
#pragma once

#include "web/web_certificate.hpp"
#include "web/web_server.hpp"
#include "web/web_socket_session.hpp"

#include "io/clock.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace qm::web {

// What one peer may cost. A limit reached ends that connection only.
struct WebLimits
{
    std::chrono::milliseconds handshake{std::chrono::seconds(10)};
    std::chrono::milliseconds request_header{std::chrono::seconds(30)};  // from its first byte
    std::chrono::milliseconds keep_alive_idle{std::chrono::seconds(60)}; // between requests
    std::chrono::milliseconds write_stall{std::chrono::seconds(30)};     // one reply's write
    std::size_t header_bytes = 16 * 1024;
    std::size_t body_bytes = 64 * 1024; // a longer request body gets 413 and the connection is closed
    std::size_t connections = 64;       // open at once; one more is closed right at accept
    // The pause after a failed accept: with the descriptors exhausted an instant retry would spin.
    std::chrono::milliseconds accept_retry{100};
    WebSocketLimits websocket; // each browser session on "/ws"
};

// At every start: the certificate's two files (made first when missing) from `config_dir`, the TLS
// configuration from them, then the listener on the port. A stop ends the listener and closes every open
// connection, WebSocket sessions included. `clock` (the steady clock when null) times the sessions'
// keepalive and limits. Its sockets and timers exist only while it runs. Thread-safe: no (the network
// thread).
std::shared_ptr<WebServer> make_https_web_server(std::shared_ptr<WebCertificate> certificate,
                                                 std::optional<std::filesystem::path> config_dir,
                                                 WebLimits limits = {},
                                                 std::shared_ptr<io::Clock> clock = {});

} // namespace qm::web
