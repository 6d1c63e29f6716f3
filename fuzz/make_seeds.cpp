// Writes the seed inputs of the OSC, Art-Net and JSON record fuzz targets, made with the program's own
// encoders and writers: fuzz-seeds <corpus folder> fills <corpus folder>/<target>/.
#include "midi/midi_mapping_file.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/osc/osc_codec.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void write_seed(const fs::path& folder, const std::string& name, std::span<const std::uint8_t> bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A selector byte, then the text.
Bytes selected(std::uint8_t selector, std::string_view text)
{
    Bytes out{selector};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void append_datagram(Bytes& out, std::span<const std::uint8_t> datagram)
{
    out.push_back(static_cast<std::uint8_t>(datagram.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(datagram.size() & 0xff));
    out.insert(out.end(), datagram.begin(), datagram.end());
}

qm::OscPacket message(std::string address, std::vector<qm::OscArgument> arguments = {})
{
    return qm::OscPacket{qm::OscMessage{std::move(address), std::move(arguments)}};
}

void osc_seeds(const fs::path& folder)
{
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
        if (auto bytes = qm::osc::encode_osc_packet(packet)) {
            write_seed(folder, name, *bytes);
        }
    }
}

void artnet_seeds(const fs::path& folder)
{
    // Watching subnet 0, universe 1, channel 10: values that select decks, a repeat and another universe.
    Bytes watched{0, 1, 0, 10};
    for (std::uint8_t value : {std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{200}}) {
        append_datagram(watched, qm::artnet::build_artdmx_packet(1, 10, value));
    }
    append_datagram(watched, qm::artnet::build_artdmx_packet(2, 10, 3));
    write_seed(folder, "artdmx_watched", watched);

    Bytes last_slot{0x1, 0x2, 0x1, 0xff};
    append_datagram(last_slot, qm::artnet::build_artdmx_packet(0x12, 511, 6));
    write_seed(folder, "artdmx_last_slot", last_slot);

    Bytes timecode{0, 0, 0, 0};
    append_datagram(timecode, qm::artnet::build_arttimecode_packet(1, 2, 3, 4, 25.0));
    write_seed(folder, "arttimecode", timecode);
}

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

    qm::AppStateFile state;
    state.sources = {0x7f000003, 0x0a000002, 0, 0, 0, 0};
    state.deck_assignments = {1, 2, 3, 4, 1, 2};
    state.mixer_source = 0x7f000003;
    state.mixer_assignment = 1;
    state.project_name = "Friday \"late\" show";
    state.chat_username = "booth";
    write_seed(folder, "state_default", selected(1, qm::serialize_app_state(qm::AppStateFile{})));
    write_seed(folder, "state_routed", selected(1, qm::serialize_app_state(state)));

    qm::midi::MidiMap map;
    map.emplace(qm::midi::midi_input::Note{1, 60}, qm::mediator_message::Numeric{0, 1, 2.0});
    map.emplace(qm::midi::midi_input::Cc{2, 7}, qm::mediator_message::String{3, 0, "x"});
    map.emplace(qm::midi::midi_input::Program{0, 5}, qm::mediator_message::Numeric{1, 0, 1.0});
    write_seed(folder, "mapping_written", selected(2, qm::midi::serialize_midi_mapping(map)));
    write_seed(folder, "mapping_short_forms",
               selected(2, R"([[{"Note": [1, 60]}, {"Numeric": [0, 1, 2.0]}], [{"Cc": {"channel": 2, )"
                           R"("controller": 7}}, {"String": [3, 0, "x"]}]])"));
}

} // namespace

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
    return 0;
}
