// The sACN receiver's socket and source rules.
#include "net/sacn/sacn_receiver.hpp"

#include "io/udp_socket.hpp"

#include <boost/asio/ip/multicast.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::udp;

namespace qm::sacn {

namespace {

// A sequence number this far behind the last one (or equal) is a late duplicate; further behind, the
// source has restarted.
constexpr int kStaleWindow = -20;

// The phrase completes "I/O error while ..." in create, so it must read on from those words.
const char* step_text(io::UdpSocketStep step)
{
    switch (step) {
    case io::UdpSocketStep::open:
        return "creating socket";
    case io::UdpSocketStep::reuse_address:
    case io::UdpSocketStep::reuse_port:
        return "setting SO_REUSEADDR";
    case io::UdpSocketStep::non_blocking:
        return "setting non-blocking mode";
    case io::UdpSocketStep::bind:
        return "binding socket";
    default:
        return "registering socket";
    }
}

} // namespace

// The order of the checks matters. Packets of another universe and preview data are refused before
// sources_ is touched, so they neither refresh a source nor count in the priority ranking.
Result<SacnData> SacnSourceMerge::accept(std::span<const std::uint8_t> datagram, io::Clock::time_point now)
{
    auto data = parse_sacn_packet(datagram);
    if (!data) {
        return data;
    }
    if (data->universe != universe_) {
        return make_error(fmt::format("a packet of universe {}", data->universe));
    }
    if (data->preview()) {
        return make_error("preview data");
    }
    // Expiry runs before the lookup, so a source silent for more than 2.5 seconds returns as a new
    // one, free of the sequence check, and its old priority stops blocking others.
    std::erase_if(sources_, [now](const auto& entry) { return now - entry.second.heard > kSourceTimeout; });
    const auto known = sources_.find(data->cid);
    if (known != sources_.end()) {
        // The signed 8-bit cast handles wrap-around: from 250 to 3 is -247, which becomes +9, so
        // it is newer. From 100, the numbers 81 to 100 are stale, while 80 (step -20) is accepted
        // as a restart.
        const int step = static_cast<std::int8_t>(data->sequence - known->second.sequence);
        if (step <= 0 && step > kStaleWindow) {
            return make_error(fmt::format("stale sequence number {}", data->sequence));
        }
    }
    // Comes after the sequence check, so a late termination packet cannot remove a live source.
    // Repeated ones find no entry and create none.
    if (data->terminated()) {
        if (known != sources_.end()) {
            sources_.erase(known);
        }
        return make_error("the source terminated its stream");
    }
    // Recorded before the ranking, so a lower-priority source stays known while its data is
    // refused. The ranking includes this source, and equal priorities pass.
    Source& source = sources_[data->cid];
    source.sequence = data->sequence;
    source.heard = now;
    // Per-address priority packets (start code 0xDD) carry no slot levels: they do not rank the source.
    if (data->start_code == 0) {
        source.priority = data->priority;
        const auto highest =
            std::max_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
                return a.second.priority < b.second.priority;
            });
        if (highest->second.priority > data->priority) {
            return make_error(fmt::format("priority {} is below the highest heard", data->priority));
        }
    }
    return data;
}

Result<SacnReceiver> SacnReceiver::create(const asio::any_io_executor& executor, std::uint16_t universe)
{
    if (universe < kLowestUniverse || universe > kHighestUniverse) {
        return make_error(fmt::format("universe {} is out of the valid range 1..=63999", universe));
    }
    io::UdpSocketOptions options;
    options.bind = udp::endpoint(address_v4::any(), kSacnPort);
    options.close_on_exec = true;
    // Address and port reuse let other sockets on this machine that also ask for it bind the same
    // sACN port.
    options.reuse_address = true;
    options.reuse_port = true;
    options.non_blocking = true;
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        return make_error(fmt::format("I/O error while {}", step_text(opened.failure->step)));
    }
    return SacnReceiver(std::move(*opened.socket), universe);
}

Result<void> SacnReceiver::join(const std::vector<address_v4>& interfaces)
{
    // Universe 258 is 0x0102, so its group is 239.255.1.2.
    const address_v4 group(universe_group(universe_));
    for (const auto& address : interfaces) {
        boost::system::error_code ec;
        socket_.set_option(asio::ip::multicast::join_group(group, address), ec);
        if (ec) {
            // The first failure ends the loop; groups already joined stay joined until the socket
            // closes.
            return make_error("I/O error while joining multicast group");
        }
    }
    return {};
}

} // namespace qm::sacn
