// Writes the seed inputs of the OSC, Art-Net, sACN, TCNet, Link, JSON record, settings form, track log, CSV,
// NML and workbook fuzz targets, made with the program's own encoders and writers where it has them:
// fuzz-seeds <corpus folder> fills <corpus folder>/<target>/.
#include "midi/midi_mapping_file.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/link/discovery/datagrams.hpp"
#include "net/osc/osc_codec.hpp"
#include "net/sacn/sacn_packet.hpp"
#include "net/tcnet/tcnet_packets.hpp"
#include "project/cue_sheet.hpp"
#include "project/project_metadata.hpp"
#include "project/setlist_sheet.hpp"
#include "project/track_logger.hpp"
#include "scripting/scripts_sheet.hpp"
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/zip_package.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "state/settings_form.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Creates the folder with its parents, then replaces a seed of the same name whole; seeds of other
// names stay. An empty span leaves an empty file, which is a valid input too.
void write_seed(const fs::path& folder, const std::string& name, std::span<const std::uint8_t> bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the strings and literals, while Bytes go to the span overload: a string's chars do not
// convert to a span of uint8_t, so the two never compete. The view's size is passed on, so no
// terminating null reaches the file.
void write_seed(const fs::path& folder, const std::string& name, std::string_view text)
{
    write_seed(folder, name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reads the stream buffer directly, so no byte is skipped as white space or translated. A file
// that does not open gives an empty vector.
Bytes read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first: 2026 is 0x07ea and is written as ea 07.
void append_u16le(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Copies the value's bytes as they lie in memory, so the result is little-endian on a
// little-endian host such as x86-64. `value` must point to at least `size` bytes of a plain
// number, not of a type that owns memory.
void append_le(Bytes& out, const void* value, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size);
}

// A selector byte, then the text.
Bytes selected(std::uint8_t selector, std::string_view text)
{
    // The braces matter: they make a vector of one byte with the selector's value. In parentheses
    // a selector of 129 would make 129 zero bytes.
    Bytes out{selector};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// The counterpart of for_each_datagram in fuzz_input.hpp: a 2-byte big-endian length, then the
// bytes, so 300 bytes are preceded by 01 2c. A datagram may be at most 65535 bytes long; past that
// the prefix would hold the size modulo 65536 and the target would split the rest of the input at
// the wrong places. An empty datagram is just 00 00 and still counts as a record.
void append_datagram(Bytes& out, std::span<const std::uint8_t> datagram)
{
    out.push_back(static_cast<std::uint8_t>(datagram.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(datagram.size() & 0xff));
    out.insert(out.end(), datagram.begin(), datagram.end());
}

// Wraps one message as a packet, so that the same call serves for a packet of its own and for an
// element of a bundle.
qm::OscPacket message(std::string address, std::vector<qm::OscArgument> arguments = {})
{
    return qm::OscPacket{qm::OscMessage{std::move(address), std::move(arguments)}};
}

void osc_seeds(const fs::path& folder)
{
    // Each pair is the seed's file name and its packet. The C++ type of an argument picks the OSC
    // type that is encoded, hence the spelled-out std::int32_t{2}, 1.0f and 2.0: "select" and
    // "double" have the same address and the same number and differ only in that type.
    const std::vector<std::pair<std::string, qm::OscPacket>> packets{
        {"select", message("/deck/select", {std::int32_t{2}})},
        {"select_b", message("/deck/select_b", {std::int32_t{3}})},
        {"live", message("/live", {1.0f})},
        {"record_cue", message("/deck/record_cue", {std::int32_t{1}})},
        {"add_to_setlist", message("/deck/add_to_setlist", {std::int32_t{1}, std::string("note")})},
        {"double", message("/deck/select", {2.0})},
        {"no_arguments", message("/live")},
        {"bundle", qm::OscPacket{qm::OscBundle{1,
                                               {message("/deck/select", {std::int32_t{1}}),
                                                message("/deck/record_cue", {std::int32_t{1}})}}}},
        {"nested_bundle",
         qm::OscPacket{
             qm::OscBundle{1,
                           {message("/live", {std::int32_t{1}}),
                            qm::OscPacket{qm::OscBundle{2, {message("/deck/select", {std::int32_t{4}})}}}}}}},
    };
    for (const auto& [name, packet] : packets) {
        // A packet the encoder refuses leaves out its own seed; the others are still written.
        if (auto bytes = qm::osc::encode_osc_packet(packet)) {
            write_seed(folder, name, *bytes);
        }
    }
}

// Each seed starts with the four bytes artnet_fuzz.cpp takes before the datagrams: subnet,
// universe and the channel with its high byte first. Packets must be built for the same place, or
// the target only runs its path for datagrams of no interest.
void artnet_seeds(const fs::path& folder)
{
    // Watching subnet 0, universe 1, channel 10: values that select decks, a repeat and another universe.
    Bytes watched{0, 1, 0, 10};
    for (std::uint8_t value : {std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{200}}) {
        append_datagram(watched, qm::artnet::build_artdmx_packet(1, 10, value));
    }
    append_datagram(watched, qm::artnet::build_artdmx_packet(2, 10, 3));
    write_seed(folder, "artdmx_watched", watched);

    // The channel bytes 01 ff make 511, the last of the 512 slots counted from 0. The packet's
    // address 0x12 holds the subnet 1 in its upper four bits and the universe 2 in its lower four,
    // which matches the first two bytes.
    Bytes last_slot{0x1, 0x2, 0x1, 0xff};
    append_datagram(last_slot, qm::artnet::build_artdmx_packet(0x12, 511, 6));
    write_seed(folder, "artdmx_last_slot", last_slot);

    // A datagram of another Art-Net kind, for the path on which the listener gets a packet that
    // carries no DMX slots.
    Bytes timecode{0, 0, 0, 0};
    append_datagram(timecode, qm::artnet::build_arttimecode_packet(1, 2, 3, 4, 25.0));
    write_seed(folder, "arttimecode", timecode);
}

// The target takes the selector modulo 3, so these seeds use 0, 1 and 2 themselves. The
// serializers' own output gives the fuzzer text that reads at once, and the hand-written texts add
// spellings the serializers need not produce.
void json_seeds(const fs::path& folder)
{
    // Selector 0: settings.json, 1: state.json, 2: midi_mapping.json.
    write_seed(folder, "settings_default", selected(0, qm::serialize_settings(qm::default_settings())));
    write_seed(
        folder, "settings_partial",
        selected(0, R"({"ltc_enabled": true, "fps": "FrameRate25", "ip": "10.0.0.2", "port": 3650, )"
                    R"("audio_settings": {"buffer_size": 256, "sample_rate": 48000, "timecode_gain": 0.5, )"
                    R"("metronome_gain": 0.25, "routing": [0, 1, -1]}, "ndi_enabled": false, "glow": true, )"
                    R"("midi_settings": {"midi_input_devices": ["A", "B"]}, "multicast_mode": null, )"
                    R"("unknown": {"deep": [1, {"x": null}], "s": "\u00e9"}})"));

    // The filled record: used and zero sources side by side, and a project name with quotation
    // marks, which have to be escaped in JSON. The seed before it, made from an untouched
    // AppStateFile, shows the same record with its initial values.
    qm::AppStateFile state;
    state.sources = {0x7f000003, 0x0a000002, 0, 0, 0, 0};
    state.deck_assignments = {1, 2, 3, 4, 1, 2};
    state.mixer_source = 0x7f000003;
    state.mixer_assignment = 1;
    state.project_name = "Friday \"late\" show";
    state.chat_username = "booth";
    write_seed(folder, "state_default", selected(1, qm::serialize_app_state(qm::AppStateFile{})));
    write_seed(folder, "state_routed", selected(1, qm::serialize_app_state(state)));

    // One key of each of three kinds (Note, Cc, Program) and both kinds of message, Numeric and
    // String.
    qm::midi::MidiMap map;
    map.emplace(qm::midi::midi_input::Note{1, 60}, qm::mediator_message::Numeric{0, 1, 2.0});
    map.emplace(qm::midi::midi_input::Cc{2, 7}, qm::mediator_message::String{3, 0, "x"});
    map.emplace(qm::midi::midi_input::Program{0, 5}, qm::mediator_message::Numeric{1, 0, 1.0});
    write_seed(folder, "mapping_written", selected(2, qm::midi::serialize_midi_mapping(map)));
    // The note 1/60 and the controller 2/7 of the map above, typed by hand: the note's fields by
    // position in an array, the controller's by name in an object.
    write_seed(folder, "mapping_short_forms",
               selected(2, R"([[{"Note": [1, 60]}, {"Numeric": [0, 1, 2.0]}], [{"Cc": {"channel": 2, )"
                           R"("controller": 7}}, {"String": [3, 0, "x"]}]])"));
}

// The universe (1) and the watched slot (9), then records of a clock step (100 ms units) and a datagram.
void sacn_seeds(const fs::path& folder)
{
    // The CID is the source number repeated, so packets with the same number come from the same
    // source and a different number makes a second one. The value goes into slot 9, the one the
    // session header watches; slot 0 gets 255, so that a read of the wrong slot shows. Options and
    // universe default to a plain packet on universe 1.
    const auto packet = [](std::uint8_t source, std::uint8_t priority, std::uint8_t sequence,
                           std::uint8_t value, std::uint8_t options = 0, std::uint16_t universe = 1) {
        qm::sacn::Cid cid{};
        cid.fill(source);
        qm::sacn::Slots slots{};
        slots[9] = value;
        slots[0] = 255;
        qm::sacn::SacnPacket out{};
        qm::sacn::build_sacn_packet({cid, "Desk \xc3\xa9 one", priority, sequence, options, universe}, slots,
                                    out);
        return out;
    };
    // Joins the header and the records. The step is the first byte inside each record, so the
    // length prefix covers the step and the packet together. Steps count from the record before:
    // 30 in the "priority" seed is 30 x 100 ms = 3 s in which the source of priority 150 stays
    // silent.
    const auto session = [](std::initializer_list<std::pair<std::uint8_t, qm::sacn::SacnPacket>> records) {
        // Two numbers of two bytes, high byte first: universe 1 and slot 9. They must agree with
        // the lambda above, which fills slot 9 and defaults to universe 1.
        Bytes out{0, 1, 0, 9};
        for (const auto& [step, datagram] : records) {
            Bytes record{step};
            record.insert(record.end(), datagram.begin(), datagram.end());
            append_datagram(out, record);
        }
        return out;
    };
    // One source with rising sequence numbers: the value 2, the same value repeated, a change to
    // 5, then 200.
    write_seed(folder, "select",
               session({{0, packet(1, 100, 1, 2)},
                        {1, packet(1, 100, 2, 2)},
                        {1, packet(1, 100, 3, 5)},
                        {1, packet(1, 100, 4, 200)}}));
    // A higher priority takes over until it falls silent past the time-out.
    write_seed(folder, "priority",
               session({{0, packet(1, 100, 1, 1)},
                        {1, packet(2, 150, 1, 3)},
                        {1, packet(1, 100, 2, 4)},
                        {30, packet(1, 100, 3, 4)}}));
    // Preview, a stale sequence, termination, another universe.
    write_seed(folder, "options",
               session({{0, packet(1, 100, 10, 1)},
                        {1, packet(1, 100, 11, 2, qm::sacn::kOptionPreview)},
                        {1, packet(1, 100, 9, 3)},
                        {1, packet(1, 100, 12, 4, qm::sacn::kOptionStreamTerminated)},
                        {1, packet(3, 100, 1, 6, 0, 2)}}));
}

// Records of an event byte (0 discovery, 1 listener, 2 frame tick, 3 second tick, 4 feed post), a
// sender byte and the event's bytes.
void tcnet_seeds(const fs::path& folder)
{
    constexpr std::uint8_t kDiscovery = 0, kListener = 1, kFrame = 2, kSecond = 3, kPost = 4;
    // Borrows the first 24 bytes, the header, of an opt-in packet built by the program, then sets
    // the type and the node's role. The resize fills the body with zeros up to `size`, so the
    // lambdas below can set single bytes by index. `size` must be at least 24, or the header
    // itself would be cut.
    const auto header = [](std::uint8_t type, std::size_t size) {
        const auto optin = qm::tcnet::build_tcnet_optin_packet({7, 0}, {1, qm::tcnet::kListenerPort}, 0);
        Bytes out(optin.begin(), optin.begin() + 24);
        out[7] = type;
        out[17] = 1; // a slave
        out.resize(size);
        return out;
    };
    // The port is stored low byte first at bytes 26 and 27: 65023 is 0xfdff, written as ff fd.
    const auto slave_optin = [&](std::uint16_t port) {
        Bytes out = header(qm::tcnet::kOptIn, 68);
        out[26] = static_cast<std::uint8_t>(port & 0xff);
        out[27] = static_cast<std::uint8_t>(port >> 8);
        return out;
    };
    // The two bytes after the 24-byte header are the whole body: which data is wanted, and for
    // which layer.
    const auto request = [&](std::uint8_t data_type, std::uint8_t layer) {
        Bytes out = header(qm::tcnet::kRequest, 26);
        out[24] = data_type;
        out[25] = layer;
        return out;
    };
    // The port again goes low byte first, here at bytes 44 and 45: 65024 is 0xfe00, written as 00
    // fe.
    const auto registration = [&](std::uint16_t port) {
        Bytes out = header(qm::tcnet::kRegistration, 46);
        out[40] = 0xbc;
        out[41] = 0x0a;
        out[44] = static_cast<std::uint8_t>(port & 0xff);
        out[45] = static_cast<std::uint8_t>(port >> 8);
        return out;
    };
    // The bytes of a feed post of kind 0: kind, deck, four doubles and two single bytes, 2 + 32 +
    // 2 = 36 bytes. The loop variable is a double so that each value takes exactly 8 bytes.
    const auto status = [](std::uint8_t deck, double position, double bpm) {
        Bytes out{0, deck};
        for (double value : {position, 300.0, bpm, 1.0}) {
            append_le(out, &value, sizeof value);
        }
        out.push_back(2);
        out.push_back(1);
        return out;
    };
    // A feed post of kind 1: two bytes, then five doubles, 42 bytes in all.
    const auto levels = [] {
        Bytes out{1, 0};
        for (double value : {1.0, 0.5, 0.0, 0.25, 0.5}) {
            append_le(out, &value, sizeof value);
        }
        return out;
    };
    // A feed post of kind 2. Only the artist has a length, in one byte, so it may be at most 255
    // bytes long; the title is whatever remains of the record and must therefore come last.
    // "Artist" is preceded by 6.
    const auto track = [](std::uint8_t deck, std::string_view artist, std::string_view title) {
        Bytes out{2, deck, static_cast<std::uint8_t>(artist.size())};
        out.insert(out.end(), artist.begin(), artist.end());
        out.insert(out.end(), title.begin(), title.end());
        return out;
    };
    // Event and sender go in front of the event's bytes inside the length-prefixed record. An
    // event given as {} is still a record, of two bytes.
    const auto session = [](std::initializer_list<std::tuple<std::uint8_t, std::uint8_t, Bytes>> records) {
        Bytes out;
        for (const auto& [event, sender, bytes] : records) {
            Bytes record{event, sender};
            record.insert(record.end(), bytes.begin(), bytes.end());
            append_datagram(out, record);
        }
        return out;
    };
    // Sender 5 announces itself by discovery before it asks for anything; sender 6 is first heard
    // through a registration at the listener. The posts come before the requests, so that there is
    // a state to answer from, and the same status is posted again between two frame ticks. Layer 7
    // and layer 2 are asked for although the posts name only deck 1.
    write_seed(folder, "session",
               session({{kDiscovery, 5, slave_optin(65023)},
                        {kPost, 0, status(1, 12.5, 128.0)},
                        {kPost, 0, track(1, "Artist", "Title \xc3\xa9")},
                        {kPost, 0, Bytes{3, 1}},
                        {kPost, 0, levels()},
                        {kFrame, 0, Bytes{0}},
                        {kPost, 0, status(1, 12.5, 128.0)},
                        {kFrame, 0, Bytes{0}},
                        {kSecond, 0, {}},
                        {kListener, 5, request(qm::tcnet::kMetricsData, 1)},
                        {kListener, 5, request(qm::tcnet::kMetadataData, 1)},
                        {kListener, 5, request(qm::tcnet::kMetricsData, 7)},
                        {kListener, 6, registration(65024)},
                        {kListener, 6, request(qm::tcnet::kMetadataData, 2)},
                        {kSecond, 0, {}}}));
    // Seventy senders, numbered 0 to 69, each announce a port of their own, 60000 to 60069, so the
    // target's table of nodes is met by many at once.
    Bytes crowd;
    for (int sender = 0; sender < 70; ++sender) {
        Bytes record{kDiscovery, static_cast<std::uint8_t>(sender)};
        const Bytes optin = slave_optin(static_cast<std::uint16_t>(60000 + sender));
        record.insert(record.end(), optin.begin(), optin.end());
        append_datagram(crowd, record);
    }
    // Six second ticks with no further opt-in: time passes while the whole crowd stays silent.
    for (int second = 0; second < 6; ++second) {
        append_datagram(crowd, Bytes{kSecond, 0});
    }
    write_seed(folder, "crowd", crowd);
}

// Link datagrams as a peer sends them (the target reads each input as a payload and as a datagram), a
// bare payload, and payloads with an IPv6 audio endpoint, an unknown key and a truncated entry.
void link_payload_seeds(const fs::path& folder)
{
    namespace link = qm::link;
    link::PeerState state;
    state.measurement_endpoint = link::EndpointV4{boost::asio::ip::make_address_v4("192.168.1.20"), 40001};
    state.audio_endpoint = link::EndpointV4{boost::asio::ip::make_address_v4("192.168.1.20"), 9000};
    state.timeline =
        link::Timeline{link::Tempo{128.0}, link::Beats{8'000'000}, link::TimeSpan::from_us(1'234'567)};
    // Node ids are eight bytes. The session below takes the same id, as with a Link peer that is
    // still in the session it started itself.
    state.node_id = link::NodeId{{'A', 'b', 'l', 'e', 't', 'o', 'n', '!'}};
    state.session_id = link::SessionId{state.node_id};
    state.start_stop_state = link::StartStopState{true, link::Beats{4'000'000}, link::TimeSpan::from_us(99)};
    const auto payload = link::peer_state_payload(state);
    // The encoders' results in this function are used directly, so the state must stay small
    // enough for the encoder to accept. A larger payload needs a check before the dereference.
    write_seed(folder, "alive", *link::encode_discovery_message(link::kAlive, 2, 0, state.node_id, payload));
    // A peer that leaves sends its node id and no entries, so this is the seed with an empty
    // payload.
    write_seed(folder, "byebye", *link::encode_discovery_message(link::kByeBye, 0, 0, state.node_id, {}));
    // The entries without a datagram header. The target first decodes its whole input as entries,
    // and this seed passes that step and reaches the re-encoding check.
    const Bytes bare = *link::encode_payload_entries(payload);
    write_seed(folder, "payload", bare);
    const std::vector<link::PayloadEntry> ping{link::HostTime{link::TimeSpan::from_us(5'000'000)}};
    write_seed(folder, "ping", *link::encode_measurement_message(link::kPing, ping));
    // The ghost time is negative, so the sign has to survive the decoding.
    const std::vector<link::PayloadEntry> pong{link::GhostTime{link::TimeSpan::from_us(-7)},
                                               link::PrevGhostTime{link::TimeSpan::from_us(3)},
                                               link::HostTime{link::TimeSpan::from_us(5'000'100)}};
    write_seed(folder, "pong", *link::encode_measurement_message(link::kPong, pong));
    // An entry is a four-character key, a 4-byte big-endian size and the value. The size 18 is an
    // IPv6 address of 16 bytes and a port of 2, and the insert below must add exactly that many
    // bytes, or the next key would be read from the wrong place.
    Bytes odd = {'a', 'e', 'p', '6', 0, 0, 0, 18};
    odd.insert(odd.end(), 18, 0xFE);
    // A key outside the ones used here, with a size of 2 and two bytes. The good entries are
    // appended behind it, so a decoder gets to them only by stepping over this one by its size.
    const std::uint8_t unknown[] = {'z', 'z', 'z', 'z', 0, 0, 0, 2, 1, 2};
    odd.insert(odd.end(), std::begin(unknown), std::end(unknown));
    odd.insert(odd.end(), bare.begin(), bare.end());
    write_seed(folder, "aep6_and_unknown", odd);
    // With three bytes gone, the last entry's size promises more than the input still holds.
    write_seed(folder, "truncated", std::span(bare).first(bare.size() - 3));
}

// A selector byte (mode = byte % 3, Europe/Berlin when its top bit is set), then the mode's bytes.
void track_log_seeds(const fs::path& folder)
{
    // Quotation marks, a tab and a two-byte UTF-8 character: what the writer has to escape and
    // what it has to pass through whole.
    const qm::project::TrackEvent event{"Song \"One\" \xc3\xa9", "Artist", "Album\tA", "track_changed_deck_2",
                                        1765000000123};
    const auto line = qm::project::serialize_track_event(event);
    if (line) {
        write_seed(folder, "line", selected(0, *line));
    }
    // 129 % 3 = 0, the same mode as the seed above, and 129 has its top bit set, so it adds the
    // Berlin time zone. The event here is an array of values instead of an object with names.
    write_seed(folder, "line_array", selected(129, R"(["T","A","Al","track_changed_deck_1",1765000000000])"));
    // A log for the export mode: good records with a blank line and a broken one between them, so
    // reading has to go on after a bad line. The last record lists its keys in another order. If
    // the first event could not be serialized, the log simply starts with the second.
    std::string log = line ? *line + "\n" : std::string();
    log += R"({"title":"B","artist":"","album":"","event":"track_changed_deck_1","timestamp":1765000060000})"
           "\n\n{broken\n";
    log +=
        R"({"timestamp":1765000120000,"event":"track_changed_deck_2","title":"C","artist":"x","album":"y"})"
        "\n";
    // Both selectors pick the export: 1 % 3 = 1 and 130 % 3 = 1, the second with its top bit set.
    for (const std::uint8_t selector : {std::uint8_t{1}, std::uint8_t{130}}) {
        Bytes export_input{selector};
        // The range is two 8-byte numbers right after the selector, so the log starts at byte 17.
        // The good records' timestamps all lie between the two bounds.
        const std::uint64_t start = 1765000000000;
        const std::uint64_t end = 1765000600000;
        append_le(export_input, &start, sizeof start);
        append_le(export_input, &end, sizeof end);
        export_input.insert(export_input.end(), log.begin(), log.end());
        write_seed(folder, selector == 1 ? "export" : "export_berlin", export_input);
    }
    // The end of daylight-saving time in Berlin: 02:30 happens twice.
    Bytes when{128};
    // Six fields of two bytes each behind the selector 128 (128 % 3 = 2, top bit set), 13 bytes in
    // all.
    for (const int field : {2026, 10, 25, 2, 30, 0}) {
        append_u16le(when, static_cast<std::uint16_t>(field));
    }
    write_seed(folder, "datetime_berlin", when);
}

// The form's fields in table order, as fuzz_settings_form reads them.
Bytes encode_form(const qm::SettingsForm& form)
{
    Bytes out;
    const auto word = [&](std::uint32_t value) { append_le(out, &value, sizeof value); };
    const auto slider = [&](float value) { append_le(out, &value, sizeof value); };
    // The output has no names or type marks: the table's order and each field's type are the whole
    // format. Moving a field in the table or changing its type changes what the same bytes mean,
    // so old seeds have to be written anew.
    for (const auto& field : qm::settings_form_fields()) {
        // `field.member` is a variant of member pointers. The visit is instantiated for each type
        // in it, and `if constexpr` keeps only the branch that fits the field's type.
        std::visit(
            [&](auto member) {
                const auto& value = form.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    // One length byte and then the text, cut at 255 bytes, because a longer length
                    // would not fit into the byte. Both the length and the copy use the same
                    // limit.
                    out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), 255)));
                    out.insert(out.end(), value.begin(),
                               value.begin() + std::min<std::size_t>(value.size(), 255));
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    // Four bytes in two's complement: -1 becomes ff ff ff ff.
                    word(static_cast<std::uint32_t>(value));
                } else if constexpr (std::is_same_v<T, float>) {
                    slider(value);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out.push_back(value ? 1 : 0);
                } else if constexpr (std::is_same_v<T, qm::FrameRate>) {
                    out.push_back(static_cast<std::uint8_t>(value));
                } else if constexpr (std::is_same_v<T, qm::Hsv>) {
                    slider(value.h);
                    slider(value.s);
                    slider(value.v);
                } else {
                    // What is left is a list of rows such as the routing: a count byte, then four
                    // bytes a row, so {0, 1, -1, 7} takes 1 + 16 = 17 bytes. A field type without
                    // a branch of its own also lands here, and compiles only if it has a size and
                    // elements that convert to integers.
                    out.push_back(static_cast<std::uint8_t>(value.size()));
                    for (const auto row : value) {
                        word(static_cast<std::uint32_t>(row));
                    }
                }
            },
            field.member);
    }
    return out;
}

