// The sACN sender task and its per-universe rules.
#include "net/sacn/sacn_sender.hpp"

#include "io/ticker.hpp"
#include "io/udp_socket.hpp"
#include "logging/build_info.hpp"
#include "logging/log.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::udp;

namespace qm::sacn {

namespace {

// The logger is looked up on the first call and kept for later ones.
spdlog::logger& sacn_log()
{
    static const auto logger = log::logger("sacn");
    return *logger;
}

std::string optional_address_text(std::optional<Ipv4Number> address)
{
    return address ? fmt::format("Some({})", address_v4(*address).to_string()) : std::string("None");
}

// The socket is filled in on success only. After a failure it stays empty, and the next send tries
// to open it again.
bool open_socket(std::optional<udp::socket>& socket, const asio::any_io_executor& executor,
                 std::optional<Ipv4Number> interface_address)
{
    io::UdpSocketOptions options;
    options.close_on_exec = true;
    options.non_blocking = true;
    // Without an address the option stays unset, which leaves the outgoing interface to the
    // system.
    if (interface_address) {
        options.multicast_interface = address_v4(*interface_address);
    }
    options.multicast_hops = kMulticastTtl;
    options.multicast_loopback = true; // receivers on this machine see the packets
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        sacn_log().error("sACN: couldn't open a socket (interface {}): {}",
                         optional_address_text(interface_address), opened.failure->message);
        return false;
    }
    socket.emplace(std::move(*opened.socket));
    return true;
}

} // namespace

std::string sacn_source_name()
{
    return fmt::format("Quillmarsh Viewer {}", kProgramVersion);
}

Cid make_cid(const std::function<std::uint32_t()>& random)
{
    Cid cid{};
    for (auto& byte : cid) {
        // Each call supplies one byte, the low eight bits of its number, so a CID takes 16 calls.
        byte = static_cast<std::uint8_t>(random());
    }
    return cid;
}

// Opens the socket on first use and keeps it in the caller's optional for later packets. Without a
// destination the packet goes to the universe's multicast group. Failures are logged and not
// returned, so the caller's sequence and timing go on as if the packet had left.
void send_sacn_packet(const Cid& cid, std::string_view source_name, std::optional<udp::socket>& socket,
                      const asio::any_io_executor& executor, std::optional<Ipv4Number> interface_address,
                      std::optional<Ipv4Number> destination, std::uint16_t universe,
                      const SacnUniverse& record, std::uint8_t options)
{
    if (!socket && !open_socket(socket, executor, interface_address)) {
        return;
    }
    const udp::endpoint to(address_v4(destination.value_or(universe_group(universe))), kSacnPort);
    SacnPacket packet;
    build_sacn_packet(SacnHeader{cid, source_name, kDefaultPriority, record.sequence, options, universe},
                      record.slots, packet);
    boost::system::error_code ec;
    socket->send_to(asio::buffer(packet), to, 0, ec); // non-blocking: a full buffer is would_block
    if (ec) {
        sacn_log().debug("sACN: send to {}:{} failed: {}", to.address().to_string(), to.port(), ec.message());
    }
}

SacnSenderState::SacnSenderState(asio::any_io_executor executor, Cid cid, std::string source_name)
    : executor_(std::move(executor)), cid_(cid), source_name_(std::move(source_name))
{
}

void SacnSenderState::apply(const SacnCommand& command)
{
    std::visit(
        [this](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, sacn_command::SetValues>) {
                set_values(c);
            } else if constexpr (std::is_same_v<T, sacn_command::SetDestination>) {
                set_destination(c);
            } else if constexpr (std::is_same_v<T, sacn_command::StopUniverse>) {
                stop_universe(c);
            } else {
                // This last branch takes whatever the tests above did not name, so a new command
                // type needs its own branch before it.
                set_interface(c);
            }
        },
        command);
}

void SacnSenderState::set_values(const sacn_command::SetValues& c)
{
    // The record is created before the checks, so a command that sets no slot still starts the
    // universe, and send_pass then transmits it.
    SacnUniverse& record = universes_[c.universe];
    if (c.start_channel > kSlotCount || c.values.empty()) {
        return;
    }
    // start_channel counts from 1, and 0 is treated as 1. Start 510 with ten values gives first =
    // 509 and count = min(10, 3) = 3; the rest is cut off. The check above keeps first at 511 or
    // less, so 512 - first cannot wrap.
    const std::size_t first = c.start_channel <= 1 ? 0 : c.start_channel - 1U;
    const std::size_t count = std::min(c.values.size(), kSlotCount - first);
    for (std::size_t i = 0; i < count; ++i) {
        // Only a real difference marks the record dirty, so a caller repeating the same levels
        // does not raise the packet rate above the keep-alive.
        if (record.slots[first + i] != c.values[i]) {
            record.slots[first + i] = c.values[i];
            record.dirty = true;
        }
    }
}

