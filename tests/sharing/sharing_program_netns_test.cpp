// The whole program with sharing on, fed by the feed simulator, in the test's own network namespace: the
// room host resolves through the namespace's hosts file (netns-run's QM_NETNS_HOSTS) to a scripted test
// node on 127.0.0.5:443, which gets the hello with the role and the stored sender id, the mode, the onair
// with the simulator's faders, then the live timecode, the decks' frames (Deck Grid) and the live track;
// with the simulator's transfers on, each deck's cached waveform is uploaded to the node whole and, once
// the node has stored it, announced in the waveforms datagram.
#include "feed_e2e/feed_sim_support.hpp"
#include "msgpack/writer.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"
#include "sharing/sharing_messages.hpp"
#include "sharing/waveform_scan.hpp"
#include "sharing/waveform_upload.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"
#include "util/text.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qm::test::ChildProcess;
using qm::test::NodeProcess;
using qm::test::TestPki;

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's default source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
// The code the hosts file of this test's namespace names (CMakeLists.txt).
constexpr const char* kRoomCode = "12345678";
constexpr const char* kSenderId = "0123456789abcdef0123456789ABCDEF";

std::string ascii_hex(const std::string& text)
{
    return qm::test::to_hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The live datagram (kind 01) whose type is `type`: msgpack's short string of its name.
bool is_live(const std::string& hex, const std::string& type)
{
    const std::string tag =
        qm::test::to_hex({static_cast<std::uint8_t>(0xa0 | type.size())}) + ascii_hex(type);
    return hex.rfind("01", 0) == 0 && hex.find(tag) != std::string::npos;
}

TEST(SharingProgram, TheNodeGetsHelloModeOnAirTimecodeDecksAndTrackFromTheRunningProgram)
{
    qm::test::TempDir dir("qm-sharing-program");
    if (!qm::test::python_has_msgpack(dir.path())) {
        GTEST_SKIP() << "the feed simulator needs python3-msgpack";
    }
    if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
        GTEST_SKIP() << "liblo-tools cannot run here";
    }
    const std::string room_host = std::string(kRoomCode) + "." + std::string(qm::sharing::kSharingDomain);
    auto pki = TestPki::make(std::string(qm::sharing::kSharingDomain));
    ASSERT_TRUE(pki) << "make-test-pki failed";
    auto node = NodeProcess::start({{"listen", "127.0.0.5:443"}, {"clock_reply", {{"offset_us", 0}}}}, *pki);
    ASSERT_TRUE(node) << "the test node did not start";

    const auto config = dir.path() / "QuillmarshViewerPro";
    auto settings = qm::test::sim_program_settings(qm::default_settings(), kFeedPort, kOscInPort);
    settings["sklane_enabled"] = true;
    settings["sklane_mode"] = 1; // Deck Grid
    settings["sklane_role"] = 1; // Backup
    settings["ltc_enabled"] = false;
    settings["audio_output_enabled"] = false;
    qm::test::write_sim_program_config(config, settings, kGateway);
    qm::test::write_text(config / "sklane_code.txt", kRoomCode);
    qm::test::write_text(config / "sklane_sender_id", kSenderId);

    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(),
                                              {"SSL_CERT_FILE=" + pki->file("ca.pem")});
    ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    auto feed_sim = qm::test::start_steady_feed_sim("127.0.0.1", kFeedPort, 4, 60,
                                                    dir.path() / "feed-sim.out", {"--transfers", "off"});
    ASSERT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
    const auto output = [&] { return qm::test::program_output(dir.path(), config / "logs"); };

    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 30s)) << output();
    // The live timecode and track follow the live deck: the console puts deck 1 on air.
    ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/deck/select", "i", "1"}));
    ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/live", "i", "1"}));

    const auto handshake = node->next_event("handshake", 20s);
    ASSERT_TRUE(handshake) << output();
    EXPECT_EQ(handshake->at("sni"), room_host);

    // Every datagram the node reported, in order; the first may come before its handshake line.
    std::vector<std::string> datagrams;
    const auto collect = [&] {
        datagrams.clear();
        for (const auto& event : node->seen) {
            if (event.value("event", "") == "datagram") {
                const std::string hex = event.at("hex");
                if (hex.rfind("00", 0) != 0) { // not a clock probe
                    datagrams.push_back(hex);
                }
            }
        }
    };
    const auto seen = [&](const std::string& type) {
        return std::any_of(datagrams.begin(), datagrams.end(),
                           [&](const std::string& d) { return is_live(d, type); });
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    collect();
    while (!(seen("timecode") && seen("deck") && seen("track")) &&
           std::chrono::steady_clock::now() < deadline) {
        (void)node->events_within(200ms);
        collect();
    }
    const auto code = program->stop(10s);
    EXPECT_EQ(code, 0) << "the program did not end cleanly on SIGTERM\n" << output();
    feed_sim.reset();

    ASSERT_GE(datagrams.size(), 3U) << output();
    // The greeting: hello (kind 03 02, role 1, the stored id in lower case), the mode, then onair.
    EXPECT_EQ(datagrams[0].size(), 2U * qm::sharing::kHelloSize);
    EXPECT_EQ(datagrams[0].substr(0, 6), "030201") << datagrams[0];
    EXPECT_EQ(datagrams[0].substr(22), "0123456789abcdef0123456789abcdef") << datagrams[0];
    EXPECT_EQ(datagrams[1], qm::test::to_hex(qm::sharing::encode_mode_envelope(1).value()));
    // Every onair carries the mixer's levels: the simulator holds decks 1 to 4 fully up.
    const auto onair = std::find_if(datagrams.begin(), datagrams.end(),
                                    [](const std::string& d) { return d.rfind("0202", 0) == 0; });
    ASSERT_NE(onair, datagrams.end()) << ::testing::PrintToString(datagrams);
    EXPECT_NE(onair->find("ccffccffccffccff"), std::string::npos) << *onair;
    EXPECT_TRUE(seen("timecode")) << "no live timecode\n" << output();
    EXPECT_TRUE(seen("deck")) << "no deck frame\n" << output();
    EXPECT_TRUE(seen("track")) << "no live track\n" << output();
    // The timecode datagram carries the service clock's stamp beside the feed's time.
    const auto timecode = std::find_if(datagrams.begin(), datagrams.end(),
                                       [](const std::string& d) { return is_live(d, "timecode"); });
    if (timecode != datagrams.end()) {
        EXPECT_NE(timecode->find(ascii_hex("ts23")), std::string::npos) << *timecode;
        EXPECT_NE(timecode->find(ascii_hex("frame")), std::string::npos) << *timecode;
    }
    // The stored id was read, not rewritten.
    EXPECT_EQ(qm::test::read_text(config / "sklane_sender_id"), kSenderId);
    EXPECT_EQ(qm::test::read_text(config / "sklane_code.txt"), kRoomCode);
}

