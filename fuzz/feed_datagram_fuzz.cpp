// The feed listener's dispatch of received datagrams: the kind byte picks the record's decoder, deck
// events are formatted as the listener logs them, and data chunks of the transfer types go through the
// open-transfer tables in arrival order, so that a completed transfer reaches its payload decoder.
// Input: datagrams, each behind its length (see fuzz_input.hpp).
#include "feed/codec/brv_decode.hpp"
#include "feed/intake/transfer_intake.hpp"
#include "fuzz/fuzz_input.hpp"
#include "net/brv/brv_listener.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

using qm::feed::BrvKind;

constexpr std::uint32_t kSender = 0x7f000003; // 127.0.0.3
constexpr std::uint16_t kSenderPort = 3650;

void dispatch(std::span<const std::uint8_t> datagram, std::vector<qm::feed::ReceivedChunk>& chunks)
{
    if (datagram.empty()) {
        return;
    }
    const auto body = datagram.subspan(1);
    switch (static_cast<BrvKind>(datagram[0])) {
    case BrvKind::control:
        (void)qm::feed::decode_brv_control_packet(body);
        break;
    case BrvKind::time:
        (void)qm::feed::decode_brv_time_packet(body);
        break;
    case BrvKind::metadata:
        (void)qm::feed::decode_brv_metadata_packet(body);
        break;
    case BrvKind::waveform_request:
        (void)qm::feed::waveform_request_deck(datagram);
        break;
    case BrvKind::deck_event:
        if (auto packet = qm::feed::decode_brv_deck_event_packet(body)) {
            (void)qm::brv::format_values(packet->values);
        }
        break;
    case BrvKind::data:
        if (auto packet = qm::feed::decode_brv_data_packet(body)) {
            if (const auto type = qm::feed::transfer_type_of(packet->type)) {
                chunks.push_back(qm::feed::ReceivedChunk{*type, std::move(*packet), kSender, kSenderPort,
                                                         qm::feed::TransferClock::time_point{}});
            }
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<qm::feed::ReceivedChunk> chunks;
    qm::fuzz::for_each_datagram(std::span(data, size), [&](auto datagram) { dispatch(datagram, chunks); });
    // No configuration folder: completed transfers are decoded but nothing is written.
    qm::feed::TransferIntake intake(qm::feed::TransferLimits{}, std::nullopt);
    (void)intake.take(std::move(chunks));
    return 0;
}
