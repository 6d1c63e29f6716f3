// The feed listener: one UDP socket on the feed port, the join announcements, sender filtering and
// the dispatch of each datagram into a BrvEvent or a transfer chunk.
#include "net/brv/brv_listener.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/events/recent_sources.hpp"
#include "feed/intake/cache_file.hpp"
#include "feed/intake/transfer_intake.hpp"
#include "io/socket_address.hpp"
#include "io/ticker.hpp"
#include "io/udp_socket.hpp"
#include "logging/net_log.hpp"
#include "logging/rate_limit.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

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
// Room in the kernel for a gateway's burst (six waveform transfers answered at once are about a
// thousand datagrams) while the network thread is busy elsewhere. The kernel caps the request at
// net.core.rmem_max.
constexpr int kFeedSocketBufferBytes = 8 << 20;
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

// Datagrams taken per recvmmsg call; one call that returns fewer found the socket empty.
constexpr std::size_t kReceiveSlots = 16;
// Calls per drain before the loop lets the other tasks of the network thread run.
constexpr std::size_t kCallsPerDrain = 16;
// Distinct senders whose dropped transfers are warned about; later ones are only logged at debug.
constexpr std::size_t kMaxStrangersWarned = 64;

// The transfer side of one run: its open transfers and cache writes, owned by a strand on the
// worker. The network thread only hands batches over and counts them.
struct TransferSide
{
    TransferSide(const asio::any_io_executor& worker, const BrvListenerServices& services)
        : strand(asio::make_strand(worker)), intake(services.transfer_limits, services.config_dir)
    {
    }
    asio::strand<asio::any_io_executor> strand;
    feed::TransferIntake intake;
    std::atomic<std::size_t> pending_bytes{0};
};

bool send_with(const BrvEventSend& send_event, feed::BrvEvent event)
{
    return send_event && send_event(std::move(event));
}

void send_ready(const BrvEventSend& send_event, feed::CompletedTransfer completed)
{
    feed::StoredTransfer& stored = completed.stored;
    const std::string key = stored.track_key;
    const std::uint32_t source_id = completed.source_id;
    bool delivered = false;
    switch (stored.type) {
    case feed::TransferType::waveform:
        delivered =
            send_with(send_event, feed::brv_event::WaveformReady{source_id, std::move(stored.track_key)});
        break;
    case feed::TransferType::cues:
        delivered = send_with(send_event, feed::brv_event::CuesReady{source_id, std::move(stored.track_key)});
        break;
    case feed::TransferType::beatgrid:
        delivered =
            send_with(send_event, feed::brv_event::BeatgridReady{source_id, std::move(stored.track_key)});
        break;
    }
    if (!delivered) {
        net_log().error("Failed to send {} ready event for hash {}: {}",
                        feed::transfer_type_name(stored.type), key, "the BRV processing thread is gone");
    }
}

// The receive buffers of one run, allocated once: each slot holds any UDP payload.
struct ReceiveSlots
{
    ReceiveSlots() : buffers(kReceiveSlots * kReceiveBufferSize)
    {
        for (std::size_t i = 0; i < kReceiveSlots; ++i) {
            vectors[i] = iovec{buffers.data() + i * kReceiveBufferSize, kReceiveBufferSize};
        }
    }

    // Up to kReceiveSlots datagrams without waiting; 0 when none is queued, -1 on an error (errno).
    int receive(int fd)
    {
        for (std::size_t i = 0; i < kReceiveSlots; ++i) {
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(fd, headers.data(), kReceiveSlots, MSG_DONTWAIT, nullptr);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return got;
    }

    std::span<const std::uint8_t> datagram(std::size_t i) const
    {
        return {buffers.data() + i * kReceiveBufferSize, headers[i].msg_len};
    }
    std::uint32_t sender_address(std::size_t i) const { return ntohl(senders[i].sin_addr.s_addr); }
    std::uint16_t sender_port(std::size_t i) const { return ntohs(senders[i].sin_port); }

    std::vector<std::uint8_t> buffers;
    std::array<iovec, kReceiveSlots> vectors{};
    std::array<mmsghdr, kReceiveSlots> headers{};
    std::array<sockaddr_in, kReceiveSlots> senders{};
};

// One listener run: the socket, the sources seen and the hand-over to the transfer side.
class ListenerRun
{
  public:
    ListenerRun(BrvListenerServices services, FeedMode mode, std::optional<ListenAddress> listen,
                udp::socket socket, udp::endpoint forward_target)
        : services_(std::move(services)), mode_(mode), listen_(std::move(listen)), socket_(std::move(socket)),
          forward_target_(std::move(forward_target)),
          transfers_(std::make_shared<TransferSide>(services_.worker, services_))
    {
    }

    asio::awaitable<qm::Result<void>> receive_loop(io::StopToken& stop)
    {
        // One race per run, not one per datagram: the drain below awaits only the socket.
        auto drained = co_await io::or_stop(stop, drain());
        if (!drained) {
            co_return qm::Result<void>{};
        }
        co_return std::move(*drained);
    }

