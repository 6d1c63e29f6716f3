// A scripted QUIC node for the sharing client's tests: ngtcp2's server API over GnuTLS on one UDP socket.
// It shares no source with the program. A JSON script (the only argument) sets what it does; every event
// it sees goes to standard output as one JSON line, bytes in hex:
//   {"event":"listening","port":P}
//   {"event":"handshake","peer":"a:p","alpn":"...","sni":"...","resumed":false}
//   {"event":"packet","peer":"a:p","size":N}                  (with log_packets: each UDP datagram taken)
//   {"event":"datagram","peer":"a:p","hex":"...","t_ns":T}    (T: the steady clock's nanoseconds at receipt)
//   {"event":"stream","peer":"a:p","id":N,"hex":"...","fin":true}  (quiet: "size":N in place of "hex")
//   {"event":"reset","peer":"a:p","id":N,"code":C,"received":N}  (the bytes of the stream taken before)
//   {"event":"close","peer":"a:p","type":"application"|"transport"|"idle","code":C,"reason":"hex"}
//   {"event":"gone","peer":"a:p","error":"..."}            (the connection ended on an error of its own)
//   {"event":"sent","what":"garbage"|"flood","count":N}
// Script keys (all optional but cert and key):
//   cert, key: PEM files; listen: "a.b.c.d:port" (default 127.0.0.1:0); alpn: list of ids
//   (default ["quillmarsh-quic/1.0"]); idle_timeout_ms (default 30000); drop_all: ignore every packet;
//   datagrams: hex datagrams sent once the handshake is done; probe_reply: hex datagram sent back for
//   each datagram received whose first byte is probe_byte (default 0x50);
//   stream_reply: {"hex":..., "delay_ms":N, "reset_code":C}: sent on each stream once its FIN arrived
//   (reset_code resets the stream instead); stream_early_reply: {"hex":..., "after_bytes":N}: sent on each
//   stream as soon as N bytes of it arrived, FIN or not (then no stream_reply on it); drop_every: N, after
//   the handshake every Nth packet from the peer is dropped unread (a lossy path); garbage:
//   {"count":N,"size":S} random datagrams at the peer from this socket; flood: {"count":N} full-size QUIC
//   datagrams; close: {"after_ms":N,"code":C, "reason":"text"}; repeat_ms: garbage and flood again every N
//   ms; silent_after_ms: stop answering the peer N ms after the handshake; exit_after_ms: end the program;
//   clock_reply: {"offset_us":N}: answers each 9-byte (or longer) datagram from 0x00 with a clock reply,
//   0x00, the echoed ticks, then twice the node's ticks (its steady clock plus offset_us, in 8 us ticks) less
//   the echo, 24 bits; bad_datagrams:
//   {"random":N,"nodes":M,"until_ms":T}: with each burst (see repeat_ms) until T ms after the handshake,
//   N random datagrams that never start with 0x00 and M malformed "nodes" server messages.
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// The only thing the signal handlers touch; Node::run() tests it once a turn. volatile
// sig_atomic_t is a type that a handler may write to.
volatile std::sig_atomic_t g_stop = 0;

