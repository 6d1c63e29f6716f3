// Decoders of the BRV feed records: one field table per record over the typed MessagePack reader.
#include "feed/codec/brv_decode.hpp"

#include "msgpack/typed.hpp"

#include <array>

namespace qm::feed {

namespace {

namespace mp = qm::msgpack;
using mp::FieldSpec;
using mp::read_into;
using mp::Reader;
using mp::RecordSpec;
using mp::Value;

constexpr bool kRequired = true;
constexpr bool kDefault = false;

// `Values` of a deck event also takes nil, meaning no values.
Result<std::vector<double>> read_event_values(Reader& reader, const Value& value)
{
    if (value.kind == mp::Kind::nil) {
        return std::vector<double>{};
    }
    return mp::read_list<double>(reader, value, mp::read_f64);
}

constexpr std::array<FieldSpec<BrvControlPacket>, 9> kControlFields{{
    {"UpfaderA", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_a, mp::read_f64>},
    {"UpfaderB", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_b, mp::read_f64>},
    {"UpfaderC", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_c, mp::read_f64>},
    {"UpfaderD", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_d, mp::read_f64>},
    {"UpfaderE", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_e, mp::read_f64>},
    {"UpfaderF", kDefault, read_into<BrvControlPacket, &BrvControlPacket::upfader_f, mp::read_f64>},
    {"Crossfader", kRequired, read_into<BrvControlPacket, &BrvControlPacket::crossfader, mp::read_f64>},
    {"SeratoActive", kDefault, read_into<BrvControlPacket, &BrvControlPacket::serato_active, mp::read_u8>},
    {"AppState", kDefault, read_into<BrvControlPacket, &BrvControlPacket::app_state, mp::read_string>},
}};
constexpr RecordSpec<BrvControlPacket> kControlSpec{"struct BrvControlPacket with 9 elements",
                                                    kControlFields};

constexpr std::array<FieldSpec<BrvTimePacket>, 11> kTimeFields{{
    {"Position", kRequired, read_into<BrvTimePacket, &BrvTimePacket::position, mp::read_f64>},
    {"Position2", kRequired, read_into<BrvTimePacket, &BrvTimePacket::position2, mp::read_f64>},
    {"Pitch", kRequired, read_into<BrvTimePacket, &BrvTimePacket::pitch, mp::read_f64>},
    {"NormalizedPosition", kRequired,
     read_into<BrvTimePacket, &BrvTimePacket::normalized_position, mp::read_f64>},
    {"BPM", kRequired, read_into<BrvTimePacket, &BrvTimePacket::bpm, mp::read_f64>},
    {"Length", kRequired, read_into<BrvTimePacket, &BrvTimePacket::length, mp::read_f64>},
    {"EQLow", kRequired, read_into<BrvTimePacket, &BrvTimePacket::eq_low, mp::read_f32>},
    {"EQMid", kRequired, read_into<BrvTimePacket, &BrvTimePacket::eq_mid, mp::read_f32>},
    {"EQHigh", kRequired, read_into<BrvTimePacket, &BrvTimePacket::eq_high, mp::read_f32>},
    {"Deck", kRequired, read_into<BrvTimePacket, &BrvTimePacket::deck, mp::read_u8>},
    {"Beat", kRequired, read_into<BrvTimePacket, &BrvTimePacket::beat, mp::read_u8>},
}};
constexpr RecordSpec<BrvTimePacket> kTimeSpec{"struct BrvTimePacket with 11 elements", kTimeFields};

constexpr std::array<FieldSpec<BrvMetadataPacket>, 5> kMetadataFields{{
    {"Deck", kRequired, read_into<BrvMetadataPacket, &BrvMetadataPacket::deck, mp::read_u8>},
    {"Title", kRequired, read_into<BrvMetadataPacket, &BrvMetadataPacket::title, mp::read_string>},
    {"Artist", kRequired, read_into<BrvMetadataPacket, &BrvMetadataPacket::artist, mp::read_string>},
    {"Album", kRequired, read_into<BrvMetadataPacket, &BrvMetadataPacket::album, mp::read_string>},
    {"FilePath", kRequired, read_into<BrvMetadataPacket, &BrvMetadataPacket::file_path, mp::read_string>},
}};
constexpr RecordSpec<BrvMetadataPacket> kMetadataSpec{"struct BrvMetadataPacket with 5 elements",
                                                      kMetadataFields};

constexpr std::array<FieldSpec<BrvDeckEventPacket>, 3> kDeckEventFields{{
    {"Event", kRequired, read_into<BrvDeckEventPacket, &BrvDeckEventPacket::event, mp::read_string>},
    {"Deck", kRequired, read_into<BrvDeckEventPacket, &BrvDeckEventPacket::deck, mp::read_u8>},
    {"Values", kDefault, read_into<BrvDeckEventPacket, &BrvDeckEventPacket::values, read_event_values>},
}};
constexpr RecordSpec<BrvDeckEventPacket> kDeckEventSpec{"struct BrvDeckEventPacket with 3 elements",
                                                        kDeckEventFields};

constexpr std::array<FieldSpec<BrvDataPacket>, 6> kDataFields{{
    {"Type", kRequired, read_into<BrvDataPacket, &BrvDataPacket::type, mp::read_string>},
    {"Hash", kRequired, read_into<BrvDataPacket, &BrvDataPacket::hash, mp::read_key_array>},
    {"Total", kRequired, read_into<BrvDataPacket, &BrvDataPacket::total, mp::read_u64>},
    {"Order", kRequired, read_into<BrvDataPacket, &BrvDataPacket::order, mp::read_u32>},
    {"TotalPackets", kDefault, read_into<BrvDataPacket, &BrvDataPacket::total_packets, mp::read_u32>},
    {"Data", kRequired, read_into<BrvDataPacket, &BrvDataPacket::data, mp::read_bytes>},
}};
constexpr RecordSpec<BrvDataPacket> kDataSpec{"struct BrvDataPacket with 6 elements", kDataFields};

constexpr std::array<FieldSpec<WaveformData>, 3> kWaveformFields{{
    {"Hash", kRequired, read_into<WaveformData, &WaveformData::hash, mp::read_key_bytes>},
    {"Data", kRequired, read_into<WaveformData, &WaveformData::data, mp::read_bytes>},
    {"Replace", kDefault, read_into<WaveformData, &WaveformData::replace, mp::read_bool>},
}};
constexpr RecordSpec<WaveformData> kWaveformSpec{"struct WaveformData with 3 elements", kWaveformFields};

constexpr std::array<FieldSpec<BeatgridMarker>, 4> kMarkerFields{{
    {"Bpm", kRequired, read_into<BeatgridMarker, &BeatgridMarker::bpm, mp::read_f32>},
    {"Position", kRequired, read_into<BeatgridMarker, &BeatgridMarker::position, mp::read_f32>},
    {"Terminal", kRequired, read_into<BeatgridMarker, &BeatgridMarker::terminal, mp::read_bool>},
    {"BeatsToNext", kRequired, read_into<BeatgridMarker, &BeatgridMarker::beats_to_next, mp::read_u32>},
}};
constexpr RecordSpec<BeatgridMarker> kMarkerSpec{"struct BeatgridMarker with 4 elements", kMarkerFields};
constexpr auto read_markers = mp::read_nested_list<BeatgridMarker, kMarkerSpec>;

constexpr std::array<FieldSpec<BeatgridPayload>, 3> kBeatgridFields{{
    {"Hash", kRequired, read_into<BeatgridPayload, &BeatgridPayload::hash, mp::read_key_bytes>},
    {"Total", kRequired, read_into<BeatgridPayload, &BeatgridPayload::total, mp::read_u32>},
    {"Markers", kRequired, read_into<BeatgridPayload, &BeatgridPayload::markers, read_markers>},
}};
constexpr RecordSpec<BeatgridPayload> kBeatgridSpec{"struct BeatgridPayload with 3 elements",
                                                    kBeatgridFields};

constexpr std::array<FieldSpec<BrvCue>, 3> kCueFields{{
    {"Time", kRequired, read_into<BrvCue, &BrvCue::time, mp::read_f32>},
    {"Name", kDefault, read_into<BrvCue, &BrvCue::name, mp::read_string>},
    {"Hotcue", kDefault, read_into<BrvCue, &BrvCue::hotcue, mp::read_bool>},
}};
constexpr RecordSpec<BrvCue> kCueSpec{"struct BrvCue with 3 elements", kCueFields};
constexpr auto read_cues = mp::read_nested_list<BrvCue, kCueSpec>;

constexpr std::array<FieldSpec<BrvCuesPayload>, 2> kCuesFields{{
    {"Hash", kRequired, read_into<BrvCuesPayload, &BrvCuesPayload::hash, mp::read_key_bytes>},
    {"Cues", kRequired, read_into<BrvCuesPayload, &BrvCuesPayload::cues, read_cues>},
}};
constexpr RecordSpec<BrvCuesPayload> kCuesSpec{"struct BrvCuesPayload with 2 elements", kCuesFields};

constexpr std::array<FieldSpec<ChatPlaintext>, 3> kChatFields{{
    {"sender", kRequired, read_into<ChatPlaintext, &ChatPlaintext::sender, mp::read_string>},
    {"message", kRequired, read_into<ChatPlaintext, &ChatPlaintext::message, mp::read_string>},
    {"timestamp", kRequired, read_into<ChatPlaintext, &ChatPlaintext::timestamp, mp::read_u64>},
}};
constexpr RecordSpec<ChatPlaintext> kChatSpec{"struct ChatPlaintext with 3 elements", kChatFields};

} // namespace

std::optional<std::uint8_t> waveform_request_deck(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < 2) {
        return std::nullopt;
    }
    return datagram[1];
}

