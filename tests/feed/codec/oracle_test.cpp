// Round trip through python3-msgpack: its packings decode here, and ours decode there to the
// intended values (byte for byte where both pick the same forms).
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_encode.hpp"
#include "feed/codec/codec_helpers.hpp"
#include "feed/codec/viewer_codec.hpp"
#include "support/build_paths.hpp"
#include "support/shell_output.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace qm::feed {
namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kOracle = (qm::test::source_dir() / "tests/feed/codec/msgpack_oracle.py").string();

bool oracle_available()
{
    return std::system((kPython + " -c 'import msgpack' >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command`, returning its standard output and exit status.
std::pair<std::string, int> run(const std::string& command)
{
    return test::shell_output(command);
}

TrackKey text_key()
{
    TrackKey key;
    const std::string text = "0123456789abcdef0123456789abcdef";
    std::copy(text.begin(), text.end(), key.begin());
    return key;
}

TrackKey high_key()
{
    TrackKey key;
    for (int i = 0; i < 32; ++i) {
        key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(200 + i);
    }
    return key;
}

TEST(MsgpackOracle, PythonPackingsDecodeHere)
{
    if (!oracle_available()) {
        GTEST_SKIP() << kPython << " has no msgpack module";
    }
    const auto [out, status] = run(kPython + " " + kOracle + " emit");
    ASSERT_EQ(status, 0) << out;

    const BrvTimePacket time{12.5, 24, 1.0, 0.25, 128, 300.5, 0.5f, -1.0f, 1.5f, 2, 4};
    const BrvMetadataPacket metadata{3, std::string(40, 'T'), std::string(300, 'A'), "\xc3\xa9t\xc3\xa9",
                                     "/m/x.mp3"};
    std::map<std::string, std::function<void(const Buffer&)>> checks = {
        {"time_by_name", [&](const Buffer& b) { EXPECT_EQ(decode_brv_time_packet(b).value(), time); }},
        {"time_by_position", [&](const Buffer& b) { EXPECT_EQ(decode_brv_time_packet(b).value(), time); }},
        {"time_array", [&](const Buffer& b) { EXPECT_EQ(decode_brv_time_packet(b).value(), time); }},
        {"metadata_str8_str16",
         [&](const Buffer& b) { EXPECT_EQ(decode_brv_metadata_packet(b).value(), metadata); }},
        {"metadata_bin_strings",
         [&](const Buffer& b) { EXPECT_EQ(decode_brv_metadata_packet(b).value(), metadata); }},
        {"control_defaults",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_brv_control_packet(b).value(),
                       (BrvControlPacket{0, 0, 0, 0, 0, 0, 0.5, 0, ""}));
         }},
        {"deck_event_bin_values",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_brv_deck_event_packet(b).value(),
                       (BrvDeckEventPacket{"cue", 1, {1.0, 2.0, 3.0}}));
         }},
        {"data_packet",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_brv_data_packet(b).value(),
                       (BrvDataPacket{"waveform", high_key(), 70000, 3, 59, Bytes(1200, 0)}));
         }},
        {"waveform_data",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_waveform_data(b).value(), (WaveformData{text_key(), Bytes(70000, 7), true}));
         }},
        {"beatgrid_payload",
         [&](const Buffer& b) {
             EXPECT_EQ(
                 decode_beatgrid_payload(b).value(),
                 (BeatgridPayload{text_key(), 2, {{128.0f, 0.25f, false, 64}, {120.0f, 30.5f, true, 0}}}));
         }},
        {"cues_payload",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_brv_cues_payload(b).value(),
                       (BrvCuesPayload{text_key(), {{12.5f, "", false}, {64.0f, "Drop", true}}}));
         }},
        {"chat_plaintext",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_chat_plaintext(b).value(), (ChatPlaintext{"booth", "hi", 1'800'000'000}));
         }},
        {"nodes_inner",
         [&](const Buffer& b) {
             EXPECT_EQ(decode_sklane_nodes_inner(b).value().nodes,
                       (std::vector<SklaneNode>{{"n1", "", "", true}, {"n2", "10.0.0.2", "eu", false}}));
         }},
    };
    std::istringstream lines(out);
    std::string name;
    std::string data;
    std::size_t seen = 0;
    while (lines >> name >> data) {
        SCOPED_TRACE(name);
        auto it = checks.find(name);
        ASSERT_NE(it, checks.end());
        it->second(hex(data));
        ++seen;
    }
    EXPECT_EQ(seen, checks.size());
}

TEST(MsgpackOracle, OurEncodingsDecodeInPython)
{
    if (!oracle_available()) {
        GTEST_SKIP() << kPython << " has no msgpack module";
    }
    std::string e_acute;
    for (int i = 0; i < 20; ++i) {
        e_acute += "\xc3\xa9";
    }
    std::vector<std::uint8_t> levels;
    for (std::uint8_t i = 0; i < 20; ++i) {
        levels.push_back(i);
    }
    const std::pair<const char*, Result<Bytes>> encodings[] = {
        {"leader", encode_leader_packet({2, 1.5, "abc"})},
        {"leader_long_project", encode_leader_packet({200, 0.0, std::string(300, 'p')})},
        {"command", encode_command_packet({"abc", 1, 2})},
        {"data_packet", encode_brv_data_packet({"waveform", high_key(), 70000, 3, 59, Bytes(1200, 0)})},
        {"data_packet_big",
         encode_brv_data_packet({std::string(40, 't'), text_key(), 1, 0, 1, Bytes(70000, 1)})},
        {"waveform_data", encode_waveform_data({text_key(), Bytes(300, 7), false})},
        {"chat_plaintext", encode_chat_plaintext({"booth", e_acute, 5'000'000'000})},
        {"cue", encode_sklane_cue({"Drop", 7, true})},
        {"web_deck", encode_web_deck_status({1, "T", 61.0, 0.5, {0, 1, 1, 12}})},
        {"sklane_timecode", encode_sklane_timecode({{1, 2, 3, 4}, 300, 29.97f})},
        {"levels", encode_sklane_levels({70000, 9, levels})},
        {"announce", encode_waveform_announce({{{2, "abc", "r1", 4096, 150.0}}})},
    };
    const auto input =
        std::filesystem::temp_directory_path() / ("qm-msgpack-oracle-" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream file(input);
        for (const auto& [name, bytes] : encodings) {
            ASSERT_TRUE(bytes) << name;
            std::string hex_text = to_hex(*bytes);
            std::erase(hex_text, ' ');
            file << name << ' ' << hex_text << '\n';
        }
    }
    const auto [out, status] = run(kPython + " " + kOracle + " check < " + input.string());
    std::filesystem::remove(input);
    EXPECT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    std::size_t ok = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.ends_with(" ok")) << line;
        ok += line.ends_with(" ok") ? 1 : 0;
    }
    EXPECT_EQ(ok, std::size(encodings));
}

} // namespace
} // namespace qm::feed