void settings_form_seeds(const fs::path& folder)
{
    qm::SettingsChoices choices;
    choices.interface_addresses = {"0.0.0.0", "127.0.0.1", "10.0.0.2"};
    choices.audio_devices = {"default", "hw:1"};
    choices.sample_rates = {"44100", "48000"};
    choices.buffer_sizes = {"256", "512"};
    qm::SettingsForm form = qm::build_settings_form(qm::default_settings(), choices);
    // Encoded before the assignments below change the same form, so this seed holds the untouched
    // default settings.
    write_seed(folder, "fresh", encode_form(form));
    // What a user types: spaces, numbers out of range, other notations.
    form.ip = "10.0.0.2";
    // One more than the largest 16-bit port number.
    form.port = "65536";
    form.osc_receiver_port = " 8000";
    form.ndi_frame_rate = "29.97";
    form.ndi_window_seconds = " 2.5 ";
    form.sacn_universe = "70000";
    form.artnet_control_channel = "1e3";
    form.sample_rate = "48000";
    // 2 to the power of 64, one more than a 64-bit unsigned number can hold, so the parse
    // overflows even in the widest integer type.
    form.buffer_size = "18446744073709551616";
    // Three characters but four bytes; the length byte in encode_form counts bytes and says 4.
    form.encryption_key = "k\xc3\xa9y";
    form.routing = {0, 1, -1, 7};
    form.deck_count = 6;
    write_seed(folder, "typed", encode_form(form));
}

