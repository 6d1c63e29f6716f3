// Encoders of the web viewer and sharing-service records, and decoders of the service's replies.
#include "feed/codec/viewer_codec.hpp"

#include "feed/codec/brv_encode.hpp"
#include "msgpack/typed.hpp"
#include "msgpack/writer.hpp"

#include <array>

namespace qm::feed {

namespace {

namespace mp = qm::msgpack;
using mp::FieldSpec;
using mp::read_into;
using mp::RecordSpec;

// Turns viewer and sharing-service records into MessagePack maps and reads the service's replies
// back through field tables. An encoder gives encode_with a lambda that writes a map header and
// then the entries, many of them through writers shared between records. The header count is a
// literal, not derived from the entries, so a field added to a shared writer means raising the
// count in each encoder that reaches it. The decoders hold no logic of their own: the tables say
// which member a field fills and which reader parses it.
constexpr std::size_t kInitialRoom = 8;
// Room reserved up front for a node list, whatever count its header declares.
constexpr std::size_t kMaxPreallocNodes = 13107;

// Writes two MessagePack values but counts as one entry in the caller's map header.
void write_str_entry(Bytes& out, std::string_view key, std::string_view value)
{
    mp::write_str(out, key);
    mp::write_str(out, value);
}

void write_f64_entry(Bytes& out, std::string_view key, double value)
{
    mp::write_str(out, key);
    mp::write_f64(out, value);
}

// Adds four entries to the map the caller has opened; it writes no header, so the timecode fields
// lie flat beside the caller's own.
void write_timecode_entries(Bytes& out, const WebTimecode& timecode)
{
    write_u8_entry(out, "hour", timecode.hour);
    write_u8_entry(out, "minute", timecode.minute);
    write_u8_entry(out, "second", timecode.second);
    write_u8_entry(out, "frame", timecode.frame);
}

// Adds six entries: the four of the base timecode, then two of its own.
void write_timecode_entries(Bytes& out, const SklaneTimecode& timecode)
{
    // The cast selects the overload for the base type. Without it the call would pick this same
    // function again and never end.
    write_timecode_entries(out, static_cast<const WebTimecode&>(timecode));
    write_u32_entry(out, "ts23", timecode.ts23);
    write_fps_entry(out, timecode.fps);
}

// The entries of either deck status; the two differ only in the timecode they carry.
template <class DeckStatus> void write_deck_status_entries(Bytes& out, const DeckStatus& status)
{
    // Four entries come from here and the rest from the timecode: 4 + 4 = 8 for the web viewer, 4
    // + 6 = 10 for the sharing service. The encoders' map headers carry these totals.
    write_u8_entry(out, "deck", status.deck);
    write_str_entry(out, "title", status.title);
    write_f64_entry(out, "elapsed", status.elapsed);
    write_f64_entry(out, "remaining", status.remaining);
    // The static type of the member picks the overload, which is how one template serves both
    // records.
    write_timecode_entries(out, status.timecode);
}

// Row order matters as well as the names, because a record may also be read by position.
constexpr std::array<FieldSpec<SklaneServerEnvelope>, 2> kEnvelopeFields{{
    {"Type", true, read_into<SklaneServerEnvelope, &SklaneServerEnvelope::type, mp::read_string>},
    {"Data", true, read_into<SklaneServerEnvelope, &SklaneServerEnvelope::data, mp::read_bytes>},
}};
// The element count in this text is typed by hand and has to follow the size of the table.
constexpr RecordSpec<SklaneServerEnvelope> kEnvelopeSpec{"struct SklaneServerEnvelope with 2 elements",
                                                         kEnvelopeFields};

constexpr std::array<FieldSpec<SklaneNode>, 4> kNodeFields{{
    {"id", true, read_into<SklaneNode, &SklaneNode::id, mp::read_string>},
    {"ipv4", false, read_into<SklaneNode, &SklaneNode::ipv4, mp::read_string>},
    {"az", false, read_into<SklaneNode, &SklaneNode::az, mp::read_string>},
    {"self", false, read_into<SklaneNode, &SklaneNode::self, mp::read_bool>},
}};
constexpr RecordSpec<SklaneNode> kNodeSpec{"struct SklaneNode with 4 elements", kNodeFields};

// One list reader serves both forms of the reply: the "nodes" field of a map and the bare list.
// The cap limits only the room set aside at the start, so a header declaring a million nodes does
// not reserve space for a million.
constexpr auto read_nodes = mp::read_nested_list<SklaneNode, kNodeSpec, kMaxPreallocNodes>;

constexpr std::array<FieldSpec<SklaneNodesInner>, 1> kNodesInnerFields{{
    {"nodes", true, read_into<SklaneNodesInner, &SklaneNodesInner::nodes, read_nodes>},
}};
constexpr RecordSpec<SklaneNodesInner> kNodesInnerSpec{"struct SklaneNodesInner with 1 element",
                                                       kNodesInnerFields};

} // namespace

Result<Bytes> encode_sklane_cue(const CueCountdown& cue)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 3);
        write_str_entry(out, "name", cue.name);
        write_u32_entry(out, "time", cue.time);
        // There is no shared entry writer for a bool, so key and value are written one after the
        // other; together they are the third entry.
        mp::write_str(out, "beat");
        mp::write_bool(out, cue.beat);
    });
}