// The one time base of the node: ngtcp2's timestamps, the script's delays and "t_ns" all come from
// it, so they can be compared and added directly.
ngtcp2_tstamp now_ns()
{
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string hex(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Reads pairs of digits; a single digit left at the end is not read, so "abc" gives the one byte
// 0xab. A pair that does not start as a number makes std::stoi throw, which main() reports as a
// bad script.
Bytes unhex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Flushed line by line because output into a pipe is otherwise held back in blocks, and a test
// waiting for one event would time out. Payload bytes are passed in as hex since dump() throws on
// text that is not UTF-8.
void emit(const Json& line)
{
    std::cout << line.dump() << '\n' << std::flush;
}

// The "peer" of every event that has one, and also the key under which Node keeps the connection.
std::string peer_text(const sockaddr_in& addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

void random_bytes(std::uint8_t* dest, std::size_t size)
{
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
}

// Filled once by read_script() and only read afterwards. An empty optional means the feature is
// off, which differs from a present 0: close_after_ms 0 closes right after the handshake.
struct Script
{
    std::string cert;
    std::string key;
    std::string listen = "127.0.0.1:0";
    std::vector<std::string> alpn{"quillmarsh-quic/1.0"};
    std::uint64_t idle_timeout_ms = 30000;
    bool drop_all = false;
    bool log_packets = false;
    bool quiet = false;
    std::vector<Bytes> datagrams;
    std::optional<Bytes> probe_reply;
    std::uint8_t probe_byte = 0x50;
    std::optional<Bytes> stream_reply;
    std::uint64_t stream_reply_delay_ms = 0;
    std::optional<std::uint64_t> stream_reset_code;
    std::optional<Bytes> stream_early_reply;
    std::uint64_t drop_every = 0;
    // 0 lets the first arrival on a stream trigger the early reply.
    std::size_t stream_early_after = 0;
    std::size_t garbage_count = 0;
    std::size_t garbage_size = 0;
    std::size_t flood_count = 0;
    std::optional<std::uint64_t> close_after_ms;
    std::uint64_t close_code = 0;
    std::string close_reason;
    std::optional<std::uint64_t> silent_after_ms;
    std::optional<std::uint64_t> exit_after_ms;
    std::optional<std::uint64_t> repeat_ms;
    std::optional<std::int64_t> clock_offset_us;
    std::size_t bad_random = 0;
    std::size_t bad_nodes = 0;
    // Left at 0, the window is already over at the handshake and no bad datagram is queued,
    // whatever the two counts above say.
    std::uint64_t bad_until_ms = 0;
};

// Throws when the file cannot be read or parsed, when cert or key is absent, or when a value has
// the wrong type; main() turns that into exit code 2. Keys it does not know are ignored.
Script read_script(const std::string& path)
{
    std::ifstream in(path);
    const Json j = Json::parse(in);
    Script s;
    s.cert = j.at("cert").get<std::string>();
    s.key = j.at("key").get<std::string>();
    s.listen = j.value("listen", s.listen);
    if (j.contains("alpn")) {
        s.alpn = j["alpn"].get<std::vector<std::string>>();
    }
    s.idle_timeout_ms = j.value("idle_timeout_ms", s.idle_timeout_ms);
    s.drop_all = j.value("drop_all", false);
    s.log_packets = j.value("log_packets", false);
    s.quiet = j.value("quiet", false);
    for (const auto& d : j.value("datagrams", Json::array())) {
        s.datagrams.push_back(unhex(d.get<std::string>()));
    }
    if (j.contains("probe_reply")) {
        s.probe_reply = unhex(j["probe_reply"].get<std::string>());
        s.probe_byte = j.value("probe_byte", 0x50);
    }
    if (j.contains("stream_reply")) {
        const auto& r = j["stream_reply"];
        s.stream_reply = unhex(r.value("hex", std::string()));
        s.stream_reply_delay_ms = r.value("delay_ms", 0);
        // Read only inside stream_reply, so a reset waits for the FIN and for delay_ms just as a
        // reply would.
        if (r.contains("reset_code")) {
            s.stream_reset_code = r["reset_code"].get<std::uint64_t>();
        }
    }
    s.drop_every = j.value("drop_every", std::uint64_t{0});
    if (j.contains("stream_early_reply")) {
        const auto& r = j["stream_early_reply"];
        s.stream_early_reply = unhex(r.value("hex", std::string()));
        s.stream_early_after = r.value("after_bytes", 0);
    }
    if (j.contains("garbage")) {
        s.garbage_count = j["garbage"].value("count", 0);
        s.garbage_size = j["garbage"].value("size", 100);
    }
    if (j.contains("flood")) {
        s.flood_count = j["flood"].value("count", 0);
    }
    if (j.contains("close")) {
        s.close_after_ms = j["close"].value("after_ms", 0);
        s.close_code = j["close"].value("code", 0);
        s.close_reason = j["close"].value("reason", std::string());
    }
    if (j.contains("silent_after_ms")) {
        s.silent_after_ms = j["silent_after_ms"].get<std::uint64_t>();
    }
    if (j.contains("exit_after_ms")) {
        s.exit_after_ms = j["exit_after_ms"].get<std::uint64_t>();
    }
    if (j.contains("repeat_ms")) {
        s.repeat_ms = j["repeat_ms"].get<std::uint64_t>();
    }
    if (j.contains("clock_reply")) {
        s.clock_offset_us = j["clock_reply"].value("offset_us", std::int64_t{0});
    }
    if (j.contains("bad_datagrams")) {
        s.bad_random = j["bad_datagrams"].value("random", 0);
        s.bad_nodes = j["bad_datagrams"].value("nodes", 0);
        s.bad_until_ms = j["bad_datagrams"].value("until_ms", 0);
    }
    return s;
}

class Node;

// What is known of one stream of the client's, from its first data until it is closed or reset. A
// reply is set up by on_stream_data() and sent by write().
struct Stream
{
    Bytes received;
    // ngtcp2 does not copy stream data but points into it for retransmission, so this must not
    // change once sending has begun. The std::map around it keeps its address stable when other
    // streams come and go.
    Bytes reply;
    // Bytes of the reply that ngtcp2 has taken so far; the next write starts here.
    std::size_t reply_sent = 0;
    bool reply_due = false;
    // Keeps the early reply to one a stream and rules out the ordinary stream_reply on it.
    bool early_replied = false;
    ngtcp2_tstamp reply_at = 0;
    // Nothing more is to be sent on the stream: the FIN is out, the stream was reset, or it could
    // not be written. write() and expiry() both pass over it then.
    bool fin_sent = false;
};

// One client address with its ngtcp2 connection and its TLS session. Node drives it through
// on_packet() and on_timer(), which both end in write() while the connection lives; when either
// returns false, Node deletes the object.
class Connection
{
  public:
    Connection(Node& node, const sockaddr_in& peer) : node_(node), peer_(peer), peer_text_(peer_text(peer)) {}
    ~Connection()
    {
        // Either pointer may still be null when init() gave up half way. The connection goes
        // first, as it holds the session as its TLS handle.
        if (conn_ != nullptr) {
            ngtcp2_conn_del(conn_);
        }
        if (session_ != nullptr) {
            gnutls_deinit(session_);
        }
    }
    // ngtcp2 and GnuTLS keep pointers to this object and to its members, so it must stay at one
    // address; Node therefore holds it by unique_ptr.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Must have returned true before any other method is used. After false the object is only fit
    // to be destroyed.
    bool init(const ngtcp2_pkt_hd& hd);
    // False once the connection is over and may be dropped.
    bool on_packet(const std::uint8_t* data, std::size_t size);
    // To be called once expiry() has passed. False means the same as for on_packet().
    bool on_timer();
    ngtcp2_tstamp expiry() const;
    bool done() const { return done_; }

  private:
    // The way back from a TLS session to its connection: the ngtcp2 crypto helpers call this from
    // inside GnuTLS callbacks, where they have only the conn_ref_ stored in the session.
    static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref)
    {
        return static_cast<Connection*>(ref->user_data)->conn_;
    }
    static void rand_cb(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*)
    {
        random_bytes(dest, size);
    }
    // Supplies a further connection id and its reset token. Neither has to be registered anywhere,
    // because Node finds a connection by the peer's address and not by id.
    static int new_cid_cb(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*)
    {
        random_bytes(cid->data, cidlen);
        cid->datalen = cidlen;
        random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        return 0;
    }
    // `user` in this and the following callbacks is the `this` given to ngtcp2_conn_server_new.
    // They run inside ngtcp2 calls, where writing packets with ngtcp2 is not allowed, so the
    // handlers queue their answers and write() sends them afterwards. Returning 0 tells ngtcp2 to
    // go on.
    static int handshake_completed_cb(ngtcp2_conn*, void* user)
    {
        static_cast<Connection*>(user)->on_handshake();
        return 0;
    }
    static int recv_datagram_cb(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size,
                                void* user)
    {
        static_cast<Connection*>(user)->on_datagram(data, size);
        return 0;
    }
    static int recv_stream_cb(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                              const std::uint8_t* data, std::size_t size, void* user, void*)
    {
        static_cast<Connection*>(user)->on_stream_data(id, data, size,
                                                       (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0);
        return 0;
    }
    static int stream_reset_cb(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user,
                               void*)
    {
        auto* self = static_cast<Connection*>(user);
        const auto found = self->streams_.find(id);
        // A stream reset before any of its data arrived has no entry here and is reported with 0
        // bytes.
        const std::size_t received = found != self->streams_.end() ? found->second.received.size() : 0;
        emit({{"event", "reset"},
              {"peer", self->peer_text_},
              {"id", id},
              {"code", code},
              {"received", received}});
        self->streams_.erase(id);
        return 0;
    }

    // Nothing to set up: on_stream_data() makes the entry when the first data arrives.
    static int stream_open_cb(ngtcp2_conn*, std::int64_t, void*) { return 0; }
    // A closed stream of the client's gives it room for one more, as a node serving uploads does.
    static int stream_close_cb(ngtcp2_conn* conn, std::uint32_t, std::int64_t id, std::uint64_t, void* user,
                               void*)
    {
        // init() allows 100 two-way streams at first; without this a client would be stuck after
        // its hundredth. One-way streams get no such renewal and stay at the 3 allowed there.
        if (ngtcp2_is_bidi_stream(id) != 0) {
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
        }
        static_cast<Connection*>(user)->streams_.erase(id);
        return 0;
    }

    void on_handshake();
    // The script's garbage and flood, again every repeat_ms when it asks.
    void burst();
    void on_datagram(const std::uint8_t* data, std::size_t size);
    void on_stream_data(std::int64_t id, const std::uint8_t* data, std::size_t size, bool fin);
    // Sends what is due now. False once the connection is over.
    bool write();
    bool send_packet(const std::uint8_t* data, std::size_t size);
    void report_close();

    Node& node_;
    sockaddr_in peer_;
    std::string peer_text_;
    // A copy of the node's bound address. path_ points at this member and at peer_, so both must
    // live as long as conn_.
    sockaddr_in local_{};
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    // Its address is stored in the TLS session by init().
    ngtcp2_crypto_conn_ref conn_ref_{get_conn, this};
    ngtcp2_path path_{};
    bool handshake_done_ = false;
    ngtcp2_tstamp handshake_at_ = 0;
    bool closed_by_script_ = false;
    // Counts only after the handshake and only with drop_every set. Dropped packets count too:
    // with drop_every 3, packets 3, 6, 9 and so on are lost.
    std::uint64_t packets_taken_ = 0;
    // Once set it stays set: packets are ignored, timers are off, and the entry in Node's map
    // remains until the program ends.
    bool silent_ = false;
    bool done_ = false;
    // Waits for the handshake, then goes out from the front, one datagram at a time. Clock replies
    // are put at the front, everything else at the back.
    std::deque<Bytes> datagrams_;
    std::size_t flood_left_ = 0;
    // The largest value stands for no burst planned.
    ngtcp2_tstamp next_burst_at_ = UINT64_MAX;
    std::map<std::int64_t, Stream> streams_;
};

// Owns the socket, the certificate and the connections. start() must succeed before run(), which
// then does all the work on a single thread, so nothing here is locked.
class Node
{
  public:
    explicit Node(Script script) : script_(std::move(script)) {}
    ~Node()
    {
        // The TLS sessions refer to the credentials freed next, so they have to go before them;
        // left to the member's own destruction they would go after.
        conns_.clear();
        if (cred_ != nullptr) {
            gnutls_certificate_free_credentials(cred_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    bool start();
    int run();

    const Script& script() const { return script_; }
    gnutls_certificate_credentials_t cred() const { return cred_; }
    int fd() const { return fd_; }
    const sockaddr_in& local() const { return local_; }

  private:
    void on_readable();

    Script script_;
    int fd_ = -1;
    sockaddr_in local_{};
    gnutls_certificate_credentials_t cred_ = nullptr;
    // Keyed by the peer's "address:port". A client that changes its port is therefore met as an
    // unknown peer and has to open a new connection.
    std::map<std::string, std::unique_ptr<Connection>> conns_;
};

bool Connection::init(const ngtcp2_pkt_hd& hd)
{
    const Script& script = node_.script();
    // The path only points at addresses, so it is built on members and not on locals, which would
    // be gone after this call.
    local_ = node_.local();
    path_.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&local_);
    path_.local.addrlen = sizeof local_;
    path_.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&peer_);
    path_.remote.addrlen = sizeof peer_;

    ngtcp2_callbacks callbacks{};
    // The ngtcp2_crypto_* helpers do the TLS exchange and the packet protection; the callbacks set
    // from `rand` on are this class's own.
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = rand_cb;
    callbacks.get_new_connection_id = new_cid_cb;
    callbacks.handshake_completed = handshake_completed_cb;
    callbacks.recv_datagram = recv_datagram_cb;
    callbacks.recv_stream_data = recv_stream_cb;
    callbacks.stream_reset = stream_reset_cb;
    callbacks.stream_open = stream_open_cb;
    callbacks.stream_close = stream_close_cb;

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now_ns();
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // QUIC has the server repeat the destination id of the client's first packet; a client that
    // finds another value here must fail the handshake.
    params.original_dcid = hd.dcid;
    params.max_idle_timeout = script.idle_timeout_ms * NGTCP2_MILLISECONDS;
    params.initial_max_streams_bidi = 100;
    params.initial_max_streams_uni = 3;
    // The first limits on what the client may send, in total and for each stream. on_stream_data()
    // raises both as data arrives, so an upload may be larger than these.
    params.initial_max_data = 16 * 1024 * 1024;
    params.initial_max_stream_data_bidi_local = 1024 * 1024;
    params.initial_max_stream_data_bidi_remote = 1024 * 1024;
    params.initial_max_stream_data_uni = 1024 * 1024;
    // A value above 0 is what announces support for QUIC datagrams; without it the client would
    // not be allowed to send any.
    params.max_datagram_frame_size = 65535;

    ngtcp2_cid scid;
    // The node's own id, chosen at random. The client's id, hd.scid, becomes the destination of
    // the packets sent to it.
    scid.datalen = 18;
    random_bytes(scid.data, scid.datalen);
    if (ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path_, hd.version, &callbacks, &settings, &params,
                               nullptr, this) != 0) {
        return false;
    }
    // QUIC has no EndOfEarlyData message, so GnuTLS must be told not to expect one when early data
    // is enabled.
    if (gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA) != 0) {
        return false;
    }
    // QUIC requires TLS 1.3 and has no use for its middlebox compatibility mode, hence both
    // settings in the priority string.
    if (gnutls_priority_set_direct(session_, "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3",
                                   nullptr) != 0 ||
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, node_.cred()) != 0 ||
        ngtcp2_crypto_gnutls_configure_server_session(session_) != 0) {
        return false;
    }
    std::vector<gnutls_datum_t> alpn;
    for (const auto& id : script.alpn) {
        // The cast is there only because gnutls_datum_t has no const pointer.
        alpn.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(id.data())),
                        static_cast<unsigned>(id.size())});
    }
    // Mandatory makes a handshake without a common id fail with a TLS alert, which on_packet()
    // passes on to the client. With server precedence the script's order decides among several
    // matches.
    if (!alpn.empty() &&
        gnutls_alpn_set_protocols(session_, alpn.data(), static_cast<unsigned>(alpn.size()),
                                  GNUTLS_ALPN_MANDATORY | GNUTLS_ALPN_SERVER_PRECEDENCE) != 0) {
        return false;
    }
    // The crypto helpers read this pointer as a ngtcp2_crypto_conn_ref, so it must be exactly that
    // object, and both links must be in place before the first packet is read.
    gnutls_session_set_ptr(session_, &conn_ref_);
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    return true;
}