// A frame-rate byte (0: 24, 1: 25, 2: 29.97, 3: 30), then the file's text.
void csv_seeds(const fs::path& folder)
{
    qm::project::Setlist setlist;
    setlist.add_track("Intro", 0.0);
    // The comma and the quotation marks force the export to quote the field and double the marks.
    // The offset 62.52 is 1 min 2 s and 0.52 x 25 = 13 frames.
    setlist.add_track("Song, \"quoted\"", 62.52);
    // A title that runs over two lines inside its quotes. The offset is 1:59:59.96: at 25 frames a
    // second 0.96 x 25 = 24, the highest frame number there is, while at 29.97 it falls between
    // two frames.
    setlist.add_track("Two\nlines", 3600.0 + 59 * 60 + 59.96);
    // The selector must name the rate the text was exported with (1 is 25, 2 is 29.97), since the
    // target reads the frames back at the rate the selector picks.
    write_seed(folder, "setlist_export", selected(1, qm::project::setlist_csv_text(setlist, 25.0)));
    write_seed(folder, "setlist_export_2997", selected(2, qm::project::setlist_csv_text(setlist, 29.97)));
    // Offsets that parse as numbers but are unusual, -1 and nan, and the title A a second time.
    write_seed(folder, "setlist_two_fields",
               selected(0, "Track,Offset\r\nA,12.5\r\nB,-1\r\nC,nan\r\nA,3\r\n"));
    // Titles alone, with a blank line, a quoted field that holds a quotation mark, and a last line
    // without a line break.
    write_seed(folder, "setlist_one_field", selected(3, "Track\nA\n\n\"B\"\"\"\nC"));
    // One track's cues stand on both sides of another's, the flag is spelled true, False and 1,
    // and the last id is 2 to the power of 32, one past the largest 32-bit value.
    write_seed(
        folder, "cuelist",
        selected(1,
                 "Track,Time,Beatgrid,Label,Beat,Id\r\n\"Song, One\",12.5,4,\"Drop \"\"big\"\"\",true,3\r\n"
                 "Song Two,0,0,,False,0\r\n\"Song, One\",1e3,-2.5,Outro,1,4294967296\r\n"));
    // A row with more fields than the header, then a byte that cannot occur in UTF-8.
    write_seed(folder, "bad_record", selected(1, "Track,Time\nA,1,extra\nB,2\n\xff,3\n"));
}

