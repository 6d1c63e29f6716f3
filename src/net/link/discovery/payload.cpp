// The payload entry codec. The decoder reads outside input from the LAN: every read is bounded by the
// bytes left, and its warnings are limited per call site.
#include "net/link/discovery/payload.hpp"

#include "logging/log.hpp"
#include "logging/rate_limit.hpp"
#include "net/link/discovery/codec_error.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace qm::link {

namespace {

spdlog::logger& payload_log()
{
    static const auto logger = log::target_logger(kPayloadLogTarget);
    return *logger;
}

// Joins several lambdas into one visitor by inheriting their call operators. With one lambda per
// entry type, std::visit refuses to compile when a type has no match.
template <class... Kinds> struct Overloaded : Kinds...
{
    using Kinds::operator()...;
};
// Lets the compiler work out the lambda types from the braces, as they can't be written by name.
template <class... Kinds> Overloaded(Kinds...) -> Overloaded<Kinds...>;

// Writes the highest byte first: 0x01020304 becomes 01 02 03 04. The shift must be signed, since
// the loop ends when it drops below 0.
void put_u32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_i64(Bytes& out, std::int64_t value)
{
    // The bits are shifted as unsigned and keep their two's complement pattern: -1 goes out as
    // eight FF bytes.
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

// An absent endpoint is written as six zero bytes, so the value has the same size either way.
void put_endpoint(Bytes& out, const std::optional<EndpointV4>& endpoint)
{
    const std::uint32_t address = endpoint ? endpoint->address.to_uint() : 0;
    const std::uint16_t port = endpoint ? endpoint->port : 0;
    put_u32(out, address);
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port));
}