void Connection::on_handshake()
{
    handshake_done_ = true;
    // The zero point for close, silent_after_ms and bad_datagrams.
    handshake_at_ = now_ns();
    gnutls_datum_t alpn{};
    std::string alpn_text;
    // Without a selected protocol the text stays empty, and so does the server name below when the
    // client sent none.
    if (gnutls_alpn_get_selected_protocol(session_, &alpn) == 0) {
        alpn_text.assign(reinterpret_cast<const char*>(alpn.data), alpn.size);
    }
    std::array<char, 256> sni{};
    std::size_t sni_size = sni.size();
    unsigned type = 0;
    std::string sni_text;
    if (gnutls_server_name_get(session_, sni.data(), &sni_size, &type, 0) == 0) {
        sni_text.assign(sni.data(), strnlen(sni.data(), sni.size()));
    }
    if (!node_.script().quiet) {
        emit({{"event", "handshake"},
              {"peer", peer_text_},
              {"alpn", alpn_text},
              {"sni", sni_text},
              {"resumed", gnutls_session_is_resumed(session_) != 0}});
    }
    // Only queued here; the write() that ends the current on_packet() sends them, ahead of
    // whatever burst() adds.
    for (const auto& d : node_.script().datagrams) {
        datagrams_.push_back(d);
    }
    burst();
}

