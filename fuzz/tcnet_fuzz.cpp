// The TCNet master node's handling of what arrives: datagrams on the discovery and listener ports from
// any sender, between its frame and second ticks and the feed's posts, without sockets.
// Input: records (see fuzz_input.hpp), each an event byte, a sender byte (the last octet of 10.0.0.x)
// and the event's bytes: a discovery datagram, a listener datagram, a frame tick (a byte of 20 ms
// steps), a second tick, or a feed post (a byte picking which, then its values).
#include "fuzz/fuzz_input.hpp"
#include "net/tcnet/tcnet_node.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

using qm::fuzz::check;

namespace {

using namespace std::chrono_literals;

double read_double(std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::uint8_t raw[8]{};
    if (at < bytes.size()) {
        std::memcpy(raw, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
    }
    double value = 0.0;
    std::memcpy(&value, raw, sizeof value);
    return value;
}

std::uint8_t read_byte(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return at < bytes.size() ? bytes[at] : 0;
}

void post(qm::tcnet::TcnetUpdateQueue& queue, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t deck = read_byte(bytes, 1) % 8;
    switch (read_byte(bytes, 0) % 4) {
    case 0:
        queue.post_deck_status(deck, read_double(bytes, 2), read_double(bytes, 10), read_double(bytes, 18),
                               read_double(bytes, 26), read_byte(bytes, 34), (read_byte(bytes, 35) & 1) != 0);
        break;
    case 1:
        queue.post_levels(read_double(bytes, 2), read_double(bytes, 10), read_double(bytes, 18),
                          read_double(bytes, 26), read_double(bytes, 34));
        break;
    case 2: {
        // The artist's length, then the artist and the title.
        const auto text = bytes.size() > 3 ? bytes.subspan(3) : std::span<const std::uint8_t>();
        const std::size_t split = std::min<std::size_t>(read_byte(bytes, 2), text.size());
        const auto* chars = reinterpret_cast<const char*>(text.data());
        queue.post_track(std::string(chars, split), std::string(chars + split, text.size() - split), deck);
        break;
    }
    case 3:
        queue.post_live_layer(deck);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto start = qm::tcnet::MonotonicTime{} + 1000h;
    auto now = start;
    const auto wall_start = std::chrono::system_clock::time_point{} + 490000h;
    qm::tcnet::TcnetUpdateQueue updates;
    qm::tcnet::TcnetNodeState node(
        "0.0.0.0", start, [&] { return wall_start + (now - start); }, updates);
    qm::fuzz::for_each_datagram(std::span(data, size), [&](std::span<const std::uint8_t> record) {
        if (record.size() < 2) {
            return;
        }
        const boost::asio::ip::address sender(boost::asio::ip::address_v4(0x0a000000U | record[1]));
        const auto bytes = record.subspan(2);
        qm::tcnet::Outgoing out;
        switch (record[0] % 5) {
        case 0:
            node.on_discovery_datagram(bytes, sender, now);
            break;
        case 1:
            out = node.on_listener_datagram(bytes, sender, now);
            break;
        case 2:
            now += 20ms * (1 + read_byte(bytes, 0));
            out = node.on_frame_tick(now);
            break;
        case 3:
            now += 1s;
            out = node.on_second_tick(now);
            break;
        case 4:
            post(updates, bytes);
            break;
        }
        // The registry stays bounded and holds each sender once.
        const auto& slaves = node.slaves();
        check(slaves.size() <= qm::tcnet::kMaxSlaves);
        for (std::size_t i = 0; i < slaves.size(); ++i) {
            for (std::size_t j = i + 1; j < slaves.size(); ++j) {
                check(slaves[i].address != slaves[j].address);
            }
        }
        for (const auto& datagram : out) {
            check(!datagram.bytes.empty());
        }
    });
    return 0;
}
