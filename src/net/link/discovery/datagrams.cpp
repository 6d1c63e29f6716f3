// Link datagram encoders and checks.
#include "net/link/discovery/datagrams.hpp"

#include "logging/log.hpp"
#include "net/link/discovery/codec_error.hpp"

#include <algorithm>

namespace qm::link {

namespace {

// Builds and checks Link datagrams and converts between a PeerState and its payload entries. Both
// encoders fill a fixed header and leave the size limit and the entries to encode_message. Both
// parsers return a view into the received bytes, so that buffer has to outlive the message. The
// header and payload of a parsed discovery message are what peer_state_event takes; it decodes
// them through peer_state_from_payload and turns a malformed payload into no event.
spdlog::logger& datagram_log()
{
    // Looked up on the first call and kept from then on; the language makes this initialization
    // thread-safe.
    static const auto logger = log::target_logger(kDatagramLogTarget);
    return *logger;
}

std::size_t payload_size(std::span<const PayloadEntry> entries)
{
    std::size_t size = 0;
    for (const PayloadEntry& entry : entries) {
        size += encoded_size(entry);
    }
    return size;
}

Result<Bytes> encode_message(std::span<const std::uint8_t> header, std::span<const PayloadEntry> entries)
{
    // The limit includes the header, so entries may take up to 492 bytes in a discovery message
    // and 503 in a measurement message. A total of exactly 512 is accepted.
    const std::size_t size = header.size() + payload_size(entries);
    if (size > kMaxMessageSize) {
        return codec_error::message_too_large(size, kMaxMessageSize);
    }
    Bytes out;
    out.reserve(size);
    out.assign(header.begin(), header.end());
    // An entry can still fail to encode after the size check; the partly filled buffer is then
    // dropped.
    if (auto appended = append_payload_entries(entries, out); !appended) {
        return make_error(appended.error());
    }
    return out;
}

} // namespace

Result<Bytes> encode_discovery_message(std::uint8_t message_type, std::uint8_t ttl, std::uint16_t group_id,
                                       const NodeId& ident, std::span<const PayloadEntry> entries)
{
    std::array<std::uint8_t, kDiscoveryHeaderSize> header{};
    std::copy(kDiscoveryProtocolHeader.begin(), kDiscoveryProtocolHeader.end(), header.begin());
    header[8] = message_type;
    header[9] = ttl;
    // High byte first: group 0x0102 is stored as 01, then 02.
    header[10] = static_cast<std::uint8_t>(group_id >> 8);
    header[11] = static_cast<std::uint8_t>(group_id);
    // The ident takes bytes 12 to 19 and completes the 20-byte header.
    std::copy(ident.bytes.begin(), ident.bytes.end(), header.begin() + 12);
    return encode_message(header, entries);
}

Result<Bytes> encode_measurement_message(std::uint8_t message_type, std::span<const PayloadEntry> entries)
{
    std::array<std::uint8_t, kMeasurementHeaderSize> header{};
    std::copy(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end(), header.begin());
    header[8] = message_type;
    return encode_message(header, entries);
}

Result<DiscoveryMessage> parse_discovery_message(std::span<const std::uint8_t> datagram)
{
    // The length has to be checked first, because the comparison below reads eight bytes and the
    // field reads reach byte 19.
    if (datagram.size() < kDiscoveryHeaderSize) {
        return codec_error::protocol(codec_error::kInvalidMessageSize);
    }
    if (!std::equal(kDiscoveryProtocolHeader.begin(), kDiscoveryProtocolHeader.end(), datagram.begin())) {
        return codec_error::protocol(codec_error::kInvalidProtocolHeader);
    }
    DiscoveryMessage message;
    message.header.message_type = datagram[8];
    message.header.ttl = datagram[9];
    // The inverse of the encoder's split: bytes 01 and 02 give 258.
    message.header.group_id = static_cast<std::uint16_t>((std::uint16_t{datagram[10]} << 8) | datagram[11]);
    std::copy_n(datagram.begin() + 12, 8, message.header.ident.bytes.begin());
    // A datagram of exactly 20 bytes is valid and yields an empty payload.
    message.payload = datagram.subspan(kDiscoveryHeaderSize);
    return message;
}

Result<MeasurementMessage> parse_measurement_message(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < kMeasurementHeaderSize) {
        return codec_error::protocol(codec_error::kInvalidMessageSize);
    }
    if (!std::equal(kMeasurementProtocolHeader.begin(), kMeasurementProtocolHeader.end(), datagram.begin())) {
        return codec_error::protocol(codec_error::kInvalidProtocolHeader);
    }
    return MeasurementMessage{datagram[8], datagram.subspan(kMeasurementHeaderSize)};
}

std::vector<PayloadEntry> peer_state_payload(const PeerState& state)
{
    std::vector<PayloadEntry> entries;
    // Five is the most entries this can add: three fixed ones and two optional endpoints.
    entries.reserve(5);
    entries.emplace_back(state.timeline);
    entries.emplace_back(SessionMembership{state.session_id});
    entries.emplace_back(state.start_stop_state);
    if (state.measurement_endpoint) {
        entries.emplace_back(MeasurementEndpointV4{state.measurement_endpoint});
    }
    if (state.audio_endpoint) {
        entries.emplace_back(AudioEndpointV4{state.audio_endpoint});
    }
    return entries;
}

Result<PeerState> peer_state_from_payload(std::span<const std::uint8_t> payload,
                                          const DiscoveryHeader& header)
{
    std::vector<PayloadEntry> entries;
    if (auto decoded = decode_payload_entries(payload, entries); !decoded) {
        return make_error(decoded.error());
    }
    PeerState state;
    state.node_id = header.ident;
    // A separate flag is needed because a mep4 entry may hold no endpoint and still counts as the
    // first. An empty mep4 followed by a filled one leaves the measurement endpoint empty, whereas
    // for aep4 the filled one is taken.
    bool measurement_seen = false;
    // Entries of a kind not tested here are passed over without an error.
    for (const PayloadEntry& entry : entries) {
        if (const auto* timeline = std::get_if<Timeline>(&entry)) {
            state.timeline = *timeline;
        } else if (const auto* membership = std::get_if<SessionMembership>(&entry)) {
            state.session_id = membership->session_id;
        } else if (const auto* start_stop = std::get_if<StartStopState>(&entry)) {
            state.start_stop_state = *start_stop;
        } else if (const auto* measurement = std::get_if<MeasurementEndpointV4>(&entry)) {
            if (!measurement_seen) {
                state.measurement_endpoint = measurement->endpoint;
                measurement_seen = true;
            }
        } else if (const auto* audio = std::get_if<AudioEndpointV4>(&entry)) {
            if (!state.audio_endpoint && audio->endpoint) {
                state.audio_endpoint = audio->endpoint;
            }
        }
    }
    return state;
}

std::optional<MessengerEvent> peer_state_event(std::span<const std::uint8_t> payload,
                                               const DiscoveryHeader& header)
{
    spdlog::logger& log = datagram_log();
    auto state = peer_state_from_payload(payload, header);
    if (!state) {
        log.debug("dropping peer state with a malformed payload: {}", state.error());
        return std::nullopt;
    }
    // The level is tested first so that the hex text is not built for a line the logger would
    // discard.
    if (log.should_log(spdlog::level::debug)) {
        log.debug("sending peer state to gateway {}", fmt_node_id_hex(state->node_id));
    }
    return MessengerEvent{messenger_event::PeerStateEvent{std::move(*state), header.ttl}};
}

} // namespace qm::link