// .nml files as the import reads them.
void nml_seeds(const fs::path& folder)
{
    // Character references in all three forms: named (&amp;), decimal (&#233;) and hexadecimal
    // (&#x62;, so the album reads "Album"). The last two entries share one location under
    // different titles, which gives the import a duplicate file.
    const std::string entries =
        R"(<ENTRY MODIFIED_DATE="2025/1/2" TITLE="First &amp; Last" ARTIST="A&#233;" AUDIO_ID="AbC=">)"
        R"(<LOCATION DIR="/:Music/:Sets/:" FILE="first.mp3" VOLUME="Disk" VOLUMEID="x"/>)"
        R"(<ALBUM TRACK="3" TITLE="Al&#x62;um"/><MODIFICATION_INFO AUTHOR_TYPE="user"/>)"
        R"(<INFO BITRATE="320000" GENRE="House" COMMENT="c" KEY="8A" PLAYTIME="215" PLAYTIME_FLOAT="214.5" )"
        R"(IMPORT_DATE="2025/1/1" RELEASE_DATE="2024/1/1" FLAGS="12" FILESIZE="8400" COVERARTID="a/b" RANKING="255"/>)"
        R"(<TEMPO BPM="124.000031" BPM_QUALITY="100"/><MUSICAL_KEY VALUE="21"/>)"
        R"(<CUE_V2 NAME="AutoGrid" DISPL_ORDER="0" TYPE="4" START="52.1" LEN="0" REPEATS="-1" HOTCUE="0"/>)"
        R"(<CUE_V2 NAME="Drop" DISPL_ORDER="0" TYPE="0" START="61234.5" LEN="0" REPEATS="-1" HOTCUE="1"/>)"
        R"(</ENTRY>)"
        R"(<ENTRY TITLE="Second"><LOCATION DIR="/:Music/:" FILE="second.flac" VOLUME="Disk"/></ENTRY>)"
        R"(<ENTRY TITLE="Second again"><LOCATION DIR="/:Music/:" FILE="second.flac" VOLUME="Disk"/></ENTRY>)";
    // A playlist key is the entry's volume, folder and file joined: "Disk", "/:Music/:Sets/:" and
    // "first.mp3" give the first key. Keep the two strings in step, or the playlist finds no
    // tracks. The third key names a file the collection lacks, and the fourth entry has no key at
    // all.
    const std::string playlists =
        R"(<NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES COUNT="2"><NODE TYPE="FOLDER" NAME="Empty"><SUBNODES/></NODE>)"
        R"(<NODE TYPE="PLAYLIST" NAME="Friday"><PLAYLIST ENTRIES="4" TYPE="LIST" UUID="u1">)"
        R"(<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Disk/:Music/:Sets/:first.mp3"/></ENTRY>)"
        R"(<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Disk/:Music/:second.flac"/></ENTRY>)"
        R"(<ENTRY><PRIMARYKEY TYPE="TRACK" KEY="Disk/:Nowhere.mp3"/></ENTRY><ENTRY/>)"
        R"(</PLAYLIST></NODE></SUBNODES></NODE>)";
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                 "<NML VERSION=\"19\"><HEAD COMPANY=\"c\" PROGRAM=\"p\"/>"
                                 "<MUSICFOLDERS/><COLLECTION ENTRIES=\"3\">" +
                                 entries + "</COLLECTION><SETS ENTRIES=\"0\"/><PLAYLISTS>" + playlists +
                                 "</PLAYLISTS><INDEXING/></NML>\n";
    write_seed(folder, "collection", document);
    // The same document behind a UTF-8 byte order mark.
    write_seed(folder, "bom", "\xef\xbb\xbf" + document);
    // A document type with an entity of its own, no XML declaration, an empty collection and a
    // playlist without a name.
    write_seed(folder, "doctype",
               "<!DOCTYPE NML [<!ENTITY e \"x\">]><NML><COLLECTION/><PLAYLISTS><NODE TYPE=\"PLAYLIST\">"
               "<PLAYLIST/></NODE></PLAYLISTS></NML>");
}