Result<Bytes> encode_web_deck_status(const WebDeckStatus& status)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 8);
        write_deck_status_entries(out, status);
    });
}

Result<Bytes> encode_ws_mode(const ViewerMode& mode)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 1);
        write_u8_entry(out, "mode", mode.mode);
    });
}

Result<Bytes> encode_web_timecode(const WebTimecode& timecode)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 4);
        write_timecode_entries(out, timecode);
    });
}

Result<Bytes> encode_sklane_timecode(const SklaneTimecode& timecode)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 6);
        write_timecode_entries(out, timecode);
    });
}

Result<Bytes> encode_sklane_deck_status(const SklaneDeckStatus& status)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 10);
        write_deck_status_entries(out, status);
    });
}

Result<Bytes> encode_sklane_track(const SklaneTrack& track)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 2);
        write_str_entry(out, "title", track.title);
        write_str_entry(out, "artist", track.artist);
    });
}

Result<Bytes> encode_sklane_levels(const SklaneLevels& levels)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 3);
        write_u32_entry(out, "session", levels.session);
        write_u32_entry(out, "seq", levels.seq);
        mp::write_str(out, "levels");
        // The header promises this many elements, so the loop below has to write exactly one value
        // for each level.
        mp::write_array_header(out, static_cast<std::uint32_t>(levels.levels.size()));
        for (std::uint8_t level : levels.levels) {
            // Levels go out as separate unsigned integers in an array, not as one bin value,
            // although they are held as bytes.
            mp::write_uint(out, level);
        }
    });
}

Result<Bytes> encode_waveform_announce(const WaveformAnnounce& announce)
{
    return encode_with(kInitialRoom, [&](Bytes& out) {
        mp::write_map_header(out, 1);
        mp::write_str(out, "decks");
        mp::write_array_header(out, static_cast<std::uint32_t>(announce.decks.size()));
        for (const AnnouncedWaveform& w : announce.decks) {
            // Each array element is a map with its own header. Its five entries do not count
            // towards the outer map, which holds only "decks".
            mp::write_map_header(out, 5);
            write_u8_entry(out, "deck", w.deck);
            write_str_entry(out, "md5", w.md5);
            write_str_entry(out, "rev", w.rev);
            write_u32_entry(out, "size", w.size);
            write_f64_entry(out, "px_per_s", w.px_per_s);
        }
    });
}

Result<SklaneServerEnvelope> decode_sklane_server_envelope(std::span<const std::uint8_t> input)
{
    // The payload stays as raw bytes here. A caller looks at the type first and, for "nodes",
    // passes the bytes to decode_sklane_nodes_inner as a second step.
    return mp::decode_record(input, kEnvelopeSpec);
}

Result<SklaneNodesInner> decode_sklane_nodes_inner(std::span<const std::uint8_t> input)
{
    return mp::decode_record(input, kNodesInnerSpec);
}

Result<std::vector<SklaneNode>> decode_sklane_node(std::span<const std::uint8_t> input)
{
    // No record surrounds this list, so the list reader is applied straight to the input instead
    // of going through a field table.
    return mp::decode_with(input, read_nodes);
}

} // namespace qm::feed
