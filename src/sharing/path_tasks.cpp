// The room path task and the alternate task of the sharing client.
#include "sharing/path_tasks.hpp"

#include "logging/net_log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::sharing {

namespace {

using log::net_log;
using Addresses = std::vector<udp::endpoint>;

// A resolution that the task may walk away from: the lookup fills the slot whenever it ends, and a task
// stopped meanwhile has already gone on.
struct ResolveSlot
{
    // Room for one message lets fill_slot leave its signal when nobody is receiving, without
    // waiting for a receiver.
    explicit ResolveSlot(const asio::any_io_executor& executor) : done(executor, 1) {}
    std::optional<Result<Addresses>> result;
    asio::experimental::channel<void(boost::system::error_code)> done;
};

// Everything is taken by value because this runs detached and may outlive the task that started
// it; its share in the slot keeps the slot alive for the late write.
asio::awaitable<void> fill_slot(PathResolver resolve, std::string host, std::shared_ptr<ResolveSlot> slot)
{
    try {
        auto result = co_await resolve(std::move(host), kServicePort);
        slot->result.emplace(std::move(result));
    } catch (const std::exception& error) {
        // An exception becomes an error result, so the signal below is sent on this way out too
        // and the waiting task is not left hanging.
        slot->result.emplace(make_error(error.what()));
    }
    slot->done.try_send(boost::system::error_code{});
}

asio::awaitable<bool> slot_filled(std::shared_ptr<ResolveSlot> slot)
{
    // The lookup may have ended before this runs, in which case there is nothing to wait for.
    // as_tuple makes a cancelled receive return instead of throw, so the result alone tells
    // whether the slot was filled.
    if (!slot->result) {
        co_await slot->done.async_receive(asio::as_tuple(asio::use_awaitable));
    }
    co_return slot->result.has_value();
}

// The lookup raced against the stop without ever waiting for a lookup that hangs: none when stopped.
asio::awaitable<std::optional<Result<Addresses>>>
resolve_or_stop(const PathResolver& resolve, const std::string& host, io::StopToken& stop)
{
    // A stop that has already come starts no lookup at all.
    if (stop.stopped()) {
        co_return std::nullopt;
    }
    auto executor = co_await asio::this_coro::executor;
    auto slot = std::make_shared<ResolveSlot>(executor);
    // The stop ends only the wait below, not this lookup, which runs on to its own end and writes
    // into a slot that nobody may read.
    asio::co_spawn(executor, fill_slot(resolve, host, slot), asio::detached);
    const auto filled = co_await io::or_stop(stop, slot_filled(slot));
    // An empty outer value means the stop won; false means the wait ended with no result in the
    // slot. Callers see both as stopped.
    if (!filled || !*filled) {
        co_return std::nullopt;
    }
    co_return std::move(slot->result);
}

std::string seconds_text(std::chrono::seconds seconds)
{
    return std::to_string(seconds.count()) + "s";
}

// Only a path that ran and ended can count: a failed connect, a stop or a move is never
// long-lived, whatever its duration.
bool long_lived(const PathOutcome& outcome)
{
    return outcome.kind == PathOutcome::Kind::ended && outcome.duration >= kLongLivedPath;
}

// Four decimal numbers 0 to 255 with dots between and nothing else, at most 15 bytes. A part with a
// leading zero is refused: other readers take it for octal.
std::optional<asio::ip::address_v4> parse_strict_ipv4(std::string_view text)
{
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    asio::ip::address_v4::bytes_type bytes{};
    std::size_t part = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t digits = 0;
        unsigned value = 0;
        // Up to four digits are read, so that a part such as "1234" is seen as too long below; the
        // limit also keeps `value` at 9999 or less, so it cannot overflow.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++digits;
            ++at;
        }
        // text[at - digits] is the part's first digit. A lone "0" passes, "010" does not.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at - digits] == '0')) {
            return std::nullopt;
        }
        bytes[part++] = static_cast<std::uint8_t>(value);
        // The fourth part leaves before the dot is looked for; what follows it, as in "1.2.3.4.",
        // is refused after the loop.
        if (part == 4) {
            break;
        }
        if (at >= text.size() || text[at] != '.') {
            return std::nullopt;
        }
        ++at;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return asio::ip::address_v4(bytes);
}

// The first node marked `self`, or null when none is. The pointer leads into `nodes`, so it is
// good only while that list stands unchanged.
const feed::SklaneNode* room_node_of(const std::vector<feed::SklaneNode>& nodes)
{
    const auto it = std::find_if(nodes.begin(), nodes.end(), [](const auto& node) { return node.self; });
    return it == nodes.end() ? nullptr : &*it;
}

} // namespace