// Runs at the handshake and again from on_timer(). Garbage leaves at once as raw UDP outside QUIC,
// while the bad datagrams are queued and reach the client inside valid, encrypted packets. The
// first tests its packet handling, the second its reading of messages.
void Connection::burst()
{
    const Script& script = node_.script();
    // Set anew, not added to: what is left of an earlier flood is replaced by the full count.
    flood_left_ = script.flood_count;
    if (script.repeat_ms) {
        // Counted from now and not from the last due time, so a late burst moves the later ones
        // back instead of letting them bunch up.
        next_burst_at_ = now_ns() + *script.repeat_ms * NGTCP2_MILLISECONDS;
    }
    if (script.garbage_count > 0) {
        Bytes junk(script.garbage_size);
        for (std::size_t i = 0; i < script.garbage_count; ++i) {
            random_bytes(junk.data(), junk.size());
            junk[0] = static_cast<std::uint8_t>(junk[0] & 0x7f); // short header shapes and long ones alike
            // The top bit tells a long QUIC header from a short one. Even rounds leave it clear
            // and odd rounds set it: a random 0xC3 goes out as 0x43 in round 0 and as 0xC3 in
            // round 1.
            if ((i & 1) != 0) {
                junk[0] |= 0x80;
            }
            send_packet(junk.data(), junk.size());
        }
        if (!script.quiet) {
            emit({{"event", "sent"}, {"what", "garbage"}, {"count", script.garbage_count}});
        }
    }
    if ((script.bad_random > 0 || script.bad_nodes > 0) &&
        now_ns() < handshake_at_ + script.bad_until_ms * NGTCP2_MILLISECONDS) {
        for (std::size_t i = 0; i < script.bad_random; ++i) {
            std::uint8_t size = 0;
            random_bytes(&size, 1);
            // 1 to 100 bytes, so never empty: a random 250 gives 51.
            Bytes junk(1 + size % 100);
            random_bytes(junk.data(), junk.size());
            // A leading 0x00 marks clock messages, and a random one could be taken for a clock
            // reply.
            if (junk[0] == 0x00) {
                junk[0] = 0x02;
            }
            datagrams_.push_back(std::move(junk));
        }
        for (std::size_t i = 0; i < script.bad_nodes; ++i) {
            // {"Type":"nodes","Data":<bin>} whose body's "nodes" array declares three nodes and holds none.
            Bytes message{0x01, 0x82, 0xa4, 'T', 'y',  'p',  'e',  0xa5, 'n', 'o', 'd', 'e', 's', 0xa4,
                          'D',  'a',  't',  'a', 0xc4, 0x08, 0x81, 0xa5, 'n', 'o', 'd', 'e', 's', 0x93};
            datagrams_.push_back(std::move(message));
        }
    }
}

