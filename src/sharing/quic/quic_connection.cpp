#include "sharing/quic/quic_connection.hpp"

#include "io/socket_address.hpp"
#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <array>
#include <deque>
#include <map>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::sharing {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

// The three TLS 1.3 suites and the key-exchange groups in the order offered; TLS 1.2 stays enabled with
// its ECDHE suites, which QUIC never negotiates. No middlebox compatibility mode in QUIC.
constexpr const char* kPriority =
    "NONE:+VERS-TLS1.3:+VERS-TLS1.2:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
    "+AEAD:+ECDHE-ECDSA:+ECDHE-RSA:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:"
    "+SIGN-ALL:+COMP-NULL:%DISABLE_TLS13_COMPAT_MODE";

constexpr std::size_t kDatagramBufferBytes = 1024 * 1024;
constexpr std::size_t kMaxTxPayload = 1452; // path MTU discovery probes up to this
constexpr std::size_t kWriteBuffer = 1500;
// Room a datagram frame leaves in a short-header packet: flags, the longest connection id, packet
// number, AEAD tag, frame type and length.
constexpr std::size_t kDatagramOverhead = 1 + NGTCP2_MAX_CIDLEN + 4 + 16 + 1 + 4;

ngtcp2_tstamp to_tstamp(io::Clock::time_point t)
{
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

void random_bytes(std::uint8_t* dest, std::size_t size)
{
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
}

std::string alert_text(std::uint64_t code)
{
    const auto alert = static_cast<gnutls_alert_description_t>(code & 0xff);
    std::string_view name =
        gnutls_alert_get_strname(alert) != nullptr ? gnutls_alert_get_strname(alert) : "unknown";
    if (name.starts_with("GNUTLS_A_")) {
        name.remove_prefix(9);
    }
    return fmt::format("TLS alert {} (0x{:x})", name, code);
}

} // namespace