PathResolver system_path_resolver()
{
    return [](std::string host, std::uint16_t port) -> asio::awaitable<Result<Addresses>> {
        udp::resolver resolver(co_await asio::this_coro::executor);
        auto [error, results] =
            co_await resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
        if (error) {
            co_return make_error(error.message());
        }
        Addresses out;
        for (const auto& entry : results) {
            out.push_back(entry.endpoint());
        }
        co_return out;
    };
}

PathConnector quic_path_connector(QuicCallContext context)
{
    return [context](udp::endpoint address,
                     std::string server_name) -> asio::awaitable<std::shared_ptr<PathLink>> {
        auto connection = co_await connect_skerrowlane_path(context, address, server_name);
        // The reason is dropped here: callers see a null link and treat it as a failed connect.
        if (!connection) {
            co_return nullptr;
        }
        co_return make_quic_path_link(std::move(*connection));
    };
}

// True when the whole time was slept, false when the stop came first; callers end their task on
// false.
asio::awaitable<bool> sleep_or_stop(io::Clock& clock, io::Clock::duration duration, io::StopToken& stop)
{
    co_return co_await io::or_stop(stop, clock.sleep_for(duration));
}

// Keeps one path to the room's host for as long as the task runs: resolve, connect, run the path
// until it ends, wait, and start over. The wait doubles with each round up to kReconnectDelayCap
// and falls back to the first delay after a long-lived path.
asio::awaitable<void> run_skerrowlane_room_path(std::string room_host, PathList& paths,
                                                ConnectionSender connections, NodeList& node_writer,
                                                io::StopToken stop, PathSeams seams)
{
    auto delay = std::chrono::seconds(kFirstReconnectDelay);
    for (;;) {
        // Holds unless a path really runs, so a DNS error, an answer without IPv4 and a null link
        // all reach the same warning and wait below.
        PathOutcome outcome = PathOutcome::connect_failed();
        // The name is looked up anew each round, so a changed address is picked up at the next
        // reconnect.
        const auto resolved = co_await resolve_or_stop(seams.resolve, room_host, stop);
        if (!resolved) {
            co_return;
        }
        if (!*resolved) {
            net_log().warn("skerrowlane DNS error: {}", resolved->error());
        } else {
            // The endpoint is IPv4 only: an IPv6 answer first would fail for ever.
            const auto& addresses = **resolved;
            const auto v4 = std::find_if(addresses.begin(), addresses.end(),
                                         [](const udp::endpoint& e) { return e.address().is_v4(); });
            if (v4 != addresses.end()) {
                const auto link = co_await io::or_stop(stop, seams.connect(*v4, room_host));
                // Two levels: an empty `link` means the stop came first, a null pointer inside it
                // means the connect failed.
                if (!link) {
                    co_return;
                }
                if (*link) {
                    // Named arguments: GCC 12 mishandles temporaries with destructors in a co_await call.
                    std::optional<AlternateNode> none;
                    std::string label = "room";
                    // The room path is given the node list's writer; the alternate passes null
                    // there and only reads the list.
                    outcome = co_await run_skerrowlane_path(std::move(none), std::move(label), *link, paths,
                                                            connections, &node_writer, stop, seams.clocks);
                }
            }
        }
        if (outcome.kind == PathOutcome::Kind::stopped) {
            co_return;
        }
        // Reset before the wait, so the reconnect after a long-lived path already uses the short
        // delay.
        if (long_lived(outcome)) {
            delay = kFirstReconnectDelay;
        }
        net_log().warn("skerrowlane room path down ({}), reconnecting in {}", room_host, seconds_text(delay));
        if (!co_await sleep_or_stop(seams.clocks.clock, delay, stop)) {
            co_return;
        }
        // Doubled after the wait, so the first retry uses the delay as it was: with a first delay
        // of 1 s the waits would be 1, 2, 4 s and on up to the cap.
        delay = std::min(delay * 2, std::chrono::seconds(kReconnectDelayCap));
    }
}

// The nodes an alternate path may go to, in list order. Each candidate points into `nodes`, so the
// caller must copy what it needs before the list can change.
std::vector<AlternateCandidate> alternate_candidates(const std::vector<feed::SklaneNode>& nodes,
                                                     const feed::SklaneNode* room_node,
                                                     const SkippedNodes& skipped, io::Clock::time_point now)
{
    std::vector<AlternateCandidate> out;
    for (const auto& node : nodes) {
        // The room's node is left out by its mark and also by its id, in case it is listed again
        // without the mark.
        if (node.self || (room_node != nullptr && node.id == room_node->id)) {
            continue;
        }
        // A skip that has run out by `now` no longer counts, even if its entry is still in the
        // map.
        if (const auto skip = skipped.find(node.id); skip != skipped.end() && skip->second > now) {
            continue;
        }
        const auto address = parse_strict_ipv4(node.ipv4);
        if (!address) {
            continue;
        }
        out.push_back(AlternateCandidate{&node, udp::endpoint(*address, kServicePort)});
    }
    return out;
}

