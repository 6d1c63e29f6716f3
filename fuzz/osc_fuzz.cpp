// The OSC control input: decoding a datagram and posting the controls of its messages; a decoded packet
// is encoded again, as the outputs would send it.
#include "net/osc/osc_codec.hpp"
#include "net/osc/osc_listener.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace {

// Takes every posted message and drops it.
class DroppingSender final : public qm::MediatorSender
{
  public:
    std::optional<qm::MediatorMessage> post(qm::MediatorMessage) override { return std::nullopt; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    DroppingSender mediator;
    static qm::osc::OscInputLines lines;
    qm::osc::handle_osc_datagram(datagram, mediator, lines);
    if (auto packet = qm::osc::decode_osc_packet(datagram)) {
        (void)qm::osc::encode_osc_packet(*packet);
    }
    return 0;
}
