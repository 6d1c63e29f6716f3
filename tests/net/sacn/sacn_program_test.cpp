// The whole program with sACN control input on all interfaces, in netns-run's veth namespaces: olad,
// in the peer's namespace, moves the watched channel and the live deck follows. The feed simulator
// plays each deck at its own tempo, so the live deck shows in the BPM of the beats sent to oscdump.
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/ola_peer.hpp"
#include "support/quillmarsh_process.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using qm::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's default source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
constexpr std::uint16_t kOscDumpPort = 9000;
constexpr double kTempo = 124.0; // deck d plays at kTempo + 0.5 * (d - 1)
constexpr std::uint16_t kUniverse = 7;
constexpr std::uint16_t kChannel = 4; // DMX channel 5

double deck_bpm(int deck)
{
    return kTempo + 0.5 * (deck - 1);
}

// The BPM of an oscdump line "/quillmarsh/beat ff <beat> <bpm>"; none for other lines.
std::optional<double> beat_bpm(const std::string& line)
{
    std::istringstream in(line);
    std::string address, types;
    double beat = 0.0, bpm = 0.0;
    if (!(in >> address >> types >> beat >> bpm) || address != "/quillmarsh/beat") {
        return std::nullopt;
    }
    return bpm;
}

class ProgramSacnControl : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto ns = qm::test::veth_namespace();
        if (!ns) {
            GTEST_SKIP() << "not inside netns-run's veth namespaces (QM_NETNS_VETH=1)";
        }
        if (!qm::test::ola_installed()) {
            GTEST_SKIP() << "olad (package ola) is not installed";
        }
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        std::string error;
        olad = qm::test::OlaPeer::start(*ns, ola_dir.path(), error);
        ASSERT_TRUE(olad) << error;
        ola({"ola_patch", "-d", std::to_string(olad->e131_device()), "-p", "0", "-u",
             std::to_string(kUniverse)});
        stream = qm::test::OlaStreamingClient::start(*olad, kUniverse, error);
        ASSERT_TRUE(stream) << error;

        config = dir.path() / "QuillmarshViewerPro";
        write_config();
        dump = qm::test::Oscdump::start(kOscDumpPort);
        ASSERT_TRUE(dump);
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady",
                                        "--tempo", std::to_string(kTempo), "--transfers", "off"},
                                       dir.path() / "feed-sim.out");
        ASSERT_TRUE(feed_sim) << "cannot start " << qm::test::kFeedSim;
    }

    void TearDown() override
    {
        feed_sim.reset();
        if (program) {
            const auto code = program->stop(10s);
            EXPECT_EQ(code, 0) << "the program did not end cleanly on SIGTERM\n" << program_output();
        }
        dump.reset();
    }

    void write_config()
    {
        auto settings = qm::test::sim_program_settings(qm::default_settings(), kFeedPort, kOscInPort);
        settings["osc_sender_ip"] = "127.0.0.1";
        settings["osc_sender_port"] = kOscDumpPort;
        settings["sacn_control_enabled"] = true;
        settings["sacn_listen_address"] = "";
        settings["sacn_universe"] = kUniverse;
        settings["sacn_channel"] = kChannel;
        settings["fader_control_mode"] = 0; // only the operator picks the live deck
        settings["ltc_enabled"] = false;
        settings["audio_output_enabled"] = false;
        qm::test::write_sim_program_config(config, settings, kGateway);
    }

    std::string program_output() const
    {
        return qm::test::program_output(dir.path(), config / "logs") + "--- olad ---\n" +
               (olad ? olad->output() : "");
    }

    void ola(const std::vector<std::string>& argv)
    {
        const auto failure = olad->run(argv);
        ASSERT_FALSE(failure) << *failure << "\n--- olad ---\n" << olad->output();
    }

    // Sets the watched DMX channel (and the ones before it to 0) through olad, which sends only these.
    void set_channel(int value)
    {
        std::string values;
        for (int i = 0; i < kChannel; ++i) {
            values += "0,";
        }
        ASSERT_TRUE(stream->send(values + std::to_string(value)));
    }

    // Reads oscdump until a beat of `deck`'s tempo arrives (at most `limit`). Beats still in flight
    // from the previous live deck are passed over.
    bool await_beat_of(int deck, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto line = dump->next(200ms)) {
                last_line = *line;
                if (auto bpm = beat_bpm(*line); bpm && std::abs(*bpm - deck_bpm(deck)) < 0.01) {
                    return true;
                }
            }
        }
        return false;
    }

    // The BPMs of the beats oscdump prints within `span`.
    std::vector<double> beats_within(std::chrono::milliseconds span)
    {
        std::vector<double> bpms;
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto line = dump->next(100ms)) {
                if (auto bpm = beat_bpm(*line)) {
                    bpms.push_back(*bpm);
                }
            }
        }
        return bpms;
    }

    qm::test::TempDir dir{"qm-program"};
    qm::test::TempDir ola_dir{"qm-ola"};
    std::filesystem::path config;
    std::optional<qm::test::OlaPeer> olad;
    std::optional<qm::test::OlaStreamingClient> stream;
    std::optional<qm::test::Oscdump> dump;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
    std::string last_line;
};

} // namespace

// The mediator's handlers are registered with the windows, after the listener has joined; a
// selection that comes earlier finds no handler, so olad waits until start-up has ended.
TEST_F(ProgramSacnControl, OladMovesTheChannelAndTheLiveDeckFollows)
{
    ASSERT_TRUE(
        qm::test::wait_for_log(config / "logs", "sACN listening for universe 7 on all interfaces", 20s))
        << program_output();
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 20s))
        << program_output();
    // On air, with no live deck yet.
    ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/live", "i", "1"}));

    set_channel(2);
    EXPECT_TRUE(await_beat_of(2)) << "the live deck did not follow to deck 2; last: " << last_line << "\n"
                                  << program_output();
    set_channel(3);
    EXPECT_TRUE(await_beat_of(3)) << "the live deck did not follow to deck 3; last: " << last_line << "\n"
                                  << program_output();
    // Above 6: no deck; the live deck stays.
    set_channel(200);
    for (double bpm : beats_within(2s)) {
        EXPECT_DOUBLE_EQ(bpm, deck_bpm(3));
    }
    set_channel(1);
    EXPECT_TRUE(await_beat_of(1)) << "the live deck did not follow to deck 1; last: " << last_line << "\n"
                                  << program_output();
}