// Picks in three steps: the node of the last long-lived path if it is still a candidate, else the
// first whose `az` differs from the room node's, else the first candidate. None when no candidate
// is left.
std::optional<AlternateCandidate> choose_alternate(const std::vector<feed::SklaneNode>& nodes,
                                                   const SkippedNodes& skipped,
                                                   const std::optional<std::string>& last_good_node,
                                                   io::Clock::time_point now)
{
    const auto* room = room_node_of(nodes);
    const auto candidates = alternate_candidates(nodes, room, skipped, now);
    if (candidates.empty()) {
        return std::nullopt;
    }
    if (last_good_node) {
        for (const auto& candidate : candidates) {
            if (candidate.node->id == *last_good_node) {
                return candidate;
            }
        }
    }
    // With no room node or an empty `az` there is nothing to compare with, and the first candidate
    // is taken. A candidate with an empty `az` counts as different.
    if (room != nullptr && !room->az.empty()) {
        for (const auto& candidate : candidates) {
            if (candidate.node->az != room->az) {
                return candidate;
            }
        }
    }
    return candidates.front();
}

// Keeps a second path, to a node other than the room's, picked from the list the room path writes.
// A node whose path fails or ends early is skipped for kSkipTime; one that lasted is preferred at
// the next pick.
asio::awaitable<void> run_skerrowlane_alternate(std::string room_host, PathList& paths,
                                                ConnectionSender connections, NodeListReader nodes,
                                                io::StopToken stop, PathSeams seams)
{
    using namespace asio::experimental::awaitable_operators;
    io::Clock& clock = seams.clocks.clock;
    SkippedNodes skipped;
    std::optional<std::string> last_good_node;
    for (;;) {
        if (stop.stopped()) {
            co_return;
        }
        const auto now = clock.now();
        // What stays in `skipped` runs out after `now`, so the wake time taken from it below lies
        // ahead and the loop does not spin.
        std::erase_if(skipped, [&](const auto& entry) { return entry.second <= now; });
        const NodeListValue& list = nodes.borrow_and_update();
        // Copied before the path starts, so the path gets a reader as it stood at this pick, while
        // `nodes` stays with this loop.
        const NodeListReader at_pick = nodes;
        std::optional<AlternateCandidate> pick;
        if (list) {
            pick = choose_alternate(*list, skipped, last_good_node, now);
        }
        if (!pick) {
            // With no node to use, sleep until the earliest skip runs out, or for kIdleRecheck
            // when nothing is skipped. With skips ending in 5 s and 20 s it wakes after 5 s.
            io::Clock::time_point wake = now + kIdleRecheck;
            if (!skipped.empty()) {
                wake = std::min_element(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->second;
            }
            // The first of the three to end cancels the others; the index tells which: 0 the stop,
            // 1 the node list, 2 the timer. After a list change or the timer the loop picks again.
            const auto woke = co_await (stop.wait() || nodes.changed() || clock.sleep_until(wake));
            if (woke.index() == 0) {
                co_return;
            }
            if (woke.index() == 1 && !std::get<1>(woke)) {
                // The room path task has ended: nothing will change any more.
                co_await stop.wait();
                co_return;
            }
            continue;
        }
        // Copied now: the list may be replaced while the path runs.
        const std::string node_id = pick->node->id;
        const udp::endpoint address = pick->address;
        // The preference holds for one pick; this node must last again to earn it back.
        last_good_node.reset();

        PathOutcome outcome = PathOutcome::connect_failed();
        const auto link = co_await io::or_stop(stop, seams.connect(address, room_host));
        if (!link) {
            co_return;
        }
        if (*link) {
            std::optional<AlternateNode> node(AlternateNode{at_pick, node_id});
            std::string label = "alternate";
            outcome = co_await run_skerrowlane_path(std::move(node), std::move(label), *link, paths,
                                                    connections, nullptr, stop, seams.clocks);
        }
        switch (outcome.kind) {
        case PathOutcome::Kind::stopped:
            co_return;
        case PathOutcome::Kind::moving:
            // A move is no failure: the next pick follows at once, with no pause, no skip and no
            // preferred node.
            continue;
        case PathOutcome::Kind::ended:
        case PathOutcome::Kind::connect_failed:
            // A failed connect never counts as long-lived, so it goes to the skip along with paths
            // that ended early.
            if (long_lived(outcome)) {
                last_good_node = node_id;
            } else {
                net_log().warn("skerrowlane alternate {} failed; skipping it for {}", node_id,
                               seconds_text(kSkipTime));
                // Counted from the end of the path, not from the pick, so the node stays out for
                // the full time however long the attempt took.
                skipped[node_id] = clock.now() + kSkipTime;
            }
            // Paused after a good path too, since its node is preferred and would otherwise be
            // connected to again at once.
            if (!co_await sleep_or_stop(clock, kAlternatePause, stop)) {
                co_return;
            }
            break;
        }
    }
}

} // namespace qm::sharing