std::string QuicCloseReason::text() const
{
    switch (kind) {
    case Kind::closed_here:
        return "closed here";
    case Kind::application:
        return fmt::format("closed by the node: code {} \"{}\"", code, reason);
    case Kind::transport:
        if ((code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR) {
            return fmt::format("closed by the node: {}", alert_text(code));
        }
        return reason.empty()
                   ? fmt::format("closed by the node: transport error 0x{:x}", code)
                   : fmt::format("closed by the node: transport error 0x{:x} \"{}\"", code, reason);
    case Kind::idle:
        return "idle timeout";
    case Kind::failed:
        return reason;
    }
    return reason;
}

bool is_valid_dns_name(std::string_view name)
{
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto dot = name.find('.', start);
        const auto label =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            const bool ok =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
    return false;
}

struct StreamState
{
    // Each write's bytes as a chunk of its own, kept until the stream is closed: ngtcp2 sends and resends
    // from the very bytes it was handed, so they must never move (a growing buffer would reallocate under
    // it and resend freed memory).
    std::deque<std::vector<std::uint8_t>> out;
    std::size_t queued = 0;       // bytes in `out`
    std::size_t sent = 0;         // bytes handed to ngtcp2
    std::size_t next_chunk = 0;   // the chunk that holds the next byte to hand over
    std::size_t chunk_offset = 0; // and where in it
    bool fin_wanted = false;
    bool fin_sent = false;
    std::deque<std::uint8_t> in;
    bool fin_received = false;
    std::optional<std::uint64_t> reset_code;
    bool closed = false;
};

struct QuicCore : std::enable_shared_from_this<QuicCore>
{
    QuicCore(asio::any_io_executor executor, io::Clock& clock_, udp::socket socket_)
        : clock(clock_), socket(std::move(socket_)), events(executor), rearm(executor)
    {
        events.expires_at(asio::steady_timer::time_point::max());
        rearm.expires_at(asio::steady_timer::time_point::max());
    }
    ~QuicCore()
    {
        if (conn != nullptr) {
            ngtcp2_conn_del(conn);
        }
        if (session != nullptr) {
            gnutls_deinit(session);
        }
        if (credentials != nullptr) {
            gnutls_certificate_free_credentials(credentials);
        }
    }
    QuicCore(const QuicCore&) = delete;
    QuicCore& operator=(const QuicCore&) = delete;

    ngtcp2_tstamp now() const { return to_tstamp(clock.now()); }

    void notify() { events.cancel(); }
    asio::awaitable<void> wait_event() { co_await events.async_wait(asio::as_tuple(asio::use_awaitable)); }

    bool start_receive_and_timer();
    void receive();
    void on_packet(std::size_t size);
    void write();
    void send_packet(const std::uint8_t* data, std::size_t size);
    void finish(QuicCloseReason reason);
    void fail_fatal(int rv);
    // Sends CONNECTION_CLOSE with `ccerr` and ends the connection as `reason`.
    void close_with(const ngtcp2_connection_close_error& ccerr, QuicCloseReason reason);
    std::string handshake_error_text(int rv) const;
    void shut_down();
    asio::awaitable<void> expiry_loop();
    void schedule_expiry();

    io::Clock& clock;
    udp::socket socket;
    asio::steady_timer events; // cancelled to wake every waiter, never expires
    asio::steady_timer rearm;  // cancelled when ngtcp2 wants an earlier expiry
    ngtcp2_tstamp armed_at = UINT64_MAX;
    bool expiry_loop_running = false;

    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
    ngtcp2_conn* conn = nullptr;
    ngtcp2_crypto_conn_ref conn_ref{
        [](ngtcp2_crypto_conn_ref* ref) { return static_cast<QuicCore*>(ref->user_data)->conn; }, this};
    sockaddr_storage local_addr{};
    sockaddr_storage remote_addr{};
    ngtcp2_path path{};
    udp::endpoint remote;
    udp::endpoint local;
    std::string server_name;

    std::array<std::uint8_t, 65536> receive_buffer{};
    bool handshake_completed = false;
    std::optional<std::string> handshake_refusal; // set when our own checks refuse the handshake
    std::optional<QuicCloseReason> close_reason;

    std::deque<std::vector<std::uint8_t>> inbound;
    std::size_t inbound_bytes = 0;
    std::deque<std::vector<std::uint8_t>> outbound;
    std::size_t outbound_bytes = 0;
    std::map<std::int64_t, StreamState> streams;
    bool streams_blocked = false;
};

namespace {

int on_handshake_completed(ngtcp2_conn*, void* user)
{
    auto* core = static_cast<QuicCore*>(user);
    gnutls_datum_t alpn{};
    if (gnutls_alpn_get_selected_protocol(core->session, &alpn) != 0 ||
        std::string_view(reinterpret_cast<const char*>(alpn.data), alpn.size) != kQuicAlpn) {
        core->handshake_refusal = "the node agreed no ALPN id \"quillmarsh-quic/1.0\"";
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    core->handshake_completed = true;
    core->notify();
    return 0;
}

int on_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size, void* user)
{
    auto* core = static_cast<QuicCore*>(user);
    // The receive buffer holds 1 MiB; the oldest datagrams go first when the reader falls behind.
    while (!core->inbound.empty() && core->inbound_bytes + size > kDatagramBufferBytes) {
        core->inbound_bytes -= core->inbound.front().size();
        core->inbound.pop_front();
    }
    core->inbound.emplace_back(data, data + size);
    core->inbound_bytes += size;
    core->notify();
    return 0;
}

int on_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id, std::uint64_t,
                        const std::uint8_t* data, std::size_t size, void* user, void*)
{
    auto* core = static_cast<QuicCore*>(user);
    auto& stream = core->streams[id];
    stream.in.insert(stream.in.end(), data, data + size);
    if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0) {
        stream.fin_received = true;
    }
    ngtcp2_conn_extend_max_stream_offset(conn, id, size);
    ngtcp2_conn_extend_max_offset(conn, size);
    core->notify();
    return 0;
}

int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user, void*)
{
    auto* core = static_cast<QuicCore*>(user);
    core->streams[id].reset_code = code;
    core->notify();
    return 0;
}

