// The feed listener: one UDP socket on the feed port, the join announcements, sender filtering and
// the dispatch of each datagram into a BrvEvent or a transfer chunk.
#include "net/brv/brv_listener.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/intake/cache_file.hpp"
#include "logging/net_log.hpp"
#include "io/socket_address.hpp"
#include "io/ticker.hpp"
#include "io/udp_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <unordered_set>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::brv {

using log::net_log;
using log::quiet_log;

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::udp;
using io::endpoint_text;

namespace {

constexpr std::size_t kReceiveBufferSize = 65536;
constexpr auto kJoinInterval = std::chrono::seconds(5);

// Every feed socket is close-on-exec, so child processes (URL openers) never inherit it.
io::UdpSocketOptions feed_socket_options(const udp::endpoint& address)
{
    io::UdpSocketOptions options;
    options.bind = address;
    options.close_on_exec = true;
    return options;
}

// The Listen-mode socket's own options: address reuse (several receivers on this host share the
// group's port) and non-blocking receives.
io::UdpSocketOptions with_listen_reuse(io::UdpSocketOptions options)
{
    options.reuse_address = true;
    options.non_blocking = true;
    return options;
}

} // namespace

qm::Result<udp::socket> create_brv_socket(const asio::any_io_executor& executor, const udp::endpoint& address)
{
    auto opened = io::open_udp_socket(executor, with_listen_reuse(feed_socket_options(address)));
    if (!opened) {
        return qm::make_error(opened.failure->message); // the socket's descriptor closes with it
    }
    return std::move(*opened.socket);
}

std::uint32_t source_id_from(const address_v4& sender)
{
    return sender.to_uint();
}

std::string format_values(const std::vector<double>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        const double v = values[i];
        // Whole numbers keep one decimal so a value never reads as an integer.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) {
            text += fmt::format("{:.1f}", v);
        } else {
            text += fmt::format("{}", v);
        }
    }
    return text + "]";
}

asio::awaitable<void> run_join_sender(JoinPlan plan, io::Clock& clock)
{
    auto executor = co_await asio::this_coro::executor;
    auto idle_until_cancelled = [&clock]() { return clock.sleep_until(io::Clock::time_point::max()); };

    io::UdpSocketOptions options = feed_socket_options(plan.bind);
    options.broadcast = plan.broadcast;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        if (opened.failure->step == io::UdpSocketStep::broadcast) {
            net_log().error("Failed to enable broadcast on join socket: {}", opened.failure->message);
        } else {
            net_log().error("Failed to bind join-broadcast socket on {}: {}", endpoint_text(plan.bind),
                            opened.failure->message);
        }
        co_await idle_until_cancelled();
        co_return;
    }
    udp::socket* socket = &*opened.socket;
    net_log().info("Join-send: {} -> {} (broadcast={})", endpoint_text(plan.bind), endpoint_text(plan.target),
                   plan.broadcast);
    static constexpr std::array<std::uint8_t, 1> kJoin{kJoinDatagram};
    io::SteadyTicker ticker(clock, kJoinInterval);
    for (;;) {
        co_await ticker.tick();
        auto [ec, sent] = co_await socket->async_send_to(asio::buffer(kJoin), plan.target,
                                                         asio::as_tuple(asio::use_awaitable));
        if (ec && ec != asio::error::operation_aborted) {
            quiet_log().error("Failed to send join packet to {}: {}", endpoint_text(plan.target),
                              ec.message());
        }
    }
}

namespace {

// One listener run: the socket, the sources seen and the open transfers.
class ListenerRun
{
  public:
    ListenerRun(BrvListenerServices services, FeedMode mode, std::optional<ListenAddress> listen,
                udp::socket socket, udp::endpoint forward_target)
        : services_(std::move(services)), mode_(mode), listen_(std::move(listen)), socket_(std::move(socket)),
          forward_target_(std::move(forward_target)),
          tables_{feed::TransferTable(feed::TransferType::waveform, services_.transfer_limits),
                  feed::TransferTable(feed::TransferType::cues, services_.transfer_limits),
                  feed::TransferTable(feed::TransferType::beatgrid, services_.transfer_limits)}
    {
    }