// Workbooks written by the program's own saves (project.ods as the lists and the project name leave
// it), and their content.xml for fuzz_ods_content.
void workbook_seeds(const fs::path& ods_folder, const fs::path& content_folder)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/qm-fuzz-seeds-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const fs::path scratch = pattern;
    const fs::path path = scratch / "project.ods";

    qm::project::CueList cues;
    cues.append_loaded("Song, One", qm::project::Cue{"Drop \"big\"", 12.5, 4.0, 3, true});
    cues.append_loaded("Song, One", qm::project::Cue{"", 1.0e3, -2.5, 4, false});
    cues.append_loaded("Two\nlines", qm::project::Cue{"Outro", 0.25, 0.0, 0, false});
    // Called once after the last append_loaded and before the list is made into a sheet.
    cues.finish_load();
    qm::project::Setlist setlist;
    setlist.add_track("Intro", 0.0);
    setlist.add_track("Song, One", 62.52);
    // A sheet for what the program's own lists hardly hold: each kind of cell, and gaps, with a
    // column skipped in row 1 and all rows skipped from there to row 40.
    qm::sheets::Sheet kinds;
    kinds.name = "kinds";
    kinds.set(0, 0, qm::sheets::Cell::make_text("Track"));
    // Runs of spaces and tabs are not kept as plain characters in an OpenDocument text; they need
    // elements of their own, which this cell makes the writer produce.
    kinds.set(0, 1, qm::sheets::Cell::make_text("  spaced  \ttext  "));
    kinds.set(1, 0, qm::sheets::Cell::make_float(-0.1));
    kinds.set(1, 1, qm::sheets::Cell::make_boolean(true));
    kinds.set(1, 3, qm::sheets::Cell::make_float(1e300));
    kinds.set(40, 2, qm::sheets::Cell::make_text("far & <away>"));

    const std::vector<qm::sheets::Sheet> sheets{qm::project::make_cuelist_sheet(cues),
                                                qm::project::make_setlist_sheet(setlist, 25.0),
                                                qm::project::make_meta_sheet("Friday \"late\" show"), kinds};
    // Each sheet is saved by an update of its own on the same path, so from the second one on the
    // save starts from a workbook that already exists, as the program's saves do.
    for (const auto& sheet : sheets) {
        const auto written =
            qm::sheets::update_workbook_file(path, qm::sheets::WorkbookPolicy::kReplaceUnreadable,
                                             [&](qm::sheets::WorkbookEditor& e) { e.replace_sheet(sheet); });
        if (!written) {
            std::fprintf(stderr, "fuzz-seeds: %s\n", written.error().c_str());
            std::exit(1);
        }
    }
    write_seed(ods_folder, "project.ods", read_bytes(path));
    auto opened = qm::sheets::ZipReader::open(path);
    // `opened` holds either the reader or an error. On an error, or without a content.xml, only
    // the content seed is left out; the workbook seed is already written.
    if (auto* package = std::get_if<qm::sheets::ZipReader>(&opened)) {
        if (const auto index = package->find("content.xml")) {
            if (auto content = package->read(*index, std::uint64_t{1} << 24, true)) {
                write_seed(content_folder, "project.xml", *content);
            }
        }
    }
    // Only after the last read: the workbook and the package opened from it both live in this
    // folder.
    fs::remove_all(scratch);
}