void Connection::on_datagram(const std::uint8_t* data, std::size_t size)
{
    if (!node_.script().quiet) {
        emit({{"event", "datagram"}, {"peer", peer_text_}, {"hex", hex(data, size)}, {"t_ns", now_ns()}});
    }
    const Script& script = node_.script();
    // Independent of the clock reply below; the size test keeps an empty datagram from being read.
    if (script.probe_reply && size > 0 && data[0] == script.probe_byte) {
        datagrams_.push_back(*script.probe_reply);
    }
    // Nine bytes is the length of the reply too; the check also covers the reads of bytes 1 to 4.
    if (script.clock_offset_us && size >= 9 && data[0] == 0x00) {
        // The offset may be negative; it lets a test give the node a clock that runs ahead of or
        // behind the real one.
        const auto node_us = static_cast<std::int64_t>(now_ns() / 1000) + *script.clock_offset_us;
        // 24 bits of 8 us ticks start again from 0 about every 134 seconds, so all arithmetic
        // below is done modulo 2^24.
        const auto node_ticks = static_cast<std::uint32_t>(node_us / 8) & 0xFFFFFF;
        // The sender's ticks, lowest byte first.
        const std::uint32_t echo =
            (std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 | std::uint32_t{data[3]} << 16) & 0xFFFFFF;
        // Twice the difference, cut to 24 bits. Node ticks 1000 and echo 400 give 1200, sent as B0
        // 04 00. It holds across the wrap as well: node ticks 5 and echo 0xFFFFFB are 10 ticks
        // apart and give 20.
        const std::uint32_t value = (2 * (node_ticks - echo)) & 0xFFFFFF;
        Bytes reply{0x00,
                    data[1],
                    data[2],
                    data[3],
                    data[4],
                    static_cast<std::uint8_t>(value),
                    static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value >> 16),
                    0};
        // Ahead of anything queued, as a node answers its probes first.
        datagrams_.push_front(std::move(reply));
    }
}

void Connection::on_stream_data(std::int64_t id, const std::uint8_t* data, std::size_t size, bool fin)
{
    auto& stream = streams_[id];
    stream.received.insert(stream.received.end(), data, data + size);
    // Gives the client back the room it has just used, on the stream and on the whole connection.
    // Both are needed: without them an upload would stop at the limits set in init().
    ngtcp2_conn_extend_max_stream_offset(conn_, id, size);
    ngtcp2_conn_extend_max_offset(conn_, size);
    const Script& script = node_.script();
    // Tested on the total received so far: with after_bytes 1000 and pieces of 600, the second
    // piece triggers it at 1200. This comes before the FIN test, so a stream that ends with this
    // piece still gets it.
    if (script.stream_early_reply && !stream.early_replied &&
        stream.received.size() >= script.stream_early_after) {
        stream.early_replied = true;
        stream.reply = *script.stream_early_reply;
        stream.reply_due = true;
        stream.reply_at = now_ns();
    }
    if (!fin) {
        return;
    }
    if (script.quiet) {
        // Its length only: a quiet node is read by nobody while it runs, and a full pipe would stop it.
        emit({{"event", "stream"},
              {"peer", peer_text_},
              {"id", id},
              {"size", stream.received.size()},
              {"fin", true}});
    } else {
        emit({{"event", "stream"},
              {"peer", peer_text_},
              {"id", id},
              {"hex", hex(stream.received.data(), stream.received.size())},
              {"fin", true}});
    }
    // Only reached with the FIN. A stream that had its early reply is reported above but gets no
    // second answer.
    if (script.stream_reply && !stream.early_replied) {
        stream.reply = *script.stream_reply;
        stream.reply_due = true;
        // Nothing sleeps for the delay: expiry() includes this time, which brings the run loop
        // back to write() when it comes.
        stream.reply_at = now_ns() + script.stream_reply_delay_ms * NGTCP2_MILLISECONDS;
    }
}

