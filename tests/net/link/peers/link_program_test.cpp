// The whole program as a Link node beside LinkHut in a private network namespace: fed by the feed
// simulator at 126 bpm, the live deck chosen with oscsend, LinkHut follows its tempo; SIGTERM says goodbye,
// so LinkHut is alone at once rather than after its time-out.
#include "feed_e2e/feed_sim_support.hpp"
#include "net/link/peers/peer_probes.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>

using nlohmann::json;
using qm::test::ChildProcess;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace qm::link::test {
namespace {

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's source address
// Both ports are used twice and must agree: this one in the written configuration and on the
// simulator's command line, the next in the settings and as the target of oscsend.
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;

class LinkProgram : public ::testing::Test
{
  protected:
    // The tool checks come first, so a skip starts no long-running process. A skip or a failed
    // assertion here leaves the test body unrun, but TearDown still runs.
    void SetUp() override
    {
        if (!LinkHut::installed()) {
            GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
        }
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        if (!qm::test::python_has_msgpack(dir.path())) {
            GTEST_SKIP() << "python3-msgpack is missing";
        }
        config = dir.path() / "QuillmarshViewerPro";
        // The tracks are described at 126 bpm, the same tempo the simulator is given below; the
        // test expects LinkHut to show that number.
        qm::test::describe_sim_tracks(dir.path() / "tracks", 2, tracks, 1, 126.0);
        qm::test::write_sim_feed_config(config, "127.0.0.1", kFeedPort, {kGateway, kGateway});
        // The settings file just written is read back and extended, so the feed keys already in it
        // survive.
        auto settings = json::parse(qm::test::read_text(config / "settings.json"));
        settings["osc_enabled"] = true;
        settings["osc_receiver_ip"] = "127.0.0.1";
        settings["osc_receiver_port"] = kOscInPort;
        settings["ableton_link_enabled"] = true;
        settings["ltc_enabled"] = false;
        settings["audio_output_enabled"] = false;
        qm::test::write_text(config / "settings.json", settings.dump(2));

        // The process id in the name keeps runs side by side from clashing.
        hut = LinkHut::start("qm-linkhut-program-" + std::to_string(::getpid()), 120s);
        ASSERT_TRUE(hut);
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "2", "--mode", "steady",
                                        "--tempo", "126", "--transfers", "off"},
                                       dir.path() / "feed-sim.out");
        ASSERT_TRUE(feed_sim);
    }

    // After a skip or a failed start some of these are still empty, hence the check on the
    // program. The test body also empties it once the program has exited by itself.
    void TearDown() override
    {
        feed_sim.reset();
        if (program) {
            program->stop(10s);
        }
        hut.reset();
    }

    // LinkHut's lines until one satisfies `done` (at most `limit`); that line's stamp.
    template <typename Pred> std::optional<HutStatus> hut_until(Pred done, std::chrono::milliseconds limit)
    {
        // The deadline is checked between reads, so a wait can overrun by about one 20 ms read.
        // Lines left in the batch after a match are dropped, and the next call starts with a fresh
        // read.
        const auto deadline = Steady::now() + limit;
        while (Steady::now() < deadline) {
            for (const auto& line : hut->take(20ms)) {
                // Stored before the predicate is tried, so after a time-out the failure message
                // can show what LinkHut last reported.
                last = line;
                if (done(line)) {
                    return line;
                }
            }
        }
        return std::nullopt;
    }

    // Declared first and so destroyed last: the directory outlives the handles of the processes
    // that work in it.
    qm::test::TempDir dir{"qm-link-program"};
    std::filesystem::path config;
    std::vector<qm::test::SimTrack> tracks;
    std::optional<LinkHut> hut;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
    HutStatus last;
};

TEST_F(LinkProgram, LinkHutFollowsTheLiveDeckAndIsLeftAtOnceOnSigterm)
{
    ASSERT_EQ(tracks[0].bpm, 126.0);
    // The deck is selected by a single message that is not repeated, so the program must be up
    // before it is sent.
    ASSERT_TRUE(
        qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", std::chrono::seconds(20)))
        << qm::test::program_output(dir.path(), config / "logs");
    ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/deck/select", "i", "1"}));
    // Both conditions must hold on one line: a peer alone could be present before the deck's tempo
    // has reached it.
    const auto followed = hut_until([](const HutStatus& s) { return s.peers == 1 && s.tempo == 126.0; }, 20s);
    ASSERT_TRUE(followed) << "LinkHut's last status: " << last.peers << " peers at " << last.tempo << " bpm\n"
                          << qm::test::log_text(config / "logs");

    program->signal(SIGTERM);
    // The clock is read after the signal is sent, and LinkHut's own line stamp ends the
    // measurement, so the polling interval does not add to it.
    const auto signalled = Steady::now();
    const auto alone = hut_until([](const HutStatus& s) { return s.peers == 0; }, 5s);
    ASSERT_TRUE(alone) << "LinkHut still counts the program 5 s after SIGTERM";
    // The 5 s wait above separates a program that never leaves from one that leaves late; this
    // bound holds it to a prompt goodbye.
    EXPECT_LE(alone->at - signalled, 500ms);
    std::cout << "figure peers 0 after SIGTERM: "
              << std::chrono::duration<double, std::milli>(alone->at - signalled).count() << " ms\n";
    // Status 0 shows that the program handled SIGTERM and finished its shutdown, instead of being
    // ended by the signal.
    EXPECT_EQ(program->wait_exit(10s), 0) << qm::test::log_text(config / "logs");
    // Emptied so that TearDown does not try to stop a process that has already exited.
    program.reset();
}

} // namespace
} // namespace qm::link::test