Result<BrvControlPacket> decode_brv_control_packet(std::span<const std::uint8_t> body)
{
    return mp::decode_record(body, kControlSpec);
}

Result<BrvTimePacket> decode_brv_time_packet(std::span<const std::uint8_t> body)
{
    return mp::decode_record(body, kTimeSpec);
}

Result<BrvMetadataPacket> decode_brv_metadata_packet(std::span<const std::uint8_t> body)
{
    return mp::decode_record(body, kMetadataSpec);
}

Result<BrvDeckEventPacket> decode_brv_deck_event_packet(std::span<const std::uint8_t> body)
{
    return mp::decode_record(body, kDeckEventSpec);
}

Result<BrvDataPacket> decode_brv_data_packet(std::span<const std::uint8_t> body)
{
    return mp::decode_record(body, kDataSpec);
}

Result<WaveformData> decode_waveform_data(std::span<const std::uint8_t> blob)
{
    return mp::decode_record(blob, kWaveformSpec);
}

Result<BeatgridPayload> decode_beatgrid_payload(std::span<const std::uint8_t> blob)
{
    return mp::decode_record(blob, kBeatgridSpec);
}

Result<BrvCuesPayload> decode_brv_cues_payload(std::span<const std::uint8_t> blob)
{
    return mp::decode_record(blob, kCuesSpec);
}

Result<ChatPlaintext> decode_chat_plaintext(std::span<const std::uint8_t> plaintext)
{
    return mp::decode_record(plaintext, kChatSpec);
}

} // namespace qm::feed