bool Connection::send_packet(const std::uint8_t* data, std::size_t size)
{
    const auto sent =
        ::sendto(node_.fd(), data, size, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    // A full socket buffer counts as sent. The packet is then simply lost, and ngtcp2 recovers
    // from that as from any loss on the way. errno is looked at only when the call fell short.
    return sent == static_cast<ssize_t>(size) || errno == EAGAIN || errno == ENOBUFS;
}

void Connection::report_close()
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
    // Stands for every kind that is neither an application close nor an idle one.
    const char* type = "transport";
    if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
        type = "application";
    } else if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE) {
        type = "idle";
    }
    emit({{"event", "close"},
          {"peer", peer_text_},
          {"type", type},
          {"code", ccerr.error_code},
          {"reason", hex(ccerr.reason, ccerr.reasonlen)}});
}

bool Connection::on_packet(const std::uint8_t* data, std::size_t size)
{
    if (silent_) {
        // True keeps the entry in Node's map, so later packets of this peer still end here instead
        // of being tried as a new connection.
        return true;
    }
    // A lossy path: after the handshake, every drop_every-th packet from the peer is not taken.
    if (handshake_done_ && node_.script().drop_every > 0 &&
        ++packets_taken_ % node_.script().drop_every == 0) {
        return true;
    }
    if (node_.script().log_packets) {
        emit({{"event", "packet"}, {"peer", peer_text_}, {"size", size}});
    }
    ngtcp2_pkt_info pi{};
    // The callbacks run inside this call: when it returns, events have been emitted and replies
    // queued, but apart from garbage nothing has been sent yet.
    const int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, size, now_ns());
    if (rv == NGTCP2_ERR_DRAINING || rv == NGTCP2_ERR_CLOSING) {
        // Both codes mean that a close is already under way, so there is nothing left to answer.
        report_close();
        done_ = true;
        return false;
    }
    if (rv != 0) {
        emit({{"event", "gone"}, {"peer", peer_text_}, {"error", ngtcp2_strerror(rv)}});
        // Tell the peer why, as a server must (a refused ALPN is a TLS alert).
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_default(&ccerr);
        // A TLS failure goes to the peer as its alert number plus 0x100, so a refused ALPN, alert
        // 120, arrives as 0x178. Other errors are mapped to a transport code by the library.
        if (rv == NGTCP2_ERR_CRYPTO) {
            ngtcp2_connection_close_error_set_transport_error_tls_alert(
                &ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
        } else {
            ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
        }
        std::array<std::uint8_t, 1500> buf{};
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(),
                                                          &ccerr, now_ns());
        if (n > 0) {
            send_packet(buf.data(), static_cast<std::size_t>(n));
        }
        done_ = true;
        return false;
    }
    // Needed after every packet read: it carries the acknowledgements, the next handshake step and
    // the replies just queued.
    return write();
}

