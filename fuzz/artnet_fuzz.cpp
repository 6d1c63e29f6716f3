// The Art-Net control input: reading the watched DMX channel of received datagrams.
// Input: the watched subnet, universe (one byte each) and channel (2 bytes, big-endian), then datagrams,
// each behind its length (see fuzz_input.hpp), handed to one listener's channel in order.
#include "fuzz/fuzz_input.hpp"
#include "net/artnet/artnet_listener.hpp"
#include "net/artnet/artnet_packets.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace {

class DroppingSender final : public qm::MediatorSender
{
  public:
    std::optional<qm::MediatorMessage> post(qm::MediatorMessage) override { return std::nullopt; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    qm::artnet::ArtnetControlSettings settings;
    settings.subnet = data[0];
    settings.universe = data[1];
    settings.channel = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    qm::artnet::ArtnetControlChannel channel(settings);
    DroppingSender mediator;
    qm::fuzz::for_each_datagram(std::span(data + 4, size - 4), [&](auto datagram) {
        (void)qm::artnet::artdmx_channel_value(datagram, settings.subnet, settings.universe,
                                               settings.channel);
        channel.handle_datagram(datagram, mediator);
    });
    return 0;
}