  private:
    // Waits until the socket is readable, then takes everything queued in batches of datagrams
    // and handles each in place in the run's buffers: no copy and no await per datagram.
    asio::awaitable<qm::Result<void>> drain()
    {
        auto executor = co_await asio::this_coro::executor;
        ReceiveSlots slots;
        const int fd = socket_.native_handle();
        bool readable = false;
        for (;;) {
            if (!readable) {
                auto [ec] =
                    co_await socket_.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
                if (ec) {
                    co_return qm::make_error(ec.message());
                }
            } else {
                co_await asio::post(executor, asio::use_awaitable); // a long burst: let other tasks run
            }
            readable = false;
            const auto now = services_.clock->now();
            for (std::size_t call = 0; call < kCallsPerDrain; ++call) {
                const int got = slots.receive(fd);
                if (got < 0) {
                    const std::error_code error(errno, std::system_category());
                    flush_chunks(executor);
                    co_return qm::make_error(error.message());
                }
                for (int i = 0; i < got; ++i) {
                    const auto n = static_cast<std::size_t>(i);
                    handle_logged(slots.datagram(n), slots.sender_address(n), slots.sender_port(n), now);
                }
                if (static_cast<std::size_t>(got) < kReceiveSlots) {
                    break; // the socket is empty: the next arrival wakes the wait again
                }
                readable = call + 1 == kCallsPerDrain;
            }
            flush_chunks(executor);
        }
    }

    void handle_logged(std::span<const std::uint8_t> datagram, std::uint32_t address, std::uint16_t port,
                       feed::TransferClock::time_point now)
    {
        try {
            handle_datagram(datagram, address, port, now);
        } catch (const std::exception& error) {
            if (const auto suppressed = handle_error_lines_.admit()) {
                net_log().error("Failed to handle datagram from {}: {}{}", feed::sender_text(address, port),
                                error.what(), log::suppressed_note(*suppressed));
            }
        }
    }

    void handle_datagram(std::span<const std::uint8_t> datagram, std::uint32_t address, std::uint16_t port,
                         feed::TransferClock::time_point now)
    {
        const address_v4 sender(address);
        const std::uint32_t source_id = address;
        if (mode_ == FeedMode::broadcast && sender.to_bytes()[0] != 127) {
            // Never waits: with the send buffer full this copy is dropped (and logged), as the
            // network would drop it.
            if (::sendto(socket_.native_handle(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                         forward_target_.data(), forward_target_.size()) < 0) {
                const int error = errno;
                if (const auto suppressed = forward_error_lines_.admit()) {
                    net_log().error("Failed to forward packet to {}: {}{}", endpoint_text(forward_target_),
                                    std::system_category().message(error), log::suppressed_note(*suppressed));
                }
            }
        }
        if (!passes_subnet_filter(listen_, sender)) {
            return;
        }
        // Bounded like the processing thread's list: the most recent senders, the assigned ones kept.
        // A sender evicted by a crowd of others is new again at its next datagram, so the processing
        // thread hears of it again; one whose SourceSeen found the queue full is forgotten for the same.
        if (sources_seen_.seen(source_id, {}, services_.known_source)) {
            if (!send(feed::brv_event::SourceSeen{source_id, sender.to_string()})) {
                sources_seen_.forget(source_id);
            }
        }
        if (datagram.empty()) {
            return;
        }
        const std::span<const std::uint8_t> body = datagram.subspan(1);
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
                log_deck_event(*packet, address, port);
                send(feed::brv_event::DeckEvent{source_id, std::move(*packet)});
            } else if (const auto suppressed = bad_deck_event_lines_.admit()) {
                net_log().warn("BRV: bad deck event packet from {}: {}{}", feed::sender_text(address, port),
                               packet.error(), log::suppressed_note(*suppressed));
            }
            break;
        case static_cast<std::uint8_t>(feed::BrvKind::data):
            if (auto packet = feed::decode_brv_data_packet(body)) {
                handle_data_packet(std::move(*packet), address, port, now);
            }
            break;
        default:
            break;
        }
    }

    // A source's deck events a few at a time; those of any other host (which no deck takes) one line
    // per window with the count of the rest.
    void log_deck_event(const feed::BrvDeckEventPacket& packet, std::uint32_t address, std::uint16_t port)
    {
        if (services_.known_source && !services_.known_source(address)) {
            if (const auto suppressed = stranger_deck_event_lines_.admit()) {
                net_log().info("BRV deck event from {}, which is no source of any deck or the mixer: {} "
                               "deck={}{}",
                               feed::sender_text(address, port), packet.event, packet.deck,
                               log::suppressed_note(*suppressed));
            }
            return;
        }
        if (const auto suppressed = deck_event_lines_.admit()) {
            net_log().info("BRV deck event from {}: {} deck={} values={}{}", feed::sender_text(address, port),
                           packet.event, packet.deck, format_values(packet.values),
                           log::suppressed_note(*suppressed));
        }
    }

