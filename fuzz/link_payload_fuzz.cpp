// Link datagrams from the LAN: the payload decoder over the whole input, the input as a discovery datagram
// made into a peer state and as a measurement datagram. What decodes encodes again into entries of the
// same kinds.
#include "fuzz_input.hpp"
#include "logging/log.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/payload.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// Every record of the codec's loggers is formatted (and then dropped: no log pipeline is installed).
bool log_everything()
{
    qm::log::target_logger(qm::link::kPayloadLogTarget)->set_level(spdlog::level::trace);
    qm::log::target_logger(qm::link::kDatagramLogTarget)->set_level(spdlog::level::trace);
    return true;
}

void check_reencodes(const std::vector<qm::link::PayloadEntry>& entries)
{
    const auto encoded = qm::link::encode_payload_entries(entries);
    qm::fuzz::check(encoded.has_value());
    std::vector<qm::link::PayloadEntry> again;
    qm::fuzz::check(qm::link::decode_payload_entries(*encoded, again).has_value());
    qm::fuzz::check(again.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        qm::fuzz::check(again[i].index() == entries[i].index());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool logging = log_everything();
    (void)logging;
    const std::span<const std::uint8_t> input(data, size);

    std::vector<qm::link::PayloadEntry> entries;
    if (qm::link::decode_payload_entries(input, entries).has_value()) {
        check_reencodes(entries);
    }

    if (const auto message =
            qm::link::parse_discovery_message(input.first(std::min(size, qm::link::kMaxMessageSize)))) {
        if (const auto state = qm::link::peer_state_from_payload(message->payload, message->header)) {
            // A state announced by a peer is announced again within the datagram limit.
            const auto announced = qm::link::encode_discovery_message(
                qm::link::kResponse, 2, 0, state->node_id, qm::link::peer_state_payload(*state));
            qm::fuzz::check(announced.has_value());
        }
        (void)qm::link::peer_state_event(message->payload, message->header);
    }
    if (const auto message = qm::link::parse_measurement_message(input)) {
        std::vector<qm::link::PayloadEntry> measured;
        (void)qm::link::decode_payload_entries(message->payload, measured);
    }
    return 0;
}