// Does not check the length: the caller must pass at least four bytes.
std::uint32_t get_u32(std::span<const std::uint8_t> bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Needs at least eight bytes. The value is built unsigned and converted once at the end, which
// restores the sign: eight FF bytes give -1.
std::int64_t get_i64(std::span<const std::uint8_t> bytes)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        bits = (bits << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(bits);
}

EndpointV4 get_endpoint(std::span<const std::uint8_t> bytes)
{
    return EndpointV4{boost::asio::ip::address_v4(get_u32(bytes)),
                      static_cast<std::uint16_t>((std::uint16_t{bytes[4]} << 8) | bytes[5])};
}

// A time that must travel exactly: none beyond the wire's signed 64-bit microseconds.
bool put_exact_time(Bytes& out, TimeSpan time)
{
    // On failure the time is not written, but the caller has already put down the entry's key and
    // size and must take them back.
    if (!time.fits_us64()) {
        return false;
    }
    put_i64(out, time.us());
    return true;
}

// Reads the value of a known kind from `value` (exactly the kind's value size); none for an invalid bool,
// whose byte is left in `bad_bool`.
std::optional<PayloadEntry> read_known(std::size_t kind, std::span<const std::uint8_t> value,
                                       std::uint8_t& bad_bool)
{
    // The case numbers are positions in kPayloadKeys, which the encoder indexes by the variant's
    // alternative. The table, the variant and these cases must keep the same order.
    switch (kind) {
    case 0:
        return PayloadEntry{HostTime{TimeSpan::from_us(get_i64(value))}};
    case 1:
        return PayloadEntry{GhostTime{TimeSpan::from_us(get_i64(value))}};
    case 2:
        return PayloadEntry{PrevGhostTime{TimeSpan::from_us(get_i64(value))}};
    // The first field is microseconds per beat: 500000 gives 60,000,000 / 500,000 = 120 beats per
    // minute. The beat origin follows at byte 8 and the time origin at byte 16.
    case 3:
        // No check on the count: 0 gives an infinite tempo, a negative count a negative one.
        return PayloadEntry{Timeline{Tempo{60'000'000.0 / static_cast<double>(get_i64(value))},
                                     Beats{get_i64(value.subspan(8))},
                                     TimeSpan::from_us(get_i64(value.subspan(16)))}};
    case 4: {
        SessionMembership entry;
        std::copy_n(value.begin(), 8, entry.session_id.node_id.bytes.begin());
        return PayloadEntry{entry};
    }
    case 5:
        // Only 0 and 1 are accepted, so a byte of 2 fails the whole decode. The flag takes one
        // byte, which puts the beats at offset 1 and the time at offset 9.
        if (value[0] > 1) {
            bad_bool = value[0];
            return std::nullopt;
        }
        return PayloadEntry{StartStopState{value[0] == 1, Beats{get_i64(value.subspan(1))},
                                           TimeSpan::from_us(get_i64(value.subspan(9)))}};
    case 6:
        return PayloadEntry{MeasurementEndpointV4{get_endpoint(value)}};
    default: {
        const EndpointV4 endpoint = get_endpoint(value);
        // A zero address or a zero port is enough to make the endpoint none, which also reads back
        // the zeros put_endpoint writes for an absent one.
        const bool present = !endpoint.address.is_unspecified() && endpoint.port != 0;
        return PayloadEntry{AudioEndpointV4{present ? std::optional(endpoint) : std::nullopt}};
    }
    }
}

// Returns the key's position in the table, which then selects both the entry size and the case in
// read_known.
std::optional<std::size_t> known_kind(std::uint32_t key)
{
    for (std::size_t kind = 0; kind < kPayloadKeys.size(); ++kind) {
        if (kPayloadKeys[kind] == key) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string optional_endpoint_text(const std::optional<EndpointV4>& endpoint)
{
    return endpoint ? fmt::format("Some({})", endpoint_text(*endpoint)) : std::string("None");
}

} // namespace

// Works all or nothing: either every entry is appended, or `out` gets back the length it had on
// entry.
Result<void> append_payload_entries(std::span<const PayloadEntry> entries, Bytes& out)
{
    const std::size_t start = out.size();
    for (const PayloadEntry& entry : entries) {
        put_u32(out, kPayloadKeys[entry.index()]);
        // The size field counts the value alone, without the key and size in front of it.
        put_u32(out, static_cast<std::uint32_t>(encoded_size(entry) - kEntryHeaderSize));
        const bool written =
            std::visit(Overloaded{
                           [&](const HostTime& e) { return put_exact_time(out, e.time); },
                           [&](const GhostTime& e) { return put_exact_time(out, e.time); },
                           [&](const PrevGhostTime& e) { return put_exact_time(out, e.time); },
                           [&](const Timeline& e) {
                               // The tempo travels as microseconds per beat, which read_known
                               // turns back by division.
                               put_i64(out, micros_per_beat(e.tempo));
                               put_i64(out, e.beat_origin.value);
                               put_i64(out, e.time_origin.us());
                               return true;
                           },
                           [&](const SessionMembership& e) {
                               out.insert(out.end(), e.session_id.node_id.bytes.begin(),
                                          e.session_id.node_id.bytes.end());
                               return true;
                           },
                           [&](const StartStopState& e) {
                               // Writes exactly 1 or 0, the only flag values the decoder accepts.
                               out.push_back(e.is_playing ? 1 : 0);
                               put_i64(out, e.beats.value);
                               put_i64(out, e.timestamp.us());
                               return true;
                           },
                           [&](const MeasurementEndpointV4& e) {
                               put_endpoint(out, e.endpoint);
                               return true;
                           },
                           [&](const AudioEndpointV4& e) {
                               put_endpoint(out, e.endpoint);
                               return true;
                           },
                       },
                       entry);
        if (!written) {
            // Drops the failed entry's header together with the entries written before it; bytes
            // the caller already had in `out` stay.
            out.resize(start);
            return codec_error::protocol(codec_error::kTimeOutOfRange);
        }
    }
    return {};
}

// Adds up the sizes first so the buffer is allocated once. An empty list gives an empty buffer,
// not an error.
Result<Bytes> encode_payload_entries(std::span<const PayloadEntry> entries)
{
    Bytes out;
    std::size_t size = 0;
    for (const PayloadEntry& entry : entries) {
        size += encoded_size(entry);
    }
    out.reserve(size);
    if (auto appended = append_payload_entries(entries, out); !appended) {
        return make_error(appended.error());
    }
    return out;
}

// Entries are appended as they are read, so after an error `out` still holds those decoded before
// the bad one. A caller that wants all or nothing must discard them itself.
Result<void> decode_payload_entries(std::span<const std::uint8_t> bytes, std::vector<PayloadEntry>& out)
{
    // Lines any host on the LAN can cause, each limited at its call site.
    static log::RateLimit unknown_key_lines;
    // Being static, the limiters are shared by all calls, so the limit holds across datagrams and
    // not per datagram.
    static log::RateLimit aep6_size_lines;
    spdlog::logger& log = payload_log();

    // A remainder too short for a header ends the loop and counts as success.
    while (bytes.size() >= kEntryHeaderSize) {
        const std::uint32_t key = get_u32(bytes);
        const std::uint32_t size = get_u32(bytes.subspan(4));
        if (const auto kind = known_kind(key)) {
            // A known kind is measured by its table size; the size field from the wire is not used
            // for it. Running short here is an error, unlike for the skipped kinds below.
            const std::size_t encoded = kEncodedEntrySizes[*kind];
            if (bytes.size() < encoded) {
                return codec_error::protocol(codec_error::kTruncatedPayloadEntry);
            }
            std::uint8_t bad_bool = 0;
            auto entry =
                read_known(*kind, bytes.subspan(kEntryHeaderSize, encoded - kEntryHeaderSize), bad_bool);
            if (!entry) {
                return codec_error::invalid_bool(bad_bool);
            }
            // Checking the level first avoids building the text for each entry when debug logging
            // is off.
            if (log.should_log(spdlog::level::debug)) {
                log.debug("decoded payload entry {}", debug_string(*entry));
            }
            out.push_back(std::move(*entry));
            bytes = bytes.subspan(encoded);
            continue;
        }
        // The sum is made in 64 bits: a size of 0xFFFFFFFF plus the 8 header bytes would wrap to 7
        // in 32 bits and pass the length checks below.
        const std::uint64_t skipped = std::uint64_t{size} + kEntryHeaderSize;
        if (key == kAudioEndpointV6Key) {
            // A different size is only reported; the entry is still skipped by the size it states.
            // The level is tested before admit(), so lines that would not be written don't use up
            // the limit.
            if (size != kAudioEndpointV6Size && log.should_log(spdlog::level::warn)) {
                if (const auto suppressed = aep6_size_lines.admit()) {
                    log.warn("unexpected aep6 payload entry size {}, expected {}{}", size,
                             kAudioEndpointV6Size, log::suppressed_note(*suppressed));
                }
            }
            if (bytes.size() < skipped) {
                return {};
            }
            log.debug("skipping unsupported aep6 (IPv6 audio endpoint) payload entry");
        } else {
            if (log.should_log(spdlog::level::warn)) {
                if (const auto suppressed = unknown_key_lines.admit()) {
                    log.warn("unknown payload entry key {:x}{}", key, log::suppressed_note(*suppressed));
                }
            }
            // An unknown entry that claims more bytes than are left ends decoding with success,
            // and the entries read so far are kept.
            if (bytes.size() < skipped) {
                return {};
            }
        }
        // The length check above means the cast loses nothing. The step includes the header, so
        // even a size of 0 moves forward and the loop ends.
        bytes = bytes.subspan(static_cast<std::size_t>(skipped));
    }
    return {};
}

std::string endpoint_text(const EndpointV4& endpoint)
{
    return fmt::format("{}:{}", endpoint.address.to_string(), endpoint.port);
}

std::string debug_string(const SessionMembership& entry)
{
    return fmt::format("SessionMembership {{ session_id: {} }}", debug_string(entry.session_id));
}

std::string debug_string(const MeasurementEndpointV4& entry)
{
    return fmt::format("MeasurementEndpointV4 {{ endpoint: {} }}", optional_endpoint_text(entry.endpoint));
}

std::string debug_string(const AudioEndpointV4& entry)
{
    return fmt::format("AudioEndpointV4 {{ endpoint: {} }}", optional_endpoint_text(entry.endpoint));
}

std::string debug_string(const PayloadEntry& entry)
{
    // Indexed by the variant's alternative, so the names must follow the order of its types.
    static constexpr std::array<std::string_view, 8> kNames{
        "HostTime",          "GhostTime",      "PrevGhostTime",         "Timeline",
        "SessionMembership", "StartStopState", "MeasurementEndpointV4", "AudioEndpointV4"};
    return std::visit(
        [&](const auto& record) {
            return fmt::format("{}({})", kNames[entry.index()], debug_string(record));
        },
        entry);
}

std::string debug_string(const Payload& payload)
{
    // This is a plain string, so braces stand single here, while the fmt patterns above double
    // them. An empty payload gives "Payload { entries: [] }".
    std::string text = "Payload { entries: [";
    for (std::size_t i = 0; i < payload.entries.size(); ++i) {
        text += i == 0 ? "" : ", ";
        text += debug_string(payload.entries[i]);
    }
    text += "] }";
    return text;
}

} // namespace qm::link