// Workbooks with a "scripts" sheet as the script manager writes it, beside other sheets, and one whose
// sheet was typed by hand (no header, ids as texts, an empty script).
void scripts_sheet_seeds(const fs::path& folder)
{
    char pattern[] = "/tmp/qm-fuzz-seeds-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const fs::path scratch = pattern;
    const fs::path path = scratch / "project.ods";
    qm::project::CueList cues;
    cues.append_loaded("Song", qm::project::Cue{"Drop", 12.5, 4.0, 3, true});
    cues.finish_load();
    // The scripts go into the file the cue list was just saved to, so the order gives a workbook
    // with both sheets; if the first save fails, the second is not tried. The ids are out of order
    // and include 4294967295, the largest 32-bit value.
    if (!qm::project::save_cuelist_sheet(cues, path) ||
        !qm::scripting::write_scripts_sheet(path, {{3, "sendOSC(\"/drop\", 1)\n-- \"quoted\" & <tagged>"},
                                                   {0, "print(0)"},
                                                   {4294967295u, "x = 1"}})) {
        std::fprintf(stderr, "fuzz-seeds: cannot write the scripts workbook\n");
        std::exit(1);
    }
    write_seed(folder, "project.ods", read_bytes(path));
    qm::sheets::Sheet typed;
    // The sheet must bear this name to be taken for the scripts. Its rows hold the id 7 as a text,
    // an id that is negative and not whole with an empty script, and 7 again as a number with
    // another script.
    typed.name = qm::scripting::kScriptsSheet;
    typed.set(0, 0, qm::sheets::Cell::make_text("7"));
    typed.set(0, 1, qm::sheets::Cell::make_text("print(7)"));
    typed.set(1, 0, qm::sheets::Cell::make_float(-3.5));
    typed.set(1, 1, qm::sheets::Cell::make_text(""));
    typed.set(2, 0, qm::sheets::Cell::make_float(7));
    typed.set(2, 1, qm::sheets::Cell::make_text("print(\"again\")"));
    // A file of its own, so the typed sheet does not replace the written one and stands alone in
    // its workbook.
    const fs::path typed_path = scratch / "typed.ods";
    if (!qm::sheets::update_workbook_file(typed_path, qm::sheets::WorkbookPolicy::kReplaceUnreadable,
                                          [&](qm::sheets::WorkbookEditor& e) { e.replace_sheet(typed); })) {
        std::fprintf(stderr, "fuzz-seeds: cannot write the typed scripts workbook\n");
        std::exit(1);
    }
    write_seed(folder, "typed.ods", read_bytes(typed_path));
    fs::remove_all(scratch);
}

