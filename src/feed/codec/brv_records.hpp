// Records of the BRV deck feed: datagram kinds and every record carried in a body or a transfer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::feed {

using Bytes = std::vector<std::uint8_t>;

// The track key as its 32 ASCII characters (lower-case hex MD5 of the title); all zero bytes in
// envelopes that carry no track.
using TrackKey = std::array<std::uint8_t, 32>;

// Byte 0 of a feed datagram; the body after it is one MessagePack value except for kind 3.
enum class BrvKind : std::uint8_t
{
    control = 0,
    time = 1,
    metadata = 2,
    waveform_request = 3,
    deck_event = 4, // also the kind of the command packets sent to a gateway
    data = 5,
};

// The deck number of a waveform-request datagram (kind byte included); none when the datagram
// holds the kind byte alone. Bytes after the deck number are ignored.
std::optional<std::uint8_t> waveform_request_deck(std::span<const std::uint8_t> datagram);

struct BrvControlPacket
{
    double upfader_a = 0.0;
    double upfader_b = 0.0;
    double upfader_c = 0.0;
    double upfader_d = 0.0;
    double upfader_e = 0.0;
    double upfader_f = 0.0;
    double crossfader = 0.0;
    std::uint8_t serato_active = 0;
    std::string app_state;

    bool operator==(const BrvControlPacket&) const = default;
};

struct BrvTimePacket
{
    double position = 0.0;
    double position2 = 0.0;
    double pitch = 0.0;
    double normalized_position = 0.0;
    double bpm = 0.0;
    double length = 0.0;
    float eq_low = 0.0f;
    float eq_mid = 0.0f;
    float eq_high = 0.0f;
    std::uint8_t deck = 0;
    std::uint8_t beat = 0;

    bool operator==(const BrvTimePacket&) const = default;
};

struct BrvMetadataPacket
{
    std::uint8_t deck = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string file_path;

    bool operator==(const BrvMetadataPacket&) const = default;
};

struct BrvDeckEventPacket
{
    std::string event;
    std::uint8_t deck = 0;
    std::vector<double> values;

    bool operator==(const BrvDeckEventPacket&) const = default;
};

// The data envelope: one chunk of a waveform, cue or beat-grid transfer, a leader packet or a
// chat message, told apart by `type` ("waveform", "cues", "beatgrid", "chat", "leader").
struct BrvDataPacket
{
    std::string type;
    TrackKey hash{};
    std::uint64_t total = 0;
    std::uint32_t order = 0;
    std::uint32_t total_packets = 0;
    Bytes data;

    bool operator==(const BrvDataPacket&) const = default;
};

struct WaveformData
{
    TrackKey hash{};
    Bytes data;
    bool replace = false;

    bool operator==(const WaveformData&) const = default;
};

struct BeatgridMarker
{
    float bpm = 0.0f;
    float position = 0.0f;
    bool terminal = false;
    std::uint32_t beats_to_next = 0;

    bool operator==(const BeatgridMarker&) const = default;
};

struct BeatgridPayload
{
    TrackKey hash{};
    std::uint32_t total = 0;
    std::vector<BeatgridMarker> markers;

    bool operator==(const BeatgridPayload&) const = default;
};

struct BrvCue
{
    float time = 0.0f;
    std::string name;
    bool hotcue = false;

    bool operator==(const BrvCue&) const = default;
};

struct BrvCuesPayload
{
    TrackKey hash{};
    std::vector<BrvCue> cues;

    bool operator==(const BrvCuesPayload&) const = default;
};

struct ChatPlaintext
{
    std::string sender;
    std::string message;
    std::uint64_t timestamp = 0; // whole seconds since 1970-01-01 00:00:00 UTC

    bool operator==(const ChatPlaintext&) const = default;
};

// The Data of a "leader" data packet.
struct BrvLeaderPayload
{
    std::uint8_t live_deck = 0;
    double position = 0.0;
    std::string project;

    bool operator==(const BrvLeaderPayload&) const = default;
};

// A transport command for a gateway, written as a three-element array.
struct BrvCommandPacket
{
    std::string command;
    std::uint8_t value = 0;
    std::uint8_t deck = 0; // the gateway's own deck number

    bool operator==(const BrvCommandPacket&) const = default;
};

} // namespace qm::feed