// First applies the script's silence and close if their time has come, then builds one packet a
// round until ngtcp2 has nothing to send. Each round takes the first that applies: a queued
// datagram, the flood, a due stream reply, or whatever ngtcp2 itself has waiting.
bool Connection::write()
{
    const Script& script = node_.script();
    const auto now = now_ns();
    if (handshake_done_ && script.silent_after_ms &&
        now >= handshake_at_ + *script.silent_after_ms * NGTCP2_MILLISECONDS) {
        // Tested before the close, so silence wins when both are due. No close is sent: to the
        // client the node just stops answering.
        silent_ = true;
        return true;
    }
    std::array<std::uint8_t, 1500> buf{};
    ngtcp2_pkt_info pi{};
    if (handshake_done_ && script.close_after_ms && !closed_by_script_ &&
        now >= handshake_at_ + *script.close_after_ms * NGTCP2_MILLISECONDS) {
        closed_by_script_ = true;
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_default(&ccerr);
        ngtcp2_connection_close_error_set_application_error(
            &ccerr, script.close_code, reinterpret_cast<const std::uint8_t*>(script.close_reason.data()),
            script.close_reason.size());
        const auto n =
            ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, buf.data(), buf.size(), &ccerr, now);
        if (n > 0) {
            send_packet(buf.data(), static_cast<std::size_t>(n));
        }
        // A name of its own, since "close" reports an end that came from the peer or from the idle
        // timeout.
        emit({{"event", "closed_by_node"}, {"peer", peer_text_}});
        done_ = true;
        return false;
    }
    // The bound keeps one busy connection from holding up the others. What is left after it goes
    // out with a later packet or timer.
    for (int round = 0; round < 10000; ++round) {
        ngtcp2_ssize n = 0;
        if (handshake_done_ && !datagrams_.empty()) {
            // Stays 0 when the packet had room only for other frames or nothing could be sent; the
            // datagram then keeps its place at the front for a later try.
            int accepted = 0;
            const ngtcp2_vec vec{datagrams_.front().data(), datagrams_.front().size()};
            n = ngtcp2_conn_writev_datagram(conn_, nullptr, &pi, buf.data(), buf.size(), &accepted,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, now);
            if (accepted != 0 || n == NGTCP2_ERR_INVALID_ARGUMENT) {
                datagrams_.pop_front();
            }
        } else if (handshake_done_ && flood_left_ > 0) {
            // The flood must respect the peer's own datagram limit. The size is at most 1140
            // bytes, which leaves 60 bytes of a 1200-byte packet for everything around the
            // payload.
            const auto* remote = ngtcp2_conn_get_remote_transport_params(conn_);
            const std::size_t room =
                std::min<std::size_t>(remote != nullptr ? remote->max_datagram_frame_size : 0, 1200 - 60);
            Bytes junk(room);
            random_bytes(junk.data(), junk.size());
            int accepted = 0;
            const ngtcp2_vec vec{junk.data(), junk.size()};
            n = ngtcp2_conn_writev_datagram(conn_, nullptr, &pi, buf.data(), buf.size(), &accepted,
                                            NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec, 1, now);
            if (accepted != 0 || n < 0) {
                --flood_left_;
                // Emitted with the last one counted, not when the flood begins. A round in which
                // nothing was written or taken leaves the count as it is.
                if (flood_left_ == 0 && !script.quiet) {
                    emit({{"event", "sent"}, {"what", "flood"}, {"count", script.flood_count}});
                }
            }
        } else {
            Stream* due = nullptr;
            std::int64_t due_id = -1;
            // Picks the lowest stream id that is due. A reply is finished before the next stream
            // has its turn, unless that stream has a lower id.
            for (auto& [id, stream] : streams_) {
                if (stream.reply_due && !stream.fin_sent && now >= stream.reply_at) {
                    due = &stream;
                    due_id = id;
                    break;
                }
            }
            // The reset code applies to whatever reply is due, so with both keys in the script an
            // early reply turns into a reset as well.
            if (due != nullptr && script.stream_reset_code) {
                // This only queues the reset frames; a later round puts them into a packet, hence
                // the continue without a send.
                ngtcp2_conn_shutdown_stream(conn_, due_id, *script.stream_reset_code);
                due->fin_sent = true;
                continue;
            }
            if (due != nullptr) {
                // Stays -1 when the packet carries none of this stream's data, which can happen
                // even though a packet was written.
                ngtcp2_ssize written = -1;
                const ngtcp2_vec vec{due->reply.data() + due->reply_sent,
                                     due->reply.size() - due->reply_sent};
                // The FIN flag goes with every call, but ngtcp2 sends the FIN only with the last
                // piece. A 3000-byte reply taken as 1100, 1100 and 800 bytes ends with the third
                // call; an empty reply is a bare FIN.
                n = ngtcp2_conn_writev_stream(conn_, nullptr, &pi, buf.data(), buf.size(), &written,
                                              NGTCP2_WRITE_STREAM_FLAG_FIN, due_id, &vec, 1, now);
                if (written >= 0) {
                    due->reply_sent += static_cast<std::size_t>(written);
                    if (due->reply_sent == due->reply.size()) {
                        due->fin_sent = true;
                    }
                }
                if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                    n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                    // Takes the stream out of the search above; otherwise every following round
                    // would pick it again and meet the same error.
                    due->fin_sent = true;
                    continue;
                }
            } else {
                // Handshake data, acknowledgements, retransmissions and flow control updates.
                // Before the handshake is done this is the branch that carries it forward.
                n = ngtcp2_conn_write_pkt(conn_, nullptr, &pi, buf.data(), buf.size(), now);
            }
        }
        if (n < 0) {
            if (n == NGTCP2_ERR_WRITE_MORE) {
                continue;
            }
            emit({{"event", "gone"}, {"peer", peer_text_}, {"error", ngtcp2_strerror(static_cast<int>(n))}});
            done_ = true;
            return false;
        }
        // Nothing to send, or nothing allowed yet by congestion control. The connection goes on,
        // and a packet or ngtcp2's own timer leads back here.
        if (n == 0) {
            return true;
        }
        send_packet(buf.data(), static_cast<std::size_t>(n));
    }
    return true;
}

// The earliest moment at which on_timer() has work. Whatever write() or on_timer() does at a given
// time must be included here, or it may come up to a second late, the longest sleep of run().
ngtcp2_tstamp Connection::expiry() const
{
    // Also stops the idle timer, so a silent connection is not reported as closed.
    if (silent_) {
        return UINT64_MAX;
    }
    ngtcp2_tstamp at = ngtcp2_conn_get_expiry(conn_);
    const Script& script = node_.script();
    if (handshake_done_) {
        // Once the close has been sent its time lies in the past and would make the run loop spin.
        if (script.close_after_ms && !closed_by_script_) {
            at = std::min(at, handshake_at_ + *script.close_after_ms * NGTCP2_MILLISECONDS);
        }
        if (script.silent_after_ms) {
            at = std::min(at, handshake_at_ + *script.silent_after_ms * NGTCP2_MILLISECONDS);
        }
        at = std::min(at, next_burst_at_);
        for (const auto& [id, stream] : streams_) {
            if (stream.reply_due && !stream.fin_sent) {
                at = std::min(at, stream.reply_at);
            }
        }
    }
    return at;
}

bool Connection::on_timer()
{
    if (silent_) {
        return true;
    }
    // Before the write() below, so that the datagrams and the flood of this burst leave in the
    // same call.
    if (handshake_done_ && now_ns() >= next_burst_at_) {
        burst();
    }
    const int rv = ngtcp2_conn_handle_expiry(conn_, now_ns());
    if (rv != 0) {
        // QUIC ends an idle connection without sending anything, so there is no reason or code
        // from the peer to report.
        if (rv == NGTCP2_ERR_IDLE_CLOSE) {
            emit({{"event", "close"}, {"peer", peer_text_}, {"type", "idle"}, {"code", 0}, {"reason", ""}});
        } else {
            emit({{"event", "gone"}, {"peer", peer_text_}, {"error", ngtcp2_strerror(rv)}});
        }
        done_ = true;
        return false;
    }
    return write();
}

