// The sACN control listener.
#include "net/sacn/sacn_listener.hpp"

#include "io/socket_address.hpp"
#include "logging/net_log.hpp"
#include "net/osc/control_input.hpp"
#include "net/sacn/sacn_receiver.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <array>
#include <set>

namespace asio = boost::asio;
using asio::ip::address_v4;

namespace qm::sacn {

namespace {

constexpr std::uint8_t kHighestDeckValue = 6;
constexpr std::size_t kReceiveBufferSize = 1144; // the largest E1.31 packet

// An empty address means the interfaces picked by sacn_listen_interfaces; otherwise the single
// dotted IPv4 address is used. The empty choice is tested here because joining an empty list would
// count as success.
Result<void> join_interfaces(SacnReceiver& receiver, const std::string& address,
                             const io::InterfaceSource& interfaces)
{
    const auto universe = receiver.universe();
    if (address.empty()) {
        const auto chosen = sacn_listen_interfaces(interfaces);
        auto joined = chosen.empty() ? Result<void>(make_error("no suitable network interface was found"))
                                     : receiver.join(chosen);
        if (!joined) {
            return make_error(
                fmt::format("could not join sACN universe {} on any interface ({}); sACN input is off",
                            universe, joined.error()));
        }
        log::net_log().info("sACN listening for universe {} on all interfaces", universe);
        return {};
    }
    const auto parsed = io::parse_dotted_ipv4(address);
    // Text that is not a dotted IPv4 address takes the same error path as a failed join, so the
    // user gets the same hint to pick the address again.
    auto joined =
        parsed ? receiver.join({*parsed}) : Result<void>(make_error("I/O error while resolving interfaces"));
    if (!joined) {
        return make_error(
            fmt::format("could not join sACN universe {} on interface {} ({}); sACN input is off. If "
                        "this machine's IP changed, re-pick the sACN listen address in settings",
                        universe, address, joined.error()));
    }
    log::net_log().info("sACN listening for universe {} on interface {}", universe, address);
    return {};
}

// The reference parameters point into the caller's coroutine frame or to objects that outlive it,
// so this must be awaited directly and not spawned on its own.
asio::awaitable<Result<void>> listen(const SacnControlSettings& settings, MediatorSender& mediator,
                                     io::StopToken& stop, const io::InterfaceSource& interfaces,
                                     io::Clock& clock, const std::function<void()>& on_bound)
{
    auto receiver = SacnReceiver::create(co_await asio::this_coro::executor, settings.universe);
    if (!receiver) {
        co_return make_error(receiver.error());
    }
    if (auto joined = join_interfaces(*receiver, settings.address, interfaces); !joined) {
        co_return joined;
    }
    // Called after the join and before the first receive, so a failed start never reports itself
    // as started.
    if (on_bound) {
        on_bound();
    }
    // Made anew for each run, so after a restart the first value seen is posted even if it equals
    // the last one of the previous run.
    SacnControlChannel control(settings.channel);
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    // Captures this frame's locals by reference, which holds because the receive loop is awaited
    // below. Datagrams that the merge refuses are dropped without a log line.
    const auto handle = [&](std::span<const std::uint8_t> datagram) {
        if (auto data = receiver->merge().accept(datagram, clock.now())) {
            control.handle(*data, mediator);
        }
    };
    co_return co_await osc::receive_until_stopped(receiver->socket(), buffer, stop, handle);
}

} // namespace

void SacnControlChannel::handle(const SacnData& data, MediatorSender& mediator)
{
    // channel_ is zero-based, so index 511 needs 512 slots. A packet that fails this test leaves
    // last_value_ as it was.
    if (data.start_code != 0 || data.slots.size() <= channel_) {
        return;
    }
    const std::uint8_t value = data.slots[channel_];
    if (last_value_ == value) {
        return;
    }
    // Stored before the range check: the run 3, 200, 3 posts deck 3 twice, because 200 replaces
    // the remembered value in between.
    last_value_ = value;
    if (value <= kHighestDeckValue) {
        (void)mediator.post(mediator_message::Numeric{kMediatorKeyLiveDeck, 0, static_cast<double>(value)});
    }
}

std::vector<address_v4> sacn_listen_interfaces(const io::InterfaceSource& interfaces)
{
    std::vector<address_v4> chosen;
    std::set<std::string> names;
    for (const auto& iface : interfaces.ipv4_interfaces()) {
        if ((iface.address.to_uint() >> 24) == 127 || !iface.running) {
            continue;
        }
        // insert reports false for a name already seen, so an interface with several addresses is
        // joined once, by its first. Names are added after the filter above, so a skipped address
        // does not use up its interface's name.
        if (names.insert(iface.name).second) {
            chosen.push_back(iface.address);
        }
    }
    return chosen;
}

// The by-value parameters live in the coroutine frame for the whole run; interfaces and clock are
// references and must outlive the task.
asio::awaitable<Result<void>> run_sacn_control_listener(SacnControlSettings settings,
                                                        std::shared_ptr<MediatorSender> mediator,
                                                        io::StopToken stop,
                                                        std::shared_ptr<std::atomic<bool>> running,
                                                        const io::InterfaceSource& interfaces,
                                                        io::Clock& clock, std::function<void()> on_bound)
{
    const osc::LowerOnExit lower(std::move(running));
    auto result = co_await listen(settings, *mediator, stop, interfaces, clock, on_bound);
    if (!result) {
        log::net_log().error("sACN Listener error: {}", result.error());
    }
    co_return result;
}

} // namespace qm::sacn
