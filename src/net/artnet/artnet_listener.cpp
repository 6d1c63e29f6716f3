// The Art-Net control listener.
#include "net/artnet/artnet_listener.hpp"

#include "io/socket_address.hpp"
#include "logging/net_log.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/osc/control_input.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <array>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::artnet {

namespace {

// Watches one DMX slot in the received Art-Net datagrams and turns changes of its value into
// live-deck messages for the mediator. The public task wraps one run: it binds the socket, reports
// that through on_bound, then feeds the datagrams to an ArtnetControlChannel until the stop. The
// last value seen belongs to that run alone, so a restarted listener treats an unchanged value as
// new. Errors come back as results and are logged in the outermost task.
constexpr std::size_t kReceiveBufferSize = 1024;
constexpr std::uint8_t kHighestDeckValue = 6;

Result<udp::socket> bind_listener(const asio::any_io_executor& executor, const std::string& address)
{
    const std::string text = address.empty() ? std::string("0.0.0.0") : address;
    auto endpoint = io::parse_host_port(text, kArtnetPort);
    if (!endpoint) {
        return make_error(fmt::format("invalid Art-Net listen address {} ({}); Art-Net input is off", text,
                                      endpoint.error()));
    }
    auto socket = osc::bind_control_input(executor, *endpoint, "Art-Net");
    if (!socket) {
        return socket;
    }
    log::net_log().info("Art-Net listener bound to {}", io::endpoint_text(*endpoint));
    return socket;
}

asio::awaitable<Result<void>> listen(ArtnetControlSettings settings, MediatorSender& mediator,
                                     io::StopToken& stop, const std::function<void()>& on_bound)
{
    auto socket = bind_listener(co_await asio::this_coro::executor, settings.address);
    if (!socket) {
        co_return make_error(socket.error());
    }
    // Reached only after a successful bind, so a failed start is never reported as bound.
    if (on_bound) {
        on_bound();
    }
    ArtnetControlChannel control(std::move(settings));
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    // The references point into this coroutine's frame; they stay valid because the receive loop
    // is awaited here, not spawned.
    const auto handle = [&control, &mediator](std::span<const std::uint8_t> datagram) {
        control.handle_datagram(datagram, mediator);
    };
    co_return co_await osc::receive_until_stopped(*socket, buffer, stop, handle);
}

} // namespace

void ArtnetControlChannel::handle_datagram(std::span<const std::uint8_t> datagram, MediatorSender& mediator)
{
    const auto value =
        artdmx_channel_value(datagram, settings_.subnet, settings_.universe, settings_.channel);
    // A datagram that gives no value must leave last_value_ alone, or the next repeat of the
    // watched value would look like a change.
    if (!value || value == last_value_) {
        return;
    }
    // Values above 6 are remembered too: 3, 200, 3 posts deck 3 twice, while 3, 3 posts it once.
    last_value_ = value;
    if (*value <= kHighestDeckValue) {
        (void)mediator.post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(*value)});
    }
}

asio::awaitable<Result<void>> run_artnet_control_listener(ArtnetControlSettings settings,
                                                          std::shared_ptr<MediatorSender> mediator,
                                                          io::StopToken stop,
                                                          std::shared_ptr<std::atomic<bool>> running,
                                                          std::function<void()> on_bound)
{
    // Held for the whole coroutine, so the flag falls on an error return, a normal stop or the
    // destruction of a suspended run.
    const osc::LowerOnExit lower(std::move(running));

    auto result = co_await listen(std::move(settings), *mediator, stop, on_bound);
    if (!result) {
        log::net_log().error("Artnet Listener error: {}", result.error());
    }
    co_return result;
}

} // namespace qm::artnet