int on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id, std::uint64_t, void* user, void*)
{
    auto* core = static_cast<QuicCore*>(user);
    if (auto it = core->streams.find(id); it != core->streams.end()) {
        it->second.closed = true;
        it->second.out.clear(); // nothing more is sent or resent
    }
    core->notify();
    return 0;
}

int on_extend_max_streams(ngtcp2_conn*, std::uint64_t, void* user)
{
    static_cast<QuicCore*>(user)->notify();
    return 0;
}

int on_extend_max_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user, void*)
{
    static_cast<QuicCore*>(user)->notify();
    return 0;
}

void on_rand(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*)
{
    random_bytes(dest, size);
}

int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*)
{
    random_bytes(cid->data, cidlen);
    cid->datalen = cidlen;
    random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    return 0;
}

// The trust store: only SSL_CERT_FILE and SSL_CERT_DIR when either is set, else the system's. The number
// of certificates loaded.
int load_trust(gnutls_certificate_credentials_t credentials, const Environment& environment)
{
    const auto file = read_env_utf8(environment, "SSL_CERT_FILE");
    const auto dir = read_env_utf8(environment, "SSL_CERT_DIR");
    if (!file && !dir) {
        return std::max(0, gnutls_certificate_set_x509_system_trust(credentials));
    }
    int loaded = 0;
    if (file && !file->empty()) {
        loaded += std::max(
            0, gnutls_certificate_set_x509_trust_file(credentials, file->c_str(), GNUTLS_X509_FMT_PEM));
    }
    if (dir) {
        std::string_view rest = *dir;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string one(rest.substr(0, colon));
            if (!one.empty()) {
                loaded += std::max(
                    0, gnutls_certificate_set_x509_trust_dir(credentials, one.c_str(), GNUTLS_X509_FMT_PEM));
            }
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    return loaded;
}

} // namespace

bool QuicCore::start_receive_and_timer()
{
    receive();
    schedule_expiry();
    return true;
}

void QuicCore::receive()
{
    socket.async_receive(asio::buffer(receive_buffer),
                         [self = shared_from_this()](const boost::system::error_code& ec, std::size_t size) {
                             if (self->close_reason) {
                                 return;
                             }
                             if (ec == asio::error::operation_aborted) {
                                 return;
                             }
                             // ICMP errors of a connected socket (nothing listens yet) are not fatal:
                             // the handshake's deadline or the idle timeout decides.
                             if (!ec) {
                                 self->on_packet(size);
                             }
                             if (!self->close_reason) {
                                 self->receive();
                             }
                         });
}

void QuicCore::on_packet(std::size_t size)
{
    ngtcp2_pkt_info pi{};
    const int rv = ngtcp2_conn_read_pkt(conn, &path, &pi, receive_buffer.data(), size, now());
    if (rv == 0) {
        write();
        return;
    }
    if (rv == NGTCP2_ERR_DISCARD_PKT) {
        return; // what ngtcp2 refuses is dropped without a line
    }
    if (rv == NGTCP2_ERR_DRAINING || rv == NGTCP2_ERR_CLOSING) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_conn_get_connection_close_error(conn, &ccerr);
        QuicCloseReason reason;
        reason.kind = ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION
                          ? QuicCloseReason::Kind::application
                          : QuicCloseReason::Kind::transport;
        reason.code = ccerr.error_code;
        reason.reason.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
        finish(std::move(reason));
        return;
    }
    fail_fatal(rv);
}

std::string QuicCore::handshake_error_text(int rv) const
{
    if (handshake_refusal) {
        return *handshake_refusal;
    }
    if (session != nullptr) {
        const unsigned status = gnutls_session_get_verify_cert_status(session);
        if (status != 0) {
            gnutls_datum_t text{};
            std::string out = "certificate verification failed";
            if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                std::string_view printed(reinterpret_cast<const char*>(text.data), text.size);
                while (!printed.empty() && (printed.back() == ' ' || printed.back() == '\0')) {
                    printed.remove_suffix(1);
                }
                out += fmt::format(": {}", printed);
                gnutls_free(text.data);
            }
            return out;
        }
    }
    if (const auto alert = ngtcp2_conn_get_tls_alert(conn); alert != 0) {
        return alert_text(NGTCP2_CRYPTO_ERROR | alert);
    }
    return ngtcp2_strerror(rv);
}

