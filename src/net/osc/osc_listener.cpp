// The OSC control input: decoding datagrams into mediator posts.
#include "net/osc/osc_listener.hpp"

#include "io/socket_address.hpp"
#include "logging/net_log.hpp"
#include "net/osc/control_input.hpp"
#include "net/osc/osc_codec.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::osc {

namespace {

constexpr std::size_t kReceiveBufferSize = 65536;

enum class ArgumentKind
{
    number, // posted as Number with the value unchanged
    deck,   // rounded to a deck 1 to 6 and posted as Text with an empty text
};

struct ControlAddress
{
    std::string_view address;
    ArgumentKind kind;
    std::int32_t key;
};

constexpr std::array kAddressTable{
    ControlAddress{"/deck/select", ArgumentKind::number, kMediatorKeyLiveDeck},
    ControlAddress{"/deck/select_b", ArgumentKind::number, kMediatorKeyTimecodeBDeck},
    ControlAddress{"/live", ArgumentKind::number, kMediatorKeyLive},
    ControlAddress{"/deck/record_cue", ArgumentKind::deck, kMediatorKeyRecordCue},
    ControlAddress{"/deck/add_to_setlist", ArgumentKind::deck, kMediatorKeyAddToSetlist},
};

// The first argument as a number when it is i, f or d; 0.0 otherwise (none, or a string).
double first_number(const OscMessage& message)
{
    if (message.arguments.empty()) {
        return 0.0;
    }
    return std::visit(
        [](const auto& a) -> double {
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(a)>>) {
                return static_cast<double>(a);
            } else {
                return 0.0;
            }
        },
        message.arguments.front());
}

void post_message(const OscMessage& message, MediatorSender& mediator, OscInputLines& lines)
{
    const ControlAddress* entry = nullptr;
    for (const auto& candidate : kAddressTable) {
        if (candidate.address == message.address) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        return;
    }
    const double number = first_number(message);
    if (entry->kind == ArgumentKind::number) {
        (void)mediator.post(mediator_message::Numeric{entry->key, 0, number});
        return;
    }
    const double deck = std::round(number); // halves away from zero
    if (!(deck >= 1.0 && deck <= kMaxOscDeck)) {
        if (const auto suppressed = lines.bad_decks.admit()) {
            log::net_log().warn("OSC {}: deck argument {} out of range 1-{}{}", message.address, number,
                                kMaxOscDeck, log::suppressed_note(*suppressed));
        }
        return;
    }
    (void)mediator.post(mediator_message::String{entry->key, static_cast<std::int32_t>(deck), {}});
}

// Sets up the socket; the error texts say that OSC input is off.
Result<udp::socket> bind_listener(const asio::any_io_executor& executor, const std::string& address,
                                  std::uint16_t port)
{
    auto endpoint = io::parse_host_port(address, port);
    if (!endpoint) {
        return make_error(fmt::format("invalid OSC listen address {}:{} ({}); OSC input is off", address,
                                      port, endpoint.error()));
    }
    auto socket = bind_control_input(executor, *endpoint, "OSC");
    if (!socket) {
        return socket;
    }
    boost::system::error_code ec;
    const auto local = socket->local_endpoint(ec);
    if (ec) {
        log::net_log().info("OSC listener bound (local addr unavailable: {})", ec.message());
    } else {
        log::net_log().info("OSC listener bound to {}", io::endpoint_text(local));
    }
    return socket;
}

asio::awaitable<Result<void>> listen(std::string address, std::uint16_t port, MediatorSender& mediator,
                                     io::StopToken& stop, const std::function<void()>& on_bound)
{
    auto socket = bind_listener(co_await asio::this_coro::executor, address, port);
    if (!socket) {
        co_return make_error(socket.error());
    }
    if (on_bound) {
        on_bound();
    }
    std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0);
    OscInputLines lines;
    const auto handle = [&mediator, &lines](std::span<const std::uint8_t> datagram) {
        handle_osc_datagram(datagram, mediator, lines);
    };
    co_return co_await receive_until_stopped(*socket, buffer, stop, handle);
}

} // namespace

void post_osc_controls(const OscPacket& packet, MediatorSender& mediator, OscInputLines& lines)
{
    if (const auto* message = std::get_if<OscMessage>(&packet.content)) {
        post_message(*message, mediator, lines);
        return;
    }
    for (const auto& element : std::get<OscBundle>(packet.content).elements) {
        if (const auto* message = std::get_if<OscMessage>(&element.content)) {
            post_message(*message, mediator, lines);
        }
    }
}

void handle_osc_datagram(std::span<const std::uint8_t> datagram, MediatorSender& mediator,
                         OscInputLines& lines)
{
    auto packet = decode_osc_packet(datagram);
    if (!packet) {
        if (const auto suppressed = lines.decode_errors.admit()) {
            log::net_log().warn("OSC decode error: {}{}", packet.error(), log::suppressed_note(*suppressed));
        }
        return;
    }
    post_osc_controls(*packet, mediator, lines);
}

asio::awaitable<Result<void>> run_osc_listener(std::string address, std::uint16_t port,
                                               std::shared_ptr<MediatorSender> mediator, io::StopToken stop,
                                               std::shared_ptr<std::atomic<bool>> running,
                                               std::function<void()> on_bound)
{
    const LowerOnExit lower(std::move(running));

    auto result = co_await listen(std::move(address), port, *mediator, stop, on_bound);
    if (!result) {
        log::net_log().error("OSC Listener error: {}", result.error());
    }
    co_return result;
}

} // namespace qm::osc