    asio::awaitable<qm::Result<void>> receive_loop(io::StopToken& stop)
    {
        // Allocated once per run and reused: 64 KiB holds any UDP payload.
        std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0);
        udp::endpoint sender;
        for (;;) {
            auto received =
                co_await io::or_stop(stop, socket_.async_receive_from(asio::buffer(buffer), sender,
                                                                       asio::as_tuple(asio::use_awaitable)));
            if (!received) {
                co_return qm::Result<void>{};
            }
            const auto [ec, size] = *received;
            if (ec) {
                co_return qm::make_error(ec.message());
            }
            feed::Bytes datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            try {
                co_await handle_datagram(std::move(datagram), sender);
            } catch (const std::exception& error) {
                net_log().error("Failed to handle datagram from {}: {}", endpoint_text(sender), error.what());
            }
        }
    }

  private:
    asio::awaitable<void> handle_datagram(feed::Bytes datagram, udp::endpoint sender_endpoint)
    {
        const address_v4 sender = sender_endpoint.address().to_v4();
        const std::uint32_t source_id = source_id_from(sender);
        if (mode_ == FeedMode::broadcast && sender.to_bytes()[0] != 127) {
            auto [ec, sent] = co_await socket_.async_send_to(asio::buffer(datagram), forward_target_,
                                                             asio::as_tuple(asio::use_awaitable));
            if (ec) {
                net_log().error("Failed to forward packet to {}: {}", endpoint_text(forward_target_),
                                ec.message());
            }
        }
        if (!passes_subnet_filter(listen_, sender)) {
            co_return;
        }
        if (sources_seen_.insert(source_id).second) {
            send(feed::brv_event::SourceSeen{source_id, sender.to_string()});
        }
        if (datagram.empty()) {
            co_return;
        }
        const std::span<const std::uint8_t> body(datagram.data() + 1, datagram.size() - 1);
        switch (datagram[0]) {
        case static_cast<std::uint8_t>(feed::BrvKind::control):
            if (auto packet = feed::decode_brv_control_packet(body)) {
                send(feed::brv_event::Control{source_id, std::move(*packet)});
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::time):
            if (auto packet = feed::decode_brv_time_packet(body)) {
                send(feed::brv_event::Time{source_id, *packet});
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::metadata):
            if (auto packet = feed::decode_brv_metadata_packet(body)) {
                send(feed::brv_event::Metadata{source_id, std::move(*packet)});
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::waveform_request):
            if (auto deck = feed::waveform_request_deck(datagram)) {
                send(feed::brv_event::WaveformRequest{source_id, *deck});
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::deck_event):
            if (auto packet = feed::decode_brv_deck_event_packet(body)) {
                net_log().info("BRV deck event from {}: {} deck={} values={}", endpoint_text(sender_endpoint),
                               packet->event, packet->deck, format_values(packet->values));
                send(feed::brv_event::DeckEvent{source_id, std::move(*packet)});
            } else {
                net_log().warn("BRV: bad deck event packet from {}: {}", endpoint_text(sender_endpoint),
                               packet.error());
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::data):
            if (auto packet = feed::decode_brv_data_packet(body)) {
                co_await handle_data_packet(std::move(*packet), sender_endpoint);
            }
            break;
        default:
            break;
        }
    }

    asio::awaitable<void> handle_data_packet(feed::BrvDataPacket packet, const udp::endpoint& sender_endpoint)
    {
        const std::uint32_t source_id = source_id_from(sender_endpoint.address().to_v4());
        if (packet.type == "chat") {
            send(feed::brv_event::Chat{source_id, std::move(packet.data)});
            co_return;
        }
        const auto type = feed::transfer_type_of(packet.type);
        if (!type) {
            co_return; // "leader" and unknown types: nothing for this program to act on
        }
        const feed::TrackKey chunk_hash = packet.hash;
        auto payload = table(*type).add(std::move(packet), services_.clock->now());
        if (!payload) {
            co_return;
        }
        auto stored =
            co_await asio::co_spawn(services_.worker,
                                    store_on_worker(*type, std::move(*payload), chunk_hash,
                                                    endpoint_text(sender_endpoint), services_.config_dir),
                                    asio::use_awaitable);
        if (stored) {
            send_ready(source_id, std::move(*stored));
        }
    }

    static asio::awaitable<std::optional<feed::StoredTransfer>>
    store_on_worker(feed::TransferType type, feed::Bytes payload, feed::TrackKey chunk_hash, std::string sender,
                    std::optional<std::filesystem::path> dir)
    {
        co_return store_completed_transfer(type, payload, chunk_hash, sender, dir);
    }