void QuicCore::fail_fatal(int rv)
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (rv == NGTCP2_ERR_CRYPTO || handshake_refusal) {
        const auto alert = handshake_refusal ? std::uint8_t{120} : ngtcp2_conn_get_tls_alert(conn);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    }
    close_with(ccerr, QuicCloseReason{QuicCloseReason::Kind::failed, 0, handshake_error_text(rv)});
}

void QuicCore::close_with(const ngtcp2_connection_close_error& ccerr, QuicCloseReason reason)
{
    if (close_reason) {
        return;
    }
    if (!ngtcp2_conn_is_in_closing_period(conn) && !ngtcp2_conn_is_in_draining_period(conn)) {
        std::array<std::uint8_t, kWriteBuffer> buf{};
        ngtcp2_pkt_info pi{};
        const auto n =
            ngtcp2_conn_write_connection_close(conn, nullptr, &pi, buf.data(), buf.size(), &ccerr, now());
        if (n > 0) {
            send_packet(buf.data(), static_cast<std::size_t>(n));
        }
    }
    finish(std::move(reason));
}

void QuicCore::finish(QuicCloseReason reason)
{
    if (close_reason) {
        return;
    }
    close_reason = std::move(reason);
    boost::system::error_code ignored;
    socket.close(ignored);
    rearm.cancel();
    notify();
}

void QuicCore::shut_down()
{
    if (close_reason) {
        return;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (handshake_completed) {
        ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
        close_with(ccerr, QuicCloseReason{QuicCloseReason::Kind::closed_here, 0, {}});
    } else {
        finish(QuicCloseReason{QuicCloseReason::Kind::closed_here, 0, {}});
    }
}

void QuicCore::send_packet(const std::uint8_t* data, std::size_t size)
{
    boost::system::error_code ec;
    // One QUIC datagram per send; a full socket buffer drops it like the network would.
    socket.send(asio::buffer(data, size), 0, ec);
}

void QuicCore::write()
{
    if (close_reason) {
        return;
    }
    std::array<std::uint8_t, kWriteBuffer> buf{};
    ngtcp2_pkt_info pi{};
    const auto ts = now();
    std::vector<std::int64_t> blocked;
    for (int round = 0; round < 4096; ++round) {
        ngtcp2_ssize n = 0;
        StreamState* stream = nullptr;
        std::int64_t stream_id = -1;
        if (handshake_completed) {
            for (auto& [id, s] : streams) {
                const bool pending = s.sent < s.queued || (s.fin_wanted && !s.fin_sent);
                if (pending && !s.closed && !s.reset_code &&
                    std::find(blocked.begin(), blocked.end(), id) == blocked.end()) {
                    stream = &s;
                    stream_id = id;
                    break;
                }
            }
        }
        if (stream != nullptr) {
            ngtcp2_ssize written = -1;
            ngtcp2_vec vec{nullptr, 0};
            bool last_chunk = true;
            if (stream->next_chunk < stream->out.size()) {
                auto& chunk = stream->out[stream->next_chunk];
                vec = {chunk.data() + stream->chunk_offset, chunk.size() - stream->chunk_offset};
                last_chunk = stream->next_chunk + 1 == stream->out.size();
            }
            const std::uint32_t flags = stream->fin_wanted && last_chunk ? NGTCP2_WRITE_STREAM_FLAG_FIN
                                                                         : NGTCP2_WRITE_STREAM_FLAG_NONE;
            n = ngtcp2_conn_writev_stream(conn, nullptr, &pi, buf.data(), buf.size(), &written, flags,
                                          stream_id, &vec, 1, ts);
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                blocked.push_back(stream_id);
                continue;
            }
            if (written >= 0) {
                stream->sent += static_cast<std::size_t>(written);
                stream->chunk_offset += static_cast<std::size_t>(written);
                if (stream->next_chunk < stream->out.size() &&
                    stream->chunk_offset == stream->out[stream->next_chunk].size()) {
                    ++stream->next_chunk;
                    stream->chunk_offset = 0;
                }
                if (stream->fin_wanted && stream->sent == stream->queued) {
                    stream->fin_sent = true;
                }
                notify();
            }
        } else if (handshake_completed && !outbound.empty()) {
            int accepted = 0;
            const ngtcp2_vec vec{outbound.front().data(), outbound.front().size()};
            n = ngtcp2_conn_writev_datagram(conn, nullptr, &pi, buf.data(), buf.size(), &accepted,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, ts);
            if (accepted != 0 || n == NGTCP2_ERR_INVALID_ARGUMENT) {
                outbound_bytes -= outbound.front().size();
                outbound.pop_front();
                if (n == NGTCP2_ERR_INVALID_ARGUMENT) {
                    continue;
                }
            }
        } else {
            n = ngtcp2_conn_write_pkt(conn, nullptr, &pi, buf.data(), buf.size(), ts);
        }
        if (n == NGTCP2_ERR_WRITE_MORE) {
            continue;
        }
        if (n < 0) {
            fail_fatal(static_cast<int>(n));
            return;
        }
        if (n == 0) {
            break;
        }
        send_packet(buf.data(), static_cast<std::size_t>(n));
    }
    schedule_expiry();
}

