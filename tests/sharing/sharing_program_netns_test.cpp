// The whole program with sharing on, fed by the feed simulator, in the test's own network namespace: the
// room host resolves through the namespace's hosts file (netns-run's QM_NETNS_HOSTS) to a scripted test
// node on 127.0.0.5:443, which gets the hello with the role and the stored sender id, the mode, the onair
// with the simulator's faders, then the live timecode, the decks' frames (Deck Grid) and the live track.
#include "feed_e2e/feed_sim_support.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"
#include "sharing/sharing_messages.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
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

    std::vector<std::string> datagrams;
    const auto seen = [&](const std::string& type) {
        return std::any_of(datagrams.begin(), datagrams.end(),
                           [&](const std::string& d) { return is_live(d, type); });
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(seen("timecode") && seen("deck") && seen("track")) &&
           std::chrono::steady_clock::now() < deadline) {
        for (const auto& event : node->events_within(200ms)) {
            if (event.value("event", "") == "datagram") {
                const std::string hex = event.at("hex");
                if (hex.rfind("00", 0) != 0) { // not a clock probe
                    datagrams.push_back(hex);
                }
            }
        }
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

} // namespace
