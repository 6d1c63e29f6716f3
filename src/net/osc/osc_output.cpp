// OSC output: gating, grandMA3 command lines and the send tasks.
#include "net/osc/osc_output.hpp"
#include "io/udp_socket.hpp"

#include "logging/net_log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::osc {

namespace {

// Matching is case-sensitive and needs no word boundary: "$BPMs" becomes the tempo followed by
// "s", while "$bpm" stays as it is.
constexpr std::string_view kPlaceholder = "$BPM";

// Host and bytes are taken by value so that the coroutine frame owns them, and keeps the socket
// alive, until the asynchronous send completes. Failures end here as log lines; the awaiting side
// gets no result to check.
asio::awaitable<void> send_to_host(io::SharedUdpSocket socket, std::string host, std::uint16_t port,
                                   Bytes bytes)
{
    const auto target = io::parse_host_port(host, port);
    if (!target) {
        log::net_log().error("Invalid OSC target address {}: {}", host, target.error());
        co_return;
    }
    // as_tuple delivers the error code as a value. With plain use_awaitable a failed send would
    // throw out of the coroutine instead of reaching the log line below.
    auto [ec, sent] =
        co_await socket->async_send_to(asio::buffer(bytes), *target, asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (ec) {
        log::net_log().error("Failed to send OSC packet to {}: {}", host, ec.message());
    }
}

} // namespace

std::string replace_bpm_placeholder(std::string_view template_text, std::string_view bpm_text)
{
    std::string out;
    out.reserve(template_text.size() + bpm_text.size());
    std::size_t from = 0;
    // With "A $BPM B $BPM" and "120.00", the first match is at 2, so "A " and the tempo are
    // appended and from becomes 6. The second is at 9, which adds " B " and the tempo and leaves
    // from at 13, the end: "A 120.00 B 120.00".
    for (auto at = template_text.find(kPlaceholder); at != std::string_view::npos;
         at = template_text.find(kPlaceholder, from)) {
        out.append(template_text.substr(from, at - from));
        out.append(bpm_text);
        // The search resumes after the placeholder in the template, not in the output, so inserted
        // text is not scanned again and the loop ends even if bpm_text itself contains "$BPM".
        from = at + kPlaceholder.size();
    }
    // Copies the tail, or the whole template when nothing matched. When from equals the size,
    // substr returns an empty view rather than throwing.
    out.append(template_text.substr(from));
    return out;
}

asio::awaitable<void> send_osc_task(io::SharedUdpSocket socket, std::string host, std::uint16_t port,
                                    Bytes bytes)
{
    // This is a plain function that forwards the inner coroutine, so nothing is sent until the
    // returned awaitable is awaited or spawned.
    return send_to_host(std::move(socket), std::move(host), port, std::move(bytes));
}

asio::awaitable<void> send_osc_to_task(io::SharedUdpSocket socket, Bytes bytes, std::string host,
                                       std::uint16_t port)
{
    return send_to_host(std::move(socket), std::move(host), port, std::move(bytes));
}

asio::awaitable<void> send_ma3_osc_task(io::SharedUdpSocket socket, udp::endpoint target, Bytes bytes)
{
    auto [ec, sent] =
        co_await socket->async_send_to(asio::buffer(bytes), target, asio::as_tuple(asio::use_awaitable));
    (void)sent;
    if (ec) {
        log::net_log().error("Failed to send OSC packet to {}: {}", io::endpoint_text(target), ec.message());
    }
}

std::optional<Bytes> encode_for_send(const OscPacket& packet)
{
    auto bytes = encode_osc_packet(packet);
    if (!bytes) {
        log::net_log().error("Failed to encode OSC message: {}", bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

void OscOutputs::set_osc_target(const SetOscTarget& command)
{
    // The host text is stored even when it does not parse, because osc_send_allowed tests the text
    // and the send methods quote it in their errors. A bad address therefore replaces the earlier
    // target, unlike in set_ma3_target.
    osc_target_host_ = command.host;
    osc_target_port_ = command.port;
    // Parsed once here; a target that does not parse is still reported at each send, as before.
    osc_target_ = io::parse_host_port(command.host, command.port);
}

void OscOutputs::set_ma3_command(const SetMa3Command& command)
{
    ma3_template_ = command.template_text;
}

void OscOutputs::set_ma3_address(const SetMa3Address& command)
{
    ma3_address_ = command.address;
}

void OscOutputs::set_ma3_enabled(const SetMa3Enabled& command)
{
    ma3_enabled_ = command.enabled;
}

void OscOutputs::set_ma3_target(const SetMa3Target& command)
{
    auto target = io::parse_host_port(command.host, command.port);
    if (!target) {
        log::net_log().error("Invalid MA3 target address {}: {}", command.host, target.error());
        return;
    }
    ma3_target_ = *target;
}

bool OscOutputs::osc_send_allowed(bool osc_listener_running) const
{
    // Checked before the target, so that a stopped service does not log a missing target for each
    // SendOsc.
    if (!osc_listener_running) {
        return false; // OSC output goes out only while the OSC service runs
    }
    if (!osc_target_host_) {
        log::net_log().error("OSC target address and port not set.");
        return false;
    }
    return true;
}

std::optional<OscDatagram> OscOutputs::prepare_send_osc(const OscPacket& packet,
                                                        bool osc_listener_running) const
{
    // Passing this gate guarantees that osc_target_host_ holds a value, which the dereference in
    // the return statement relies on. It does not guarantee that the host parses; send_osc_task
    // finds that out.
    if (!osc_send_allowed(osc_listener_running)) {
        return std::nullopt;
    }
    auto bytes = encode_for_send(packet);
    if (!bytes) {
        return std::nullopt;
    }
    return OscDatagram{*osc_target_host_, osc_target_port_, std::move(*bytes)};
}

std::optional<Ma3Datagram> OscOutputs::prepare_ma3_bpm(double bpm) const
{
    if (!ma3_enabled_ || !ma3_template_) {
        return std::nullopt;
    }
    // The tempo is rounded to two decimals and keeps trailing zeros: 128 gives "128.00" and
    // 127.996 gives "128.00" too.
    const std::string line = replace_bpm_placeholder(*ma3_template_, fmt::format("{:.2f}", bpm));
    const OscPacket packet{OscMessage{ma3_address_.value_or(std::string(kDefaultMa3Address)), {line}}};
    // Reached only when output is enabled and has a template, so a missing target is logged for
    // each tempo in that state but not while the output is off.
    if (!ma3_target_) {
        log::net_log().error("MA3 target address not set.");
        return std::nullopt;
    }
    auto bytes = encode_for_send(packet);
    if (!bytes) {
        return std::nullopt;
    }
    return Ma3Datagram{*ma3_target_, std::move(*bytes)};
}

// The returned pointer refers to encoded_ and its contents hold only until the next call, which
// overwrites them. Callers pass it straight to send_now, which copies the bytes if they must wait.
const Bytes* OscOutputs::encode_reused(const OscPacket& packet) const
{
    if (auto ok = encode_osc_packet_into(packet, encoded_); !ok) {
        log::net_log().error("Failed to encode OSC message: {}", ok.error());
        return nullptr;
    }
    return &encoded_;
}

void OscOutputs::send_now(const io::SharedUdpSocket& socket, const udp::endpoint& target, const Bytes& bytes,
                          std::string_view target_text) const
{
    // A direct send is allowed only when nothing is queued. If two datagrams still wait in Asio, a
    // third sent directly could overtake them as soon as the kernel has room.
    if (*queued_ == 0) {
        // MSG_DONTWAIT keeps this call from blocking whatever mode the socket is in. The kernel
        // copies the datagram during the call, so the reused buffer is free again on return.
        const ssize_t sent = ::sendto(socket->native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT,
                                      target.data(), target.size());
        if (sent >= 0) {
            return;
        }
        // errno is saved first because logging may change it. Errors other than a full buffer drop
        // the datagram, since waiting for room would not cure them.
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            log::net_log().error("Failed to send OSC packet to {}: {}", target_text,
                                 std::system_category().message(error));
            return;
        }
    }
    // The kernel's buffer is full (or earlier sends still wait): queue a copy behind them in Asio,
    // which keeps the order and waits for room without blocking the network thread.
    auto copy = std::make_shared<Bytes>(bytes);
    // Counted before the send starts and uncounted in its handler on success and failure alike; a
    // missed decrement would push all later sends onto the queue. The count is not atomic, so the
    // handler must run on the thread that calls send_now.
    ++*queued_;
    // The handler owns what the pending send needs: the bytes, the counter, which may outlive this
    // object, and its own string, because target_text is only a view.
    socket->async_send_to(asio::buffer(*copy), target,
                          [copy, queued = queued_, text = std::string(target_text)](
                              const boost::system::error_code& ec, std::size_t) {
                              --*queued;
                              if (ec) {
                                  log::net_log().error("Failed to send OSC packet to {}: {}", text,
                                                       ec.message());
                              }
                          });
}

void OscOutputs::send_osc(const SendOsc& command, bool osc_listener_running,
                          const io::SharedUdpSocket& send_socket) const
{
    if (!osc_send_allowed(osc_listener_running)) {
        return;
    }
    const Bytes* bytes = encode_reused(command.packet);
    if (bytes == nullptr) {
        return;
    }
    if (!osc_target_) {
        log::net_log().error("Invalid OSC target address {}: {}", *osc_target_host_, osc_target_.error());
        return;
    }
    send_now(send_socket, *osc_target_, *bytes, *osc_target_host_);
}

void OscOutputs::send_osc_to(const SendOscTo& command, const io::SharedUdpSocket& send_socket) const
{
    // There is no osc_send_allowed gate here: a command that carries its own address is sent
    // whether or not the listener runs or a target is set.
    const Bytes* bytes = encode_reused(command.packet);
    if (bytes == nullptr) {
        return;
    }
    const auto target = io::parse_host_port(command.host, command.port);
    if (!target) {
        log::net_log().error("Invalid OSC target address {}: {}", command.host, target.error());
        return;
    }
    send_now(send_socket, *target, *bytes, command.host);
}

void OscOutputs::send_ma3_bpm(const Ma3Bpm& command, const io::SharedUdpSocket& send_socket) const
{
    if (auto datagram = prepare_ma3_bpm(command.bpm)) {
        // These bytes belong to the datagram, not to encoded_, because prepare_ma3_bpm encodes
        // through encode_for_send.
        send_now(send_socket, datagram->target, datagram->bytes, io::endpoint_text(datagram->target));
    }
}

} // namespace qm::osc