bool Node::start()
{
    const auto colon = script_.listen.rfind(':');
    local_.sin_family = AF_INET;
    local_.sin_port = htons(static_cast<std::uint16_t>(std::stoi(script_.listen.substr(colon + 1))));
    if (inet_pton(AF_INET, script_.listen.substr(0, colon).c_str(), &local_.sin_addr) != 1) {
        std::cerr << "quic-test-node: bad listen address " << script_.listen << '\n';
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Asks for 4 MiB so that a fast upload is not dropped while the node is busy. The system may
    // grant less, and the node runs with what it gets.
    const int buffer = 4 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local_), sizeof local_) != 0) {
        std::cerr << "quic-test-node: cannot bind " << script_.listen << ": " << std::strerror(errno) << '\n';
        return false;
    }
    // Reads back the real port after a bind to port 0. Both the "listening" event and the path of
    // every connection use this address.
    socklen_t len = sizeof local_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &len);
    if (gnutls_certificate_allocate_credentials(&cred_) != 0 ||
        gnutls_certificate_set_x509_key_file(cred_, script_.cert.c_str(), script_.key.c_str(),
                                             GNUTLS_X509_FMT_PEM) != 0) {
        std::cerr << "quic-test-node: cannot load " << script_.cert << " / " << script_.key << '\n';
        return false;
    }
    // Comes last, when the socket is bound and the certificate is loaded, since whoever reads it
    // may connect at once.
    emit({{"event", "listening"}, {"port", ntohs(local_.sin_port)}});
    return true;
}

// Takes datagrams until the non-blocking socket is empty, but no more than 1000 a call, so that a
// steady stream of them cannot keep the timers from running.
void Node::on_readable()
{
    // Large enough for any UDP datagram, so none is cut short.
    std::array<std::uint8_t, 65536> buf{};
    for (int round = 0; round < 1000; ++round) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const auto n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len);
        if (n < 0) {
            return;
        }
        // Still read off the socket and then forgotten: the client sees plain silence, not the
        // refusal that a closed port would give.
        if (script_.drop_all) {
            continue;
        }
        const auto key = peer_text(peer);
        auto it = conns_.find(key);
        if (it == conns_.end()) {
            ngtcp2_pkt_hd hd;
            // Fails for anything that cannot open a connection, such as noise or late packets of
            // one already dropped; these get no answer.
            if (ngtcp2_accept(&hd, buf.data(), static_cast<std::size_t>(n)) != 0) {
                continue;
            }
            auto conn = std::make_unique<Connection>(*this, peer);
            if (!conn->init(hd)) {
                emit({{"event", "gone"}, {"peer", key}, {"error", "cannot set up the connection"}});
                continue;
            }
            // The packet that made the connection is also its first input, as it carries the start
            // of the handshake, so it falls through to on_packet().
            it = conns_.emplace(key, std::move(conn)).first;
        }
        if (!it->second->on_packet(buf.data(), static_cast<std::size_t>(n))) {
            conns_.erase(it);
        }
    }
}

// Each turn sleeps until a packet or the earliest deadline, takes what has arrived, then runs the
// timers that are due. Returns 0 after a signal or when exit_after_ms is over.
int Node::run()
{
    const auto started = now_ns();
    while (g_stop == 0) {
        ngtcp2_tstamp next = UINT64_MAX;
        for (const auto& [key, conn] : conns_) {
            next = std::min(next, conn->expiry());
        }
        if (script_.exit_after_ms) {
            next = std::min(next, started + *script_.exit_after_ms * NGTCP2_MILLISECONDS);
        }
        const auto now = now_ns();
        int timeout_ms = 1000;
        if (next != UINT64_MAX) {
            // Rounded up to whole milliseconds, so that poll does not wake just before the
            // deadline and spin: 2.4 ms left gives 3. A deadline already past gives 0, and no
            // sleep is longer than a second.
            timeout_ms =
                next <= now ? 0 : static_cast<int>(std::min<ngtcp2_tstamp>((next - now) / 1000000 + 1, 1000));
        }
        pollfd pfd{fd_, POLLIN, 0};
        // A signal makes poll return -1; the turn then finishes and the loop condition sees
        // g_stop.
        if (::poll(&pfd, 1, timeout_ms) > 0) {
            on_readable();
        }
        // Taken again because the sleep and the reading have used up time since `now`.
        const auto after = now_ns();
        if (script_.exit_after_ms && after >= started + *script_.exit_after_ms * NGTCP2_MILLISECONDS) {
            break;
        }
        for (auto it = conns_.begin(); it != conns_.end();) {
            // expiry() is asked again, as packets just read may have moved it. Only connections
            // that are due get on_timer(), and one that returns false is dropped here.
            if (it->second->expiry() <= after && !it->second->on_timer()) {
                it = conns_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return 0;
}

} // namespace

// Exit codes: 2 for wrong usage or a bad script, 1 when the node cannot start, 0 after a normal
// run.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: quic-test-node SCRIPT.json\n";
        return 2;
    }
    // The handlers only raise the flag, so run() returns and Node's destructor closes the socket
    // and frees the sessions.
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });
    Script script;
    try {
        script = read_script(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "quic-test-node: bad script " << argv[1] << ": " << e.what() << '\n';
        return 2;
    }
    Node node(std::move(script));
    if (!node.start()) {
        return 1;
    }
    return node.run();
}
