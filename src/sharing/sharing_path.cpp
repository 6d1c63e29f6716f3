// One connected sharing path, from its "connected to" line to its "bye".
#include "sharing/sharing_path.hpp"

#include "feed/codec/viewer_codec.hpp"
#include "logging/net_log.hpp"
#include "logging/rate_limit.hpp"
#include "sharing/task_waits.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <random>

namespace asio = boost::asio;

namespace qm::sharing {

namespace {

using log::net_log;

std::atomic<std::uint64_t> g_next_path_number{0};

std::string endpoint_text(const asio::ip::udp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// What woke one pass of the main wait.
struct Wake
{
    enum class Kind
    {
        stop,
        datagram,
        moving,
    };
    Kind kind = Kind::stop;
    std::variant<PathLink::Datagram, QuicCloseReason> got;
};

asio::awaitable<Wake> stop_wake(io::StopToken& stop)
{
    co_await stop.wait();
    co_return Wake{Wake::Kind::stop, {}};
}

asio::awaitable<Wake> datagram_wake(PathLink& link)
{
    // Awaited on its own line: GCC 12 destroys a temporary twice when a co_await sits inside an initializer.
    auto got = co_await link.next_datagram();
    co_return Wake{Wake::Kind::datagram, std::move(got)};
}

// Completes when the room path's node (the first `self` node) is this alternate path's node. Waits for
// ever on the room path, and once the node list's writer has gone.
asio::awaitable<Wake> moving_wake(AlternateNode* alternate, bool& writer_gone)
{
    for (;;) {
        if (alternate == nullptr || writer_gone) {
            co_await never_ends();
        }
        if (!co_await alternate->nodes.changed()) {
            writer_gone = true;
            continue;
        }
        const auto& list = alternate->nodes.peek();
        if (!list) {
            continue;
        }
        const auto room =
            std::find_if(list->begin(), list->end(), [](const auto& node) { return node.self; });
        if (room != list->end() && room->id == alternate->node_id) {
            co_return Wake{Wake::Kind::moving, {}};
        }
    }
}

Wake flatten(auto first)
{
    return std::visit([](auto&& wake) -> Wake { return std::move(wake); }, std::move(first));
}

} // namespace

std::uint64_t take_path_number()
{
    return g_next_path_number.fetch_add(1);
}

PathDatagram dispatch_path_datagram(std::span<const std::uint8_t> datagram, PathClock& clock,
                                    std::uint64_t now_micros, NodeList* nodes, std::uint64_t path_number,
                                    std::string_view label)
{
    if (const auto reply = parse_clock_reply(datagram)) {
        clock.on_reply(reply->echo_ticks, reply->server_value, now_micros);
        return PathDatagram::clock_reply;
    }
    if (nodes == nullptr || datagram.empty() || datagram[0] != 0x01) {
        return PathDatagram::ignored;
    }
    // One limit for every path: a node that sends garbage gets a few lines and then a summary.
    static log::RateLimit dropped_lines;
    const auto drop = [&](const std::string& why) {
        if (const auto suppressed = dropped_lines.admit()) {
            net_log().warn("skerrowlane path#{} ({}) dropped a server message: {}{}", path_number, label, why,
                           log::suppressed_note(*suppressed));
        }
        return PathDatagram::dropped;
    };
    const auto envelope = feed::decode_sklane_server_envelope(datagram.subspan(1));
    if (!envelope) {
        return drop(envelope.error());
    }
    if (envelope->type != "nodes") {
        return PathDatagram::ignored;
    }
    auto inner = feed::decode_sklane_nodes_inner(envelope->data);
    if (!inner) {
        return drop(inner.error());
    }
    // Compared first, so an unchanged list is neither copied nor wakes anyone.
    if (nodes->value() && *nodes->value() == inner->nodes) {
        return PathDatagram::nodes_unchanged;
    }
    nodes->publish(NodeListValue(std::move(inner->nodes)));
    return PathDatagram::nodes_published;
}

asio::awaitable<PathOutcome> run_skerrowlane_path(std::optional<AlternateNode> alternate, std::string label,
                                                  std::shared_ptr<PathLink> path, PathList& paths,
                                                  ConnectionSender connections, NodeList* node_writer,
                                                  io::StopToken stop, PathClocks clocks)
{
    using namespace asio::experimental::awaitable_operators;

    const std::uint64_t number = take_path_number();
    const auto started = clocks.clock.now();
    net_log().info("skerrowlane path#{} ({}) connected to {}", number, label,
                   endpoint_text(path->remote_address()));
    auto clock = std::make_shared<PathClock>();
    paths.push_back(PathEntry{path, clock, number});
    // A sender that has gone leaves nothing to hand on to.
    (void)connections.try_send(path);

    // The signal lives until the probe has finished: its slot is cleared as the probe's last step, which
    // may come after this path has returned.
    auto probe_abort = std::make_shared<asio::cancellation_signal>();
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, run_path_clock_probe(path, clock, clocks.clock, clocks.client_clock),
                   asio::bind_cancellation_slot(probe_abort->slot(), [probe_abort](std::exception_ptr) {}));

    const auto up_for = [&] {
        const auto up = clocks.clock.now() - started;
        return std::max(std::chrono::nanoseconds(0),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(up));
    };

    // Each pass starts its branches in a random order, so that when several are ready together none of
    // them always wins (a node flooding datagrams never starves the moving check).
    std::minstd_rand order(std::random_device{}());
    bool writer_gone = false;
    AlternateNode* watched = alternate ? &*alternate : nullptr;
    PathOutcome outcome;
    for (;;) {
        if (stop.stopped()) {
            outcome = PathOutcome::stopped();
            break;
        }
        Wake wake;
        if ((order() & 1) != 0) {
            auto first =
                co_await (stop_wake(stop) || datagram_wake(*path) || moving_wake(watched, writer_gone));
            wake = flatten(std::move(first));
        } else {
            auto first =
                co_await (stop_wake(stop) || moving_wake(watched, writer_gone) || datagram_wake(*path));
            wake = flatten(std::move(first));
        }
        if (wake.kind == Wake::Kind::stop) {
            if (!stop.stopped()) {
                continue; // the wait was cut short without a stop
            }
            outcome = PathOutcome::stopped();
            break;
        }
        if (wake.kind == Wake::Kind::moving) {
            net_log().info("skerrowlane path#{} ({}) is on the room path's node now; moving", number, label);
            outcome = PathOutcome::moving();
            break;
        }
        if (const auto* reason = std::get_if<QuicCloseReason>(&wake.got)) {
            net_log().warn("skerrowlane path#{} ({}) closed: {}", number, label, reason->text());
            outcome = PathOutcome::ended(up_for());
            break;
        }
        dispatch_path_datagram(std::get<PathLink::Datagram>(wake.got), *clock,
                               clocks.client_clock.client_clock_micros(), node_writer, number, label);
    }

    std::erase_if(paths, [&](const PathEntry& entry) { return entry.path_number == number; });
    probe_abort->emit(asio::cancellation_type::terminal);
    path->close(0, "bye");
    co_return outcome;
}

} // namespace qm::sharing