void SacnSenderState::set_destination(const sacn_command::SetDestination& c)
{
    bool changed = false;
    const auto found = destinations_.find(c.universe);
    if (c.destination) {
        // Must be worked out before the assignment below, which overwrites the entry that found
        // points to.
        changed = found == destinations_.end() || found->second != *c.destination;
        destinations_[c.universe] = *c.destination;
    } else if (found != destinations_.end()) {
        destinations_.erase(found);
        changed = true;
    }
    // A new destination marks the universe dirty, so the receiver there gets the levels without
    // waiting for the keep-alive. For a universe not yet running, the destination is just stored
    // for its first send.
    if (const auto record = universes_.find(c.universe); changed && record != universes_.end()) {
        record->second.dirty = true;
    }
}

void SacnSenderState::stop_universe(const sacn_command::StopUniverse& c)
{
    const auto found = universes_.find(c.universe);
    if (found == universes_.end()) {
        return;
    }
    // Copied because erasing invalidates found, while the termination packets still need the slots
    // and sequence. The destination entry is kept, so they reach the same receiver, and a later
    // restart of the universe uses it too.
    SacnUniverse record = found->second;
    universes_.erase(found);
    for (int i = 0; i < 3; ++i) {
        // Each copy gets its own sequence number, 8, 9 and 10 after a last 7; repeating one would
        // make it a stale duplicate to receivers.
        ++record.sequence;
        send(c.universe, record, kOptionStreamTerminated);
    }
}

void SacnSenderState::set_interface(const sacn_command::SetInterface& c)
{
    if (c.interface_address == interface_) {
        return;
    }
    interface_ = c.interface_address;
    // The multicast interface is set when the socket is opened, so dropping the socket is what
    // applies the change: the next send opens one with the new interface_.
    socket_.reset();
}

void SacnSenderState::send(std::uint16_t universe, const SacnUniverse& record, std::uint8_t options)
{
    const auto destination = destinations_.find(universe);
    send_sacn_packet(cid_, source_name_, socket_, executor_, interface_,
                     destination == destinations_.end() ? std::nullopt : std::optional(destination->second),
                     universe, record, options);
}

// A universe never sent goes out at once, a changed one when kMinimumResend has passed since its
// last packet, an unchanged one after kKeepAlive. Changes made inside the minimum interval collect
// in the slots and leave together in one packet.
void SacnSenderState::send_pass(io::Clock::time_point now)
{
    for (auto& [universe, record] : universes_) {
        const bool due = !record.last_sent || (record.dirty ? now - *record.last_sent >= kMinimumResend
                                                            : now - *record.last_sent >= kKeepAlive);
        if (!due) {
            continue;
        }
        // Counted per universe and before the send, so consecutive packets of a universe never
        // carry the same number.
        ++record.sequence;
        send(universe, record, 0);
        // Cleared whether or not the send worked, so after a failure the next try comes with the
        // next change or the keep-alive, not on each tick.
        record.dirty = false;
        record.last_sent = now;
    }
}

// Owns the sender state for the whole run, so commands and sends never overlap and need no lock.
// The clock is a reference and must outlive the task.
asio::awaitable<void> run_sacn_sender(net::QueueReceiver<SacnCommand> commands, io::Clock& clock, Cid cid)
{
    using namespace asio::experimental::awaitable_operators;
    SacnSenderState state(co_await asio::this_coro::executor, cid, sacn_source_name());
    io::SteadyTicker ticker(clock, kSendTick);
    for (;;) {
        // With no universe to keep alive there is nothing to tick for: only a command wakes the task.
        std::optional<std::optional<SacnCommand>> received;
        if (state.universes().empty()) {
            received.emplace(co_await commands.receive());
        } else {
            // Whichever finishes first wakes the task and the other wait is cancelled. A tick
            // leaves received empty; an engaged received holding an empty command means the queue
            // is closed.
            auto woke = co_await (commands.receive() || ticker.tick());
            if (woke.index() == 0) {
                received.emplace(std::get<0>(std::move(woke)));
            }
        }
        if (received) {
            auto command = std::move(*received);
            if (!command) {
                co_return; // closed: no stream-terminated packets at program end
            }
            state.apply(*command);
            // Takes in the commands already waiting before anything is sent, so a burst for one
            // universe becomes one packet with the final levels.
            while (auto waiting = commands.try_receive()) {
                state.apply(*waiting);
            }
        }
        // Runs after commands as well as ticks, so a new universe's first packet does not wait for
        // the next tick.
        state.send_pass(clock.now());
    }
}

} // namespace qm::sacn