void QuicCore::schedule_expiry()
{
    if (close_reason) {
        return;
    }
    const auto expiry = ngtcp2_conn_get_expiry(conn);
    if (!expiry_loop_running) {
        expiry_loop_running = true;
        asio::co_spawn(
            socket.get_executor(), [self = shared_from_this()] { return self->expiry_loop(); },
            asio::detached);
        return;
    }
    if (expiry < armed_at) {
        rearm.cancel();
    }
}

asio::awaitable<void> QuicCore::expiry_loop()
{
    auto self = shared_from_this();
    while (!close_reason) {
        const auto expiry = ngtcp2_conn_get_expiry(conn);
        armed_at = expiry;
        if (expiry == UINT64_MAX) {
            co_await rearm.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        const auto at = io::Clock::time_point(
            std::chrono::duration_cast<io::Clock::duration>(std::chrono::nanoseconds(expiry)));
        const auto woken =
            co_await (clock.sleep_until(at) || rearm.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (close_reason) {
            break;
        }
        if (woken.index() != 0) {
            continue;
        }
        const int rv = ngtcp2_conn_handle_expiry(conn, now());
        if (rv == NGTCP2_ERR_IDLE_CLOSE) {
            finish(QuicCloseReason{QuicCloseReason::Kind::idle, 0, {}});
            break;
        }
        if (rv != 0) {
            fail_fatal(rv);
            break;
        }
        write();
    }
    expiry_loop_running = false;
}

namespace {

// Closes the connection when the last handle goes.
struct Owner
{
    explicit Owner(std::shared_ptr<QuicCore> c) : core(std::move(c)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { core->shut_down(); }
    std::shared_ptr<QuicCore> core;
};

std::shared_ptr<void> make_owner(std::shared_ptr<QuicCore> core)
{
    return std::make_shared<Owner>(std::move(core));
}

} // namespace

QuicConnection::QuicConnection(std::shared_ptr<QuicCore> core)
    : owner_(make_owner(core)), core_(std::move(core))
{
}

udp::endpoint QuicConnection::remote_address() const
{
    return core_->remote;
}

udp::endpoint QuicConnection::local_address() const
{
    return core_->local;
}

bool QuicConnection::closed() const
{
    return core_->close_reason.has_value();
}

std::optional<std::size_t> QuicConnection::max_datagram_size() const
{
    if (core_->close_reason) {
        return std::nullopt;
    }
    const auto* remote = ngtcp2_conn_get_remote_transport_params(core_->conn);
    if (remote == nullptr || remote->max_datagram_frame_size == 0) {
        return std::nullopt;
    }
    const std::size_t packet = ngtcp2_conn_get_path_max_tx_udp_payload_size(core_->conn);
    const std::size_t by_packet = packet > kDatagramOverhead ? packet - kDatagramOverhead : 0;
    const std::size_t by_frame =
        remote->max_datagram_frame_size > 5 ? remote->max_datagram_frame_size - 5 : 0;
    return std::min(by_packet, by_frame);
}

std::optional<std::string> QuicConnection::send_datagram(std::span<const std::uint8_t> payload)
{
    if (core_->close_reason) {
        return fmt::format("connection closed ({})", core_->close_reason->text());
    }
    const auto max = max_datagram_size();
    if (!max) {
        return std::string("the node takes no datagrams");
    }
    if (payload.size() > *max) {
        return fmt::format("datagram of {} bytes exceeds the path's maximum of {}", payload.size(), *max);
    }
    if (core_->outbound_bytes + payload.size() > kDatagramBufferBytes) {
        return std::string("datagram send buffer full");
    }
    core_->outbound.emplace_back(payload.begin(), payload.end());
    core_->outbound_bytes += payload.size();
    core_->write();
    return std::nullopt;
}

asio::awaitable<std::variant<QuicConnection::Datagram, QuicCloseReason>> QuicConnection::next_datagram()
{
    auto core = core_;
    while (core->inbound.empty() && !core->close_reason) {
        co_await core->wait_event();
    }
    if (!core->inbound.empty()) {
        auto datagram = std::move(core->inbound.front());
        core->inbound.pop_front();
        core->inbound_bytes -= datagram.size();
        co_return datagram;
    }
    co_return *core->close_reason;
}

asio::awaitable<QuicCloseReason> QuicConnection::wait_closed()
{
    auto core = core_;
    while (!core->close_reason) {
        co_await core->wait_event();
    }
    co_return *core->close_reason;
}

asio::awaitable<std::optional<QuicStream>> QuicConnection::open_bidi_stream()
{
    auto core = core_;
    auto owner = owner_;
    while (!core->close_reason) {
        std::int64_t id = -1;
        const int rv = ngtcp2_conn_open_bidi_stream(core->conn, &id, nullptr);
        if (rv == 0) {
            core->streams[id];
            co_return QuicStream(owner, core, id);
        }
        if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
            co_return std::nullopt;
        }
        co_await core->wait_event();
    }
    co_return std::nullopt;
}

void QuicConnection::close(std::uint64_t code, std::string_view reason)
{
    if (core_->close_reason) {
        return;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(
        &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    core_->close_with(ccerr, QuicCloseReason{QuicCloseReason::Kind::closed_here, code, std::string(reason)});
}

asio::awaitable<Result<void>> QuicStream::write_all(std::span<const std::uint8_t> data)
{
    auto core = core_;
    const auto id = id_;
    auto it = core->streams.find(id);
    if (it == core->streams.end() || it->second.fin_wanted) {
        co_return make_error("stream already finished");
    }
    if (!data.empty()) {
        it->second.out.emplace_back(data.begin(), data.end());
        it->second.queued += data.size();
    }
    core->write();
    for (;;) {
        if (core->close_reason) {
            co_return make_error(fmt::format("connection closed ({})", core->close_reason->text()));
        }
        it = core->streams.find(id);
        if (it == core->streams.end()) {
            co_return make_error("stream gone");
        }
        if (it->second.reset_code) {
            co_return make_error(
                fmt::format("stream reset by the node with code {}", *it->second.reset_code));
        }
        if (it->second.closed && it->second.fin_sent) {
            co_return Result<void>{};
        }
        if (it->second.sent == it->second.queued) {
            co_return Result<void>{};
        }
        if (it->second.closed) {
            co_return make_error("stream closed");
        }
        co_await core->wait_event();
    }
}

void QuicStream::finish()
{
    if (auto it = core_->streams.find(id_); it != core_->streams.end()) {
        it->second.fin_wanted = true;
        core_->write();
    }
}

void QuicStream::reset(std::uint64_t code)
{
    if (core_->close_reason) {
        return;
    }
    ngtcp2_conn_shutdown_stream(core_->conn, id_, code);
    core_->write();
}

asio::awaitable<Result<std::uint8_t>> QuicStream::read_byte(io::Clock::time_point deadline)
{
    auto core = core_;
    const auto id = id_;
    for (;;) {
        auto it = core->streams.find(id);
        if (it != core->streams.end() && !it->second.in.empty()) {
            const std::uint8_t byte = it->second.in.front();
            it->second.in.pop_front();
            co_return byte;
        }
        if (core->close_reason) {
            co_return make_error(fmt::format("connection closed ({})", core->close_reason->text()));
        }
        if (it == core->streams.end()) {
            co_return make_error("stream gone");
        }
        if (it->second.reset_code) {
            co_return make_error(
                fmt::format("stream reset by the node with code {}", *it->second.reset_code));
        }
        if (it->second.fin_received) {
            co_return make_error("end of stream");
        }
        if (core->clock.now() >= deadline) {
            co_return make_error("timed out");
        }
        co_await (core->wait_event() || core->clock.sleep_until(deadline));
    }
}

asio::awaitable<std::optional<QuicConnection>> connect_skerrowlane_path(const QuicCallContext& context,
                                                                        udp::endpoint server_addr,
                                                                        std::string_view server_name)
{
    auto executor = co_await asio::this_coro::executor;
    const auto addr_text = io::endpoint_text(server_addr);

    io::UdpSocketOptions options;
    options.bind = udp::endpoint(udp::v4(), 0);
    options.close_on_exec = true;
    options.non_blocking = true;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        log::net_log().error("QUIC endpoint create failed: {}", opened.failure->message);
        co_return std::nullopt;
    }
    auto core = std::make_shared<QuicCore>(executor, context.clock, std::move(*opened.socket));
    core->remote = server_addr;
    core->server_name = std::string(server_name);

    // The TLS configuration: this call's own trust store, the suites and groups in order, our ALPN id.
    bool config_ok = gnutls_certificate_allocate_credentials(&core->credentials) == 0 &&
                     load_trust(core->credentials, context.environment) > 0 &&
                     gnutls_init(&core->session, GNUTLS_CLIENT | GNUTLS_NO_TICKETS) == 0 &&
                     gnutls_priority_set_direct(core->session, kPriority, nullptr) == 0 &&
                     gnutls_credentials_set(core->session, GNUTLS_CRD_CERTIFICATE, core->credentials) == 0 &&
                     ngtcp2_crypto_gnutls_configure_client_session(core->session) == 0;
    if (config_ok) {
        gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(kQuicAlpn.data())),
                            static_cast<unsigned>(kQuicAlpn.size())};
        config_ok = gnutls_alpn_set_protocols(core->session, &alpn, 1, 0) == 0;
    }
    if (!config_ok) {
        log::net_log().error("skerrowlane client config create failed");
        co_return std::nullopt;
    }

    // Only a usable IPv4 node and a DNS name start a connection; nothing is sent otherwise.
    std::optional<std::string> setup_error;
    if (!server_addr.address().is_v4()) {
        setup_error = "IPv6 address, the endpoint is IPv4 only";
    } else if (server_addr.address().is_unspecified()) {
        setup_error = "unspecified address";
    } else if (server_addr.port() == 0) {
        setup_error = "port 0";
    } else if (!is_valid_dns_name(server_name)) {
        setup_error = "invalid server name";
    }
    boost::system::error_code ec;
    if (!setup_error) {
        // Connected, so the kernel drops datagrams from anyone but the node.
        core->socket.connect(server_addr, ec);
        if (ec) {
            setup_error = ec.message();
        }
    }
    auto& local = core->local;
    if (!setup_error) {
        local = core->socket.local_endpoint(ec);
        if (ec) {
            setup_error = ec.message();
        }
    }
    if (!setup_error) {
        std::memcpy(&core->local_addr, local.data(), local.size());
        std::memcpy(&core->remote_addr, server_addr.data(), server_addr.size());
        core->path.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&core->local_addr);
        core->path.local.addrlen = static_cast<ngtcp2_socklen>(local.size());
        core->path.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&core->remote_addr);
        core->path.remote.addrlen = static_cast<ngtcp2_socklen>(server_addr.size());

        ngtcp2_callbacks callbacks{};
        callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
        callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
        callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
        callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
        callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
        callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
        callbacks.update_key = ngtcp2_crypto_update_key_cb;
        callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
        callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
        callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
        callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
        callbacks.rand = on_rand;
        callbacks.get_new_connection_id = on_new_connection_id;
        callbacks.handshake_completed = on_handshake_completed;
        callbacks.recv_datagram = on_recv_datagram;
        callbacks.recv_stream_data = on_recv_stream_data;
        callbacks.stream_reset = on_stream_reset;
        callbacks.stream_close = on_stream_close;
        callbacks.extend_max_local_streams_bidi = on_extend_max_streams;
        callbacks.extend_max_stream_data = on_extend_max_stream_data;

        ngtcp2_settings settings;
        ngtcp2_settings_default(&settings);
        settings.initial_ts = core->now();
        settings.initial_rtt = 333 * NGTCP2_MILLISECONDS;
        settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
        settings.max_tx_udp_payload_size = kMaxTxPayload;
        settings.handshake_timeout = UINT64_MAX; // the call's own deadline decides

        ngtcp2_transport_params params;
        ngtcp2_transport_params_default(&params);
        params.initial_max_streams_bidi = 100;
        params.initial_max_streams_uni = 100;
        params.initial_max_stream_data_bidi_local = 1250000;
        params.initial_max_stream_data_bidi_remote = 1250000;
        params.initial_max_stream_data_uni = 1250000;
        params.initial_max_data = NGTCP2_MAX_VARINT;
        params.max_idle_timeout = 30 * NGTCP2_SECONDS;
        params.max_udp_payload_size = 1472;
        params.max_datagram_frame_size = 65535;

        ngtcp2_cid dcid;
        ngtcp2_cid scid;
        dcid.datalen = 18;
        scid.datalen = 17;
        random_bytes(dcid.data, dcid.datalen);
        random_bytes(scid.data, scid.datalen);
        const int rv = ngtcp2_conn_client_new(&core->conn, &dcid, &scid, &core->path, NGTCP2_PROTO_VER_V1,
                                              &callbacks, &settings, &params, nullptr, core.get());
        if (rv != 0) {
            setup_error = ngtcp2_strerror(rv);
        }
    }
    if (!setup_error) {
        gnutls_session_set_ptr(core->session, &core->conn_ref);
        ngtcp2_conn_set_tls_native_handle(core->conn, core->session);
        if (gnutls_server_name_set(core->session, GNUTLS_NAME_DNS, core->server_name.data(),
                                   core->server_name.size()) != 0) {
            setup_error = "invalid server name";
        } else {
            gnutls_session_set_verify_cert(core->session, core->server_name.c_str(), 0);
        }
    }
    if (setup_error) {
        log::net_log().warn("skerrowlane connect() setup failed ({}): {}", addr_text, *setup_error);
        co_return std::nullopt;
    }
    ngtcp2_conn_set_keep_alive_timeout(core->conn, 5 * NGTCP2_SECONDS);

    const auto deadline = context.clock.now() + context.handshake_deadline;
    try {
        core->start_receive_and_timer();
        core->write();
        while (!core->handshake_completed && !core->close_reason) {
            const auto woken = co_await (core->wait_event() || context.clock.sleep_until(deadline));
            if (woken.index() == 1) {
                break;
            }
        }
    } catch (...) {
        // The caller stopped waiting: the attempt goes without a line.
        core->finish(QuicCloseReason{QuicCloseReason::Kind::closed_here, 0, {}});
        throw;
    }
    if (core->handshake_completed && !core->close_reason) {
        co_return QuicConnection(core);
    }
    if (core->close_reason) {
        log::net_log().warn("skerrowlane connect to {} failed: {}", addr_text, core->close_reason->text());
        co_return std::nullopt;
    }
    core->finish(QuicCloseReason{QuicCloseReason::Kind::closed_here, 0, {}});
    log::net_log().warn("skerrowlane connect to {} timed out", addr_text);
    co_return std::nullopt;
}

} // namespace qm::sharing