    void send_ready(std::uint32_t source_id, feed::StoredTransfer stored)
    {
        const std::string key = stored.track_key;
        bool delivered = false;
        switch (stored.type) {
        case feed::TransferType::waveform:
            delivered = send(feed::brv_event::WaveformReady{source_id, std::move(stored.track_key)});
            break;
        case feed::TransferType::cues:
            delivered = send(feed::brv_event::CuesReady{source_id, std::move(stored.track_key)});
            break;
        case feed::TransferType::beatgrid:
            delivered = send(feed::brv_event::BeatgridReady{source_id, std::move(stored.track_key)});
            break;
        }
        if (!delivered) {
            net_log().error("Failed to send {} ready event for hash {}: {}", feed::transfer_type_name(stored.type),
                            key, "the BRV processing thread is gone");
        }
    }

    bool send(feed::BrvEvent event) { return services_.send_event && services_.send_event(std::move(event)); }

    feed::TransferTable& table(feed::TransferType type) { return tables_[static_cast<std::size_t>(type)]; }

    BrvListenerServices services_;
    FeedMode mode_;
    std::optional<ListenAddress> listen_;
    udp::socket socket_;
    udp::endpoint forward_target_;
    std::unordered_set<std::uint32_t> sources_seen_;
    std::array<feed::TransferTable, 3> tables_;
};

} // namespace

asio::awaitable<qm::Result<void>> run_brv_listener(BrvListenerSettings settings, BrvListenerServices services,
                                                   io::StopToken stop)
{
    using namespace asio::experimental::awaitable_operators;
    auto executor = co_await asio::this_coro::executor;
    const FeedMode mode = feed_mode_of(settings.multicast_mode);
    static const io::SystemInterfaces system_interfaces;
    static io::SteadyClock steady_clock;
    if (services.interfaces == nullptr) {
        services.interfaces = &system_interfaces;
    }
    if (services.clock == nullptr) {
        services.clock = &steady_clock;
    }
    if (!services.worker) {
        co_return qm::make_error("no worker for completed transfers");
    }

    auto listen = resolve_listen_address(settings.listen_ip, *services.interfaces);
    if (!listen) {
        co_return qm::make_error(listen.error());
    }
    const udp::endpoint bind_address(address_v4::any(), settings.port);

    const udp::endpoint forward_target(kFeedGroup, settings.port);
    JoinPlan plan = plan_join(*listen);

    io::UdpSocketOptions options = feed_socket_options(bind_address);
    options.broadcast = true;
    if (mode == FeedMode::listen) {
        options.join = io::MulticastJoin{kFeedGroup, *listen ? (*listen)->address : address_v4::any()};
    }
    options.multicast_interface = plan.egress_interface;
    options.best_effort = {io::UdpSocketStep::multicast_interface};

    io::OpenedUdpSocket opened{};
    if (mode == FeedMode::listen) {
        opened = io::open_udp_socket(executor, with_listen_reuse(options));
        if (!opened && io::failed_before_options(*opened.failure)) {
            net_log().warn("Could not bind {} for multicast listen ({}); falling back to {}",
                           endpoint_text(bind_address), opened.failure->message, endpoint_text(bind_address));
        }
    }
    if (!opened && (!opened.failure || io::failed_before_options(*opened.failure))) {
        opened = io::open_udp_socket(executor, options);
    }
    if (!opened) {
        co_return qm::make_error(opened.failure->message);
    }
    for (const io::UdpSocketFailure& failure : opened.best_effort_failures) {
        net_log().warn("Failed to set multicast egress interface to {}: {}", plan.egress_interface->to_string(),
                       failure.message);
    }
    if (plan.link_local) {
        net_log().warn(
            "Bound interface {} is link-local (no DHCP lease?); using limited broadcast for discovery",
            plan.egress_interface->to_string());
    }

    io::Clock& clock = *services.clock;
    if (services.on_bound) {
        services.on_bound();
    }
    ListenerRun run(std::move(services), mode, std::move(*listen), std::move(*opened.socket), forward_target);
    // The join sender lives exactly as long as this run: when the receive loop ends, the race
    // cancels the sender and waits for it, so a restart never leaves an extra sender behind.
    auto first = co_await (run.receive_loop(stop) || run_join_sender(std::move(plan), clock));
    if (first.index() == 0) {
        co_return std::get<0>(std::move(first));
    }
    co_return qm::Result<void>{};
}

} // namespace qm::brv