// The legacy files: cuelist.csv, setlist.csv and script files, each behind its length.
void legacy_migration_seeds(const fs::path& folder)
{
    // The span points at the characters without copying them, which holds here because each
    // argument is a string literal.
    const auto text = [](std::string_view t) {
        return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    // The order decides the file: legacy_migration_fuzz.cpp writes record 0 as cuelist.csv, 1 as
    // setlist.csv, and record n from 2 on as script n - 2, so the two scripts become script_0.lua
    // and script_1.lua.
    Bytes all;
    append_datagram(all,
                    text("Track,Time,Beatgrid,Label,Beat,Id\nSong,12.5,4,Drop,true,3\nSong,1,0,,false,\n"));
    append_datagram(all, text("Track,Hours,Minutes,Seconds,Frames\nIntro,0,0,0,0\n\"Song, One\",0,1,2,12\n"));
    append_datagram(all, text("print(\"script 0\")"));
    append_datagram(all, text("sendOSC(\"/x\", 1)"));
    write_seed(folder, "all_three", all);
    // The two empty records hold the places of the CSV files, which are then written empty;
    // without them the script would be taken for cuelist.csv.
    Bytes scripts_only;
    append_datagram(scripts_only, text(""));
    append_datagram(scripts_only, text(""));
    append_datagram(scripts_only, text("x = 1"));
    write_seed(folder, "scripts_only", scripts_only);
    // Bytes that are not UTF-8 in the cue list, a row shorter than its header in the setlist, and
    // a script with the first byte of a two-byte character but not the second.
    Bytes bad;
    append_datagram(bad, text("Track\n\xff\xfe\n"));
    append_datagram(bad, text("a,b,c\n1,2\n"));
    append_datagram(bad, text("\xc3("));
    write_seed(folder, "broken", bad);
}

// A learn flag byte, then MIDI messages behind their lengths: the mapped ones, others and cut ones.
void midi_input_seeds(const fs::path& folder)
{
    // The upper half of a status byte is the kind and the lower half the channel, so 0xB1 is a
    // controller on the second channel. The third message is a note-on of velocity 0, which MIDI
    // treats as a note-off. Near the end come messages without all their data bytes, an empty one,
    // and two data bytes with no status byte.
    const std::vector<Bytes> messages = {
        {0x90, 60, 100},
        {0x80, 60, 0},
        {0x90, 60, 0},
        {0xB1, 7, 64},
        {0xC2, 3},
        {0xE0, 0, 64},
        {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
        {0xF8},
        {0x90, 61},
        {0xB1},
        {},
        {0x3C, 0x64},
    };
    // The same messages in both inputs, so only the flag byte tells them apart.
    for (const std::uint8_t learn : {0, 1}) {
        Bytes all{learn};
        for (const Bytes& m : messages) {
            append_datagram(all, m);
        }
        write_seed(folder, learn != 0 ? "learn_then_play" : "play", all);
    }
}

} // namespace

// Wrong usage returns 2, and a workbook that cannot be made ends the run with 1. The calls may
// stand in any order, as each fills folders of its own and the workbook seeds use a fresh scratch
// folder each time.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds <corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    osc_seeds(corpus / "osc");
    artnet_seeds(corpus / "artnet");
    json_seeds(corpus / "json_records");
    sacn_seeds(corpus / "sacn");
    tcnet_seeds(corpus / "tcnet");
    link_payload_seeds(corpus / "link_payload");
    track_log_seeds(corpus / "track_log");
    settings_form_seeds(corpus / "settings_form");
    csv_seeds(corpus / "csv");
    nml_seeds(corpus / "nml");
    // One workbook serves two targets: the whole package for one, its unpacked content.xml for the
    // other.
    workbook_seeds(corpus / "ods", corpus / "ods_content");
    scripts_sheet_seeds(corpus / "scripts_sheet");
    legacy_migration_seeds(corpus / "legacy_migration");
    midi_input_seeds(corpus / "midi_input");
    return 0;
}
