// The sACN control input: decoding received datagrams, merging their sources (sequence, preview,
// priority, termination, time-out) and watching one slot. A decoded data packet is built again, as
// the sender would send it, and must decode to the same values.
// Input: the universe and the watched slot (2 bytes each, big-endian), then records (see
// fuzz_input.hpp), each a byte of 100 ms steps the clock moves before it and a datagram.
#include "fuzz/fuzz_input.hpp"
#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_packet.hpp"
#include "net/sacn/sacn_receiver.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

using qm::fuzz::check;

namespace {

class DroppingSender final : public qm::MediatorSender
{
  public:
    std::optional<qm::MediatorMessage> post(qm::MediatorMessage) override { return std::nullopt; }
};

// A full data packet rebuilt from what was decoded reads back with the same values; the source name
// may only lose a tail (the field keeps whole characters within 63 bytes).
void rebuild(const qm::sacn::SacnData& data)
{
    if (data.start_code != 0 || data.slots.size() != qm::sacn::kSlotCount) {
        return;
    }
    qm::sacn::Slots slots{};
    std::copy(data.slots.begin(), data.slots.end(), slots.begin());
    const qm::sacn::SacnHeader header{data.cid,      data.source_name, data.priority,
                                      data.sequence, data.options,     data.universe};
    qm::sacn::SacnPacket packet{};
    qm::sacn::build_sacn_packet(header, slots, packet);
    const auto again = qm::sacn::parse_sacn_packet(packet);
    check(again.has_value());
    check(again->cid == data.cid && again->priority == data.priority && again->sequence == data.sequence &&
          again->options == data.options && again->universe == data.universe && again->start_code == 0 &&
          again->slots == data.slots && data.source_name.starts_with(again->source_name));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    const auto universe = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const auto slot = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    qm::sacn::SacnSourceMerge merge(universe);
    qm::sacn::SacnControlChannel control(slot);
    DroppingSender mediator;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
    qm::fuzz::for_each_datagram(std::span(data + 4, size - 4), [&](std::span<const std::uint8_t> record) {
        if (record.empty()) {
            return;
        }
        now += std::chrono::milliseconds(100) * record[0];
        const auto datagram = record.subspan(1);
        if (auto decoded = qm::sacn::parse_sacn_packet(datagram)) {
            rebuild(*decoded);
        }
        if (auto accepted = merge.accept(datagram, now)) {
            control.handle(*accepted, mediator);
        }
    });
    return 0;
}