// The room node's list: itself, and a node in another zone for the alternate path.
std::string two_nodes_message_hex()
{
    namespace mp = qm::msgpack;
    std::vector<std::uint8_t> body;
    mp::write_map_header(body, 1);
    mp::write_str(body, "nodes");
    mp::write_array_header(body, 2);
    for (const auto& [id, ipv4, az, self] :
         {std::tuple{"n5", "127.0.0.5", "A", true}, std::tuple{"n6", "127.0.0.6", "B", false}}) {
        mp::write_map_header(body, 4);
        mp::write_str(body, "id");
        mp::write_str(body, id);
        mp::write_str(body, "ipv4");
        mp::write_str(body, ipv4);
        mp::write_str(body, "az");
        mp::write_str(body, az);
        mp::write_str(body, "self");
        mp::write_bool(body, self);
    }
    std::vector<std::uint8_t> message{0x01};
    mp::write_map_header(message, 2);
    mp::write_str(message, "Type");
    mp::write_str(message, "nodes");
    mp::write_str(message, "Data");
    mp::write_bin(message, body);
    return qm::test::to_hex(message);
}

TEST(SharingProgram, EachDecksCachedWaveformIsUploadedWholeToEachNodeThenAnnounced)
{
    qm::test::TempDir dir("qm-sharing-waveforms");
    if (!qm::test::python_has_msgpack(dir.path())) {
        GTEST_SKIP() << "the feed simulator needs python3-msgpack";
    }
    auto pki = TestPki::make(std::string(qm::sharing::kSharingDomain));
    ASSERT_TRUE(pki) << "make-test-pki failed";
    // Both nodes store every upload: status 0 once the body is in. The room node names the second.
    auto node = NodeProcess::start({{"listen", "127.0.0.5:443"},
                                    {"clock_reply", {{"offset_us", 0}}},
                                    {"datagrams", {two_nodes_message_hex()}},
                                    {"stream_reply", {{"hex", "00"}}}},
                                   *pki);
    ASSERT_TRUE(node) << "the test node did not start";
    auto second = NodeProcess::start(
        {{"listen", "127.0.0.6:443"}, {"clock_reply", {{"offset_us", 0}}}, {"stream_reply", {{"hex", "00"}}}},
        *pki);
    ASSERT_TRUE(second) << "the second test node did not start";

    const auto config = dir.path() / "QuillmarshViewerPro";
    auto settings = qm::test::sim_program_settings(qm::default_settings(), kFeedPort, kOscInPort);
    settings["sklane_enabled"] = true;
    settings["sklane_mode"] = 1;
    settings["ltc_enabled"] = false;
    settings["audio_output_enabled"] = false;
    qm::test::write_sim_program_config(config, settings, kGateway);
    qm::test::write_text(config / "sklane_code.txt", kRoomCode);

    auto program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path(),
                                              {"SSL_CERT_FILE=" + pki->file("ca.pem")});
    ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
    // Its default transfers (paced) answer the program's waveform requests.
    auto feed_sim =
        qm::test::start_steady_feed_sim("127.0.0.1", kFeedPort, 2, 60, dir.path() / "feed-sim.out", {});
    ASSERT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
    const auto output = [&] { return qm::test::program_output(dir.path(), config / "logs"); };
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 30s)) << output();

    // Uploads (stream events) and waveforms datagrams, read as they come so the node never waits on its
    // output.
    std::vector<std::string> uploads;
    std::vector<std::string> second_uploads;
    std::vector<std::string> announces;
    const auto cache = config / "cache";
    const auto cached = [&] {
        std::map<std::string, std::vector<std::uint8_t>> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cache, ec)) {
            if (entry.path().extension() == ".rwf") {
                if (auto bytes = qm::test::read_bytes(entry.path())) {
                    files[entry.path().stem().string()] = std::move(*bytes);
                }
            }
        }
        return files;
    };
    const auto announced = [&](const std::string& md5) {
        return std::any_of(announces.begin(), announces.end(),
                           [&](const std::string& d) { return d.find(ascii_hex(md5)) != std::string::npos; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    std::map<std::string, std::vector<std::uint8_t>> files;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& event : node->events_within(200ms)) {
            const std::string kind = event.value("event", "");
            if (kind == "stream") {
                uploads.push_back(event.at("hex"));
            } else if (kind == "datagram") {
                const std::string hex = event.at("hex");
                if (hex.rfind("0203", 0) == 0) {
                    announces.push_back(hex);
                }
            }
        }
        for (const auto& event : second->events_within(50ms)) {
            if (event.value("event", "") == "stream") {
                second_uploads.push_back(event.at("hex"));
            }
        }
        files = cached();
        if (files.size() >= 2 && second_uploads.size() >= files.size() &&
            std::all_of(files.begin(), files.end(), [&](const auto& f) { return announced(f.first); })) {
            break;
        }
    }
    const auto code = program->stop(10s);
    EXPECT_EQ(code, 0) << output();
    feed_sim.reset();

    ASSERT_GE(files.size(), 2U) << "the decks' waveforms never reached the cache\n" << output();
    for (const auto& [md5, bytes] : files) {
        SCOPED_TRACE(md5);
        qm::sharing::ScannedWaveform expected;
        expected.md5_digest = *qm::sharing::md5_digest_of(md5);
        expected.sha256 = qm::sharing::sha256_of(bytes);
        const auto header =
            *qm::sharing::encode_upload_header(expected.md5_digest, expected.sha256, bytes.size());
        std::vector<std::uint8_t> whole(header.begin(), header.end());
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        // "RWF1", version 1, the title's MD5, the file's SHA-256, its length, then its bytes.
        EXPECT_EQ(std::count(uploads.begin(), uploads.end(), qm::test::to_hex(whole)), 1)
            << uploads.size() << " uploads";
        EXPECT_EQ(std::count(second_uploads.begin(), second_uploads.end(), qm::test::to_hex(whole)), 1)
            << "the second node gets its own upload; " << second_uploads.size() << " uploads";
        // Announced with its key, its revision and the entry's fields.
        const std::string rev = qm::hex_text(std::span(expected.sha256).first(8));
        const auto with_rev = std::find_if(announces.begin(), announces.end(), [&](const std::string& d) {
            return d.find(ascii_hex(md5)) != std::string::npos && d.find(ascii_hex(rev)) != std::string::npos;
        });
        ASSERT_NE(with_rev, announces.end()) << output();
        for (const char* key : {"deck", "md5", "rev", "size", "px_per_s"}) {
            EXPECT_NE(with_rev->find(ascii_hex(key)), std::string::npos) << key;
        }
    }
    EXPECT_EQ(announces.front().find(ascii_hex("md5")), std::string::npos)
        << "the first announce, before any upload, is empty";
}

} // namespace
