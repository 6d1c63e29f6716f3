// The whole program as a TCNet master in a private network namespace: fed by the feed simulator, followed by
// the Python slave; the live deck chosen with oscsend moves layer 7.
#include "feed_e2e/feed_sim_support.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/quillmarsh_process.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;
using qm::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
const std::string kPeer = (qm::test::source_dir() / "tests/net/tcnet/tcnet_peer.py").string();

class TcnetProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        if (!qm::test::python_has_msgpack(dir.path())) {
            GTEST_SKIP() << "python3-msgpack is missing";
        }
        config = dir.path() / "QuillmarshViewerPro";
        qm::test::describe_sim_tracks(dir.path() / "tracks", 4, tracks);
        qm::test::write_sim_feed_config(config, "127.0.0.1", kFeedPort,
                                        {kGateway, kGateway, kGateway, kGateway});
        auto settings = json::parse(qm::test::read_text(config / "settings.json"));
        settings["osc_enabled"] = true;
        settings["osc_receiver_ip"] = "127.0.0.1";
        settings["osc_receiver_port"] = kOscInPort;
        settings["tcnet_enabled"] = true;
        settings["tcnet_bind_address"] = "127.0.0.1";
        settings["ltc_enabled"] = false;
        settings["audio_output_enabled"] = false;
        qm::test::write_text(config / "settings.json", settings.dump(2));

        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady",
                                        "--transfers", "off"},
                                       dir.path() / "feed-sim.out");
        ASSERT_TRUE(feed_sim);
        peer = ChildProcess::start(
            {"/usr/bin/python3", "-B", kPeer, "--address", "127.0.0.5", "--seconds", "40"});
        ASSERT_TRUE(peer);
    }

    void TearDown() override
    {
        peer.reset();
        feed_sim.reset();
        if (program) {
            EXPECT_EQ(program->stop(10s), 0) << qm::test::log_text(config / "logs");
        }
    }

    // Reads the peer's packets until `done` says so (at most `limit`); true when it did.
    bool read_until(const std::function<bool(const json&)>& done, std::chrono::milliseconds limit = 25s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = peer->read_line(200ms);
            if (!line) {
                continue;
            }
            const json p = json::parse(*line);
            if (p.contains("type") && done(p)) {
                return true;
            }
        }
        return false;
    }

    qm::test::TempDir dir{"qm-tcnet-program"};
    std::filesystem::path config;
    std::vector<qm::test::SimTrack> tracks;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
    std::optional<ChildProcess> peer;
};

} // namespace

TEST_F(TcnetProgram, SlaveFollowsTheFeedAndTheLiveDeck)
{
    // Titles of layers 1 to 4 from the feed's metadata (a layer's packets before its track loaded
    // carry no title).
    std::map<int, std::string> titles;
    ASSERT_TRUE(read_until([&](const json& p) {
        if (p["type"] == 200 && p["data_type"] == 4 && p["layer"] >= 1 && p["layer"] <= 4 &&
            !p["title"].get<std::string>().empty()) {
            titles[p["layer"].get<int>()] = p["title"];
        }
        return titles.size() == 4;
    })) << qm::test::log_text(config / "logs");
    for (int layer = 1; layer <= 4; ++layer) {
        EXPECT_EQ(titles[layer], tracks[layer - 1].title) << layer;
    }

    // Positions move and lengths are the tracks' lengths.
    json first;
    json later;
    ASSERT_TRUE(read_until([&](const json& p) {
        if (p["type"] != 254) {
            return false;
        }
        if (first.is_null()) {
            first = p;
            return false;
        }
        later = p;
        return p["times"][0].get<std::int64_t>() > first["times"][0].get<std::int64_t>() + 500;
    }));
    for (int layer = 0; layer < 4; ++layer) {
        EXPECT_GT(later["times"][layer].get<std::int64_t>(), first["times"][layer].get<std::int64_t>())
            << layer;
        EXPECT_NEAR(later["totals"][layer].get<double>(), tracks[layer].length * 1000.0, 1.0) << layer;
        EXPECT_EQ(later["states"][layer], 3) << layer;
    }

    // The live deck chosen over OSC: layer 7 follows deck 2, then deck 3. The mediator's handlers are
    // registered once start-up has ended; a control message before that finds none and is dropped.
    ASSERT_TRUE(
        qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", std::chrono::seconds(20)))
        << qm::test::log_text(config / "logs");
    for (const int deck : {2, 3}) {
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, {"/deck/select", "i", std::to_string(deck)}));
        EXPECT_TRUE(read_until([&](const json& p) {
            return p["type"] == 254 && p["times"][6] == p["times"][deck - 1] &&
                   p["totals"][6] == p["totals"][deck - 1] &&
                   p["totals"][6] != p["totals"][deck == 2 ? 2 : 1];
        })) << "layer 7 does not follow deck "
            << deck;
        EXPECT_TRUE(read_until([&](const json& p) {
            return p["type"] == 200 && p["data_type"] == 4 && p["layer"] == 7 &&
                   p["title"] == tracks[deck - 1].title;
        })) << "layer 7 metadata of deck "
            << deck;
    }
}
