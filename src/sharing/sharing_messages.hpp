// The datagrams the sharing client sends a node: the envelope every message but the hello shares, the
// live datagrams (timecode, cue, deck, track), the mode, onair and waveforms messages, the 27-byte
// hello, and the send of one datagram on every path.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/codec/viewer_records.hpp"
#include "sharing/identity.hpp"
#include "sharing/sharing_path.hpp"
#include "util/result.hpp"
#include "web/feed_message.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm::sharing {

using Datagram = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kLiveKind = 0x01;
inline constexpr std::array<std::uint8_t, 2> kModeKind{0x02, 0x00};
inline constexpr std::array<std::uint8_t, 2> kOnAirKind{0x02, 0x02};
inline constexpr std::array<std::uint8_t, 2> kWaveformsKind{0x02, 0x03};
inline constexpr std::array<std::uint8_t, 2> kHelloKind{0x03, 0x02};
inline constexpr std::size_t kHelloSize = 27;
// A deck title goes out as at most this many characters (Unicode scalar values).
inline constexpr std::size_t kTitleChars = 128;

// The fader levels' state of one sender run: its session, change counter and the last levels known.
struct OnAirLevels
{
    std::uint32_t session = 0;
    std::uint32_t seq = 0;
    std::optional<std::vector<std::uint8_t>> levels;
};

// The envelope of one whole message: Hash all zero, Total 1, Order 0, TotalPackets 1. None, with the
// ERROR "encode {type}: {error}", when the payload could not be encoded. Thread-safe: yes.
std::optional<feed::BrvDataPacket> wrap_sklane_message(std::string_view type, Result<feed::Bytes> payload);

// The kind bytes and the encoded envelope; none, with the ERROR "encode {type} envelope: {error}".
std::optional<Datagram> encode_skerrowlane_envelope(std::span<const std::uint8_t> kind,
                                                    const std::optional<feed::BrvDataPacket>& envelope);

std::optional<Datagram> encode_mode_envelope(std::uint8_t mode);
// None while no levels are known; a payload that cannot be encoded gives none without a message.
std::optional<Datagram> encode_onair_envelope(const OnAirLevels& state);
// None, with the ERROR "encode waveforms: {error}", when the list could not be encoded.
std::optional<Datagram> encode_waveforms_envelope(const feed::WaveformAnnounce& announce);

// 0x03 0x02, the role (1 for any non-zero role), the start stamp (u64 little-endian), the sender id.
std::array<std::uint8_t, kHelloSize> build_hello(std::uint8_t role, std::uint64_t start_stamp_ms,
                                                 const SenderId& sender_id);

// The live datagram or mode message of one feed message, stamped with `ts23` where it carries time;
// none for a message the sharing client does not send (chat) or that could not be encoded (logged).
std::optional<Datagram> build_feed_datagram(const web::FeedMessage& message, std::uint32_t ts23);

// Sends `datagram` on every path in list order; a refused send is logged at DEBUG with the path's
// number and maximum datagram size, and not retried. Thread-safe: no (the network thread's).
void send_path_datagram(const PathList& paths, std::span<const std::uint8_t> datagram);

} // namespace qm::sharing