    void handle_data_packet(feed::BrvDataPacket packet, std::uint32_t address, std::uint16_t port,
                            feed::TransferClock::time_point now)
    {
        if (packet.type == "chat") {
            send(feed::brv_event::Chat{address, std::move(packet.data)});
            return;
        }
        const auto type = feed::transfer_type_of(packet.type);
        if (!type) {
            return; // "leader" and unknown types: nothing for this program to act on
        }
        if (!services_.known_source || !services_.known_source(address)) {
            drop_stranger_chunk(*type, address, port);
            return;
        }
        chunk_bytes_ += feed::kTransferChunkOverhead + packet.data.size();
        chunks_.push_back(feed::ReceivedChunk{*type, std::move(packet), address, port, now});
    }

    void drop_stranger_chunk(feed::TransferType type, std::uint32_t address, std::uint16_t port)
    {
        net_log().debug("Dropped {} chunk from {}: not a source of any deck or the mixer",
                        feed::transfer_type_name(type), feed::sender_text(address, port));
        // Warned once per sender; the set is bounded so spoofed senders cannot grow it.
        if (strangers_warned_.size() < kMaxStrangersWarned && strangers_warned_.insert(address).second) {
            net_log().warn("Ignoring transfers from {}: not a source of any deck or the mixer",
                           feed::sender_text(address, port));
        }
    }

    // Hands the drain's chunks to the transfer side in one post; what it stores comes back to the
    // network thread as ready events, so the next read never waits for reassembly or a disk.
    void flush_chunks(const asio::any_io_executor& network)
    {
        if (chunks_.empty()) {
            return;
        }
        const std::size_t bytes = std::exchange(chunk_bytes_, 0);
        // Chunks on their way to the open transfers count against the same memory cap, so a
        // stalled worker (a hung disk) cannot pin the network thread's memory.
        if (transfers_->pending_bytes.load(std::memory_order_relaxed) + bytes >
            services_.transfer_limits.max_buffered_bytes) {
            if (!overflow_logged_) {
                net_log().warn("Dropped {} transfer chunks: the transfer worker is behind", chunks_.size());
                overflow_logged_ = true;
            }
            chunks_.clear();
            return;
        }
        transfers_->pending_bytes.fetch_add(bytes, std::memory_order_relaxed);
        asio::post(transfers_->strand, [side = transfers_, batch = std::move(chunks_), bytes, network,
                                        send_event = services_.send_event]() mutable {
            std::vector<feed::CompletedTransfer> completed;
            try {
                completed = side->intake.take(std::move(batch));
            } catch (const std::exception& error) {
                net_log().error("Failed to store transfer chunks: {}", error.what());
            }
            side->pending_bytes.fetch_sub(bytes, std::memory_order_relaxed);
            if (!completed.empty()) {
                asio::post(network, [completed = std::move(completed), send_event]() mutable {
                    for (feed::CompletedTransfer& transfer : completed) {
                        send_ready(send_event, std::move(transfer));
                    }
                });
            }
        });
        chunks_ = {};
    }

    bool send(feed::BrvEvent event) { return send_with(services_.send_event, std::move(event)); }

    BrvListenerServices services_;
    FeedMode mode_;
    std::optional<ListenAddress> listen_;
    udp::socket socket_;
    udp::endpoint forward_target_;
    feed::RecentSources sources_seen_{feed::kMaxListedSources};
    std::unordered_set<std::uint32_t> strangers_warned_; // at most kMaxStrangersWarned
    // Lines that any sender can cause, each limited at its call site.
    log::RateLimit deck_event_lines_;
    log::RateLimit stranger_deck_event_lines_{1};
    log::RateLimit bad_deck_event_lines_;
    log::RateLimit forward_error_lines_;
    log::RateLimit handle_error_lines_;
    std::shared_ptr<TransferSide> transfers_;
    std::vector<feed::ReceivedChunk> chunks_; // this drain's chunks, in arrival order
    std::size_t chunk_bytes_ = 0;             // their cost: data bytes plus the per-chunk overhead
    bool overflow_logged_ = false;
};

// What the kernel granted (Linux reports twice the usable size); a cap below the request is
// net.core.rmem_max.
void log_receive_buffer(const udp::socket& socket)
{
    asio::socket_base::receive_buffer_size granted;
    boost::system::error_code ec;
    socket.get_option(granted, ec);
    if (ec) {
        net_log().warn("Failed to read the feed socket's receive buffer size: {}", ec.message());
        return;
    }
    net_log().info("Feed socket receive buffer: {} bytes granted ({} asked)", granted.value(),
                   kFeedSocketBufferBytes);
}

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
    options.receive_buffer_size = kFeedSocketBufferBytes;
    options.best_effort = {io::UdpSocketStep::multicast_interface, io::UdpSocketStep::receive_buffer_size};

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
        if (failure.step == io::UdpSocketStep::receive_buffer_size) {
            net_log().warn("Failed to set the feed socket's receive buffer size: {}", failure.message);
            continue;
        }
        net_log().warn("Failed to set multicast egress interface to {}: {}",
                       plan.egress_interface->to_string(), failure.message);
    }
    log_receive_buffer(*opened.socket);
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
