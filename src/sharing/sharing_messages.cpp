// The sharing client's datagrams.
#include "sharing/sharing_messages.hpp"

#include "feed/codec/brv_encode.hpp"
#include "feed/codec/viewer_codec.hpp"
#include "logging/net_log.hpp"
#include "util/text.hpp"
#include "web/viewer_mode.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

namespace qm::sharing {

using log::net_log;
namespace fm = web::feed_message;

namespace {

// A failed encoding can be passed straight in, so callers need no check of their own:
// wrap_sklane_message logs it under `type` and gives an empty envelope, which
// encode_skerrowlane_envelope turns into no datagram.
std::optional<Datagram> live_datagram(std::string_view type, Result<feed::Bytes> payload)
{
    // Live messages carry one kind byte where mode, onair and waveforms carry two. The span over
    // this local need only last for the call, since the bytes are copied into the datagram.
    const std::uint8_t kind = kLiveKind;
    return encode_skerrowlane_envelope(std::span(&kind, 1), wrap_sklane_message(type, std::move(payload)));
}

// Gives the log text "Some(1200)" for a limit of 1200 bytes. "None" covers both a link without a
// QUIC connection and a connection that reports no maximum size.
std::string max_size_text(PathLink& link)
{
    if (QuicConnection* quic = link.quic()) {
        if (auto size = quic->max_datagram_size()) {
            return fmt::format("Some({})", *size);
        }
    }
    return "None";
}

} // namespace

// The payload is taken by value so that its bytes move into the packet without a copy. The error
// is logged here because the empty result no longer carries it.
std::optional<feed::BrvDataPacket> wrap_sklane_message(std::string_view type, Result<feed::Bytes> payload)
{
    if (!payload) {
        net_log().error("encode {}: {}", type, payload.error());
        return std::nullopt;
    }
    feed::BrvDataPacket packet;
    packet.type = std::string(type);
    packet.total = 1;
    packet.order = 0;
    packet.total_packets = 1;
    packet.data = std::move(*payload);
    return packet;
}

// An empty envelope passes through as none without a log line, so a step that may fail can be
// nested in the call.
std::optional<Datagram> encode_skerrowlane_envelope(std::span<const std::uint8_t> kind,
                                                    const std::optional<feed::BrvDataPacket>& envelope)
{
    if (!envelope) {
        return std::nullopt;
    }
    auto bytes = feed::encode_brv_data_packet(*envelope);
    if (!bytes) {
        net_log().error("encode {} envelope: {}", envelope->type, bytes.error());
        return std::nullopt;
    }
    Datagram datagram;
    // Reserves for both parts at once: 2 kind bytes and a 40-byte envelope need a single
    // allocation of 42.
    datagram.reserve(kind.size() + bytes->size());
    datagram.insert(datagram.end(), kind.begin(), kind.end());
    datagram.insert(datagram.end(), bytes->begin(), bytes->end());
    return datagram;
}

std::optional<Datagram> encode_mode_envelope(std::uint8_t mode)
{
    return encode_skerrowlane_envelope(kModeKind, web::build_mode_plaintext(mode));
}

std::optional<Datagram> encode_onair_envelope(const OnAirLevels& state)
{
    if (!state.levels) {
        return std::nullopt;
    }
    // A failed payload must return here: handed on to wrap_sklane_message it would write an ERROR
    // line.
    auto payload = feed::encode_sklane_levels(feed::SklaneLevels{state.session, state.seq, *state.levels});
    if (!payload) {
        return std::nullopt;
    }
    return encode_skerrowlane_envelope(kOnAirKind, wrap_sklane_message("onair", std::move(payload)));
}

std::optional<Datagram> encode_waveforms_envelope(const feed::WaveformAnnounce& announce)
{
    auto payload = feed::encode_waveform_announce(announce);
    if (!payload) {
        net_log().error("encode waveforms: {}", payload.error());
        return std::nullopt;
    }
    return encode_skerrowlane_envelope(kWaveformsKind, wrap_sklane_message("waveforms", std::move(payload)));
}

std::array<std::uint8_t, kHelloSize> build_hello(std::uint8_t role, std::uint64_t start_stamp_ms,
                                                 const SenderId& sender_id)
{
    // The layout fills the 27 bytes exactly: kind at 0 and 1, role at 2, stamp at 3 to 10, sender
    // id at 11 to 26. The id therefore has room for 16 bytes and no more.
    std::array<std::uint8_t, kHelloSize> hello{};
    hello[0] = kHelloKind[0];
    hello[1] = kHelloKind[1];
    hello[2] = role != 0 ? 1 : 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Shifting makes the order independent of the host: a stamp of 0x0102 puts 0x02 in
        // hello[3] and 0x01 in hello[4].
        hello[3 + i] = static_cast<std::uint8_t>(start_stamp_ms >> (8 * i));
    }
    for (std::size_t i = 0; i < sender_id.size(); ++i) {
        hello[11 + i] = sender_id[i];
    }
    return hello;
}

std::optional<Datagram> build_feed_datagram(const web::FeedMessage& message, std::uint32_t ts23)
{
    // The branch is chosen at compile time for each message type. A type added to web::FeedMessage
    // without a branch here still compiles and is silently not sent.
    return std::visit(
        [ts23](const auto& m) -> std::optional<Datagram> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, fm::LiveTimecode>) {
                feed::SklaneTimecode timecode;
                timecode.hour = m.hours;
                timecode.minute = m.minutes;
                timecode.second = m.seconds;
                timecode.frame = m.frames;
                timecode.ts23 = ts23;
                timecode.fps = m.fps;
                return live_datagram("timecode", feed::encode_sklane_timecode(timecode));
            } else if constexpr (std::is_same_v<M, fm::Text>) {
                return live_datagram(
                    "cue", feed::encode_sklane_cue(feed::CueCountdown{m.text, m.number, m.flag != 0}));
            } else if constexpr (std::is_same_v<M, fm::DeckTimecode>) {
                feed::SklaneDeckStatus status;
                status.deck = m.deck;
                // The limit counts characters, not bytes, so a title of 128 characters can take up
                // to 512 bytes in UTF-8.
                status.title = cut_to_chars(m.title, kTitleChars);
                status.elapsed = m.elapsed;
                status.remaining = m.remaining;
                status.timecode.hour = m.hours;
                status.timecode.minute = m.minutes;
                status.timecode.second = m.seconds;
                status.timecode.frame = m.frames;
                status.timecode.ts23 = ts23;
                status.timecode.fps = m.fps;
                return live_datagram("deck", feed::encode_sklane_deck_status(status));
            } else if constexpr (std::is_same_v<M, fm::Mode>) {
                // A mode change from the feed uses the same encoding as the mode message the
                // sender repeats with its hello, not the live kind.
                return encode_mode_envelope(m.mode);
            } else if constexpr (std::is_same_v<M, fm::LiveTrackTexts>) {
                return live_datagram("track",
                                     feed::encode_sklane_track(feed::SklaneTrack{m.first, m.second}));
            } else {
                return std::nullopt;
            }
        },
        message);
}

void send_path_datagram(const PathList& paths, std::span<const std::uint8_t> datagram)
{
    // A refusal on one path does not keep the datagram from the others. The loop never suspends,
    // so path tasks on this thread cannot change the list midway.
    for (const PathEntry& entry : paths) {
        if (auto error = entry.connection->send_datagram(datagram)) {
            net_log().debug("skerrowlane path#{} send_datagram failed ({} B, max={}): {}", entry.path_number,
                            datagram.size(), max_size_text(*entry.connection), *error);
        }
    }
}

} // namespace qm::sharing
