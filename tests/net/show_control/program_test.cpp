// The whole program in a private network namespace, fed by the feed simulator: OSC output to
// oscdump, OSC control input from oscsend, Art-Net timecode on air, a waveform served from the
// cache, cue scripts run as the live deck passes its cues, and the feed-datagram-to-OSC latency.
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_records.hpp"
#include "feed_e2e/feed_sim_support.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "project/cue_sheet.hpp"
#include "scripting/scripts_sheet.hpp"
#include "state/settings.hpp"
#include "support/build_paths.hpp"
#include "support/files.hpp"
#include "support/liblo_tools.hpp"
#include "support/lo_capture.hpp"
#include "support/quillmarsh_process.hpp"
#include "util/text.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace asio = boost::asio;
using asio::ip::udp;
using qm::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;
constexpr std::uint32_t kGateway = 0x7f000003; // feed-sim's default source address
constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kOscInPort = 8000;
constexpr std::uint16_t kOscDumpPort = 9000;

// The first quoted value of an oscdump line.
std::string first_string_value(const std::string& line)
{
    const auto open = line.find('"');
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

class WholeProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::run_to_end({"oscsend", "-h"}, 3000ms)) {
            GTEST_SKIP() << "liblo-tools cannot run here";
        }
        config = dir.path() / "QuillmarshViewerPro";
        write_config();
        write_project();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        dump = qm::test::Oscdump::start(kOscDumpPort);
        ASSERT_TRUE(dump);
        program = qm::test::start_quillmarsh(qm::test::quillmarsh_program(), dir.path());
        ASSERT_TRUE(program) << "cannot start " << qm::test::quillmarsh_program();
        // The simulator's transfers are off: its answer to the program's own waveform requests
        // would overwrite the cache file a test plants for the same title.
        feed_sim = ChildProcess::start({qm::test::kFeedSim, "--host", "127.0.0.1", "--port",
                                        std::to_string(kFeedPort), "--decks", "4", "--mode", "steady",
                                        "--transfers", "off"},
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

    // What a test puts into project.ods before the program starts: nothing here.
    virtual void write_project() {}

    void write_config()
    {
        auto settings = qm::test::sim_program_settings(qm::default_settings(), kFeedPort, kOscInPort);
        settings["osc_sender_ip"] = "127.0.0.1";
        settings["osc_sender_port"] = kOscDumpPort;
        settings["artnet_enabled"] = true;
        settings["artnet_bind_address"] = "127.0.0.1";
        settings["ltc_enabled"] = false;
        settings["audio_output_enabled"] = false;
        qm::test::write_sim_program_config(config, settings, kGateway);
    }

    std::string program_output() const { return qm::test::program_output(dir.path(), config / "logs"); }

    // Reads oscdump until every address in `wanted` was seen (at most `limit`); gives the last
    // line of each address seen.
    std::map<std::string, std::string> await_osc(const std::set<std::string>& wanted,
                                                 std::chrono::milliseconds limit = 20s)
    {
        std::map<std::string, std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto missing = [&] {
            return std::any_of(wanted.begin(), wanted.end(),
                               [&](const auto& a) { return !seen.contains(a); });
        };
        while (missing() && std::chrono::steady_clock::now() < deadline) {
            if (auto text = dump->next(200ms)) {
                seen[text->substr(0, text->find(' '))] = *text;
            }
        }
        return seen;
    }

    void oscsend(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(qm::test::oscsend(kOscInPort, args)) << args[0];
    }

    qm::test::TempDir dir{"qm-program"};
    std::filesystem::path config;
    std::optional<qm::test::Oscdump> dump;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> feed_sim;
};

TEST_F(WholeProgram, FeedReachesOscdumpAndNothingIsOnAir)
{
    const std::set<std::string> metadata{"/quillmarsh/meta/1", "/quillmarsh/meta/2", "/quillmarsh/meta/3",
                                         "/quillmarsh/meta/4"};
    const auto seen = await_osc(metadata);
    for (const auto& address : metadata) {
        EXPECT_TRUE(seen.contains(address)) << address << " never reached oscdump\n" << program_output();
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(first_string_value(seen.at("/quillmarsh/meta/1")).empty()) << seen.at("/quillmarsh/meta/1");

    qm::test::LoCapture capture;
    EXPECT_FALSE(capture.next_to(kLoopback, qm::artnet::kArtnetPort, 1000ms))
        << "Art-Net timecode went out before a live deck was on air";
}

// The mediator's handlers are registered with the windows, after the OSC input is already
// listening; a control message that comes earlier finds no handler and is dropped, so the console
// waits until start-up has ended.
TEST_F(WholeProgram, BeatAndArtTimecodeOnceALiveDeckIsOnAir)
{
    ASSERT_TRUE(await_osc({"/quillmarsh/meta/1"}).contains("/quillmarsh/meta/1")) << program_output();
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 20s))
        << program_output();
    qm::test::LoCapture capture;
    // The operator's console picks the live deck and puts it on air.
    oscsend({"/deck/select", "i", "1"});
    oscsend({"/live", "i", "1"});
    EXPECT_TRUE(await_osc({"/quillmarsh/beat"}).contains("/quillmarsh/beat"))
        << "no beat of the live deck reached oscdump\n"
        << program_output();
    int packets = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (packets < 10 && std::chrono::steady_clock::now() < deadline) {
        const auto packet = capture.next_to(kLoopback, qm::artnet::kArtnetPort, 1000ms);
        if (!packet) {
            continue;
        }
        ++packets;
        ASSERT_EQ(packet->payload.size(), qm::artnet::kArtTimeCodeSize);
        const std::uint8_t header[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x97};
        EXPECT_TRUE(std::equal(std::begin(header), std::end(header), packet->payload.begin()));
    }
    EXPECT_EQ(packets, 10) << "ArtTimeCode did not follow the live deck\n" << program_output();
}

TEST_F(WholeProgram, AnswersAWaveformRequestFromTheCache)
{
    const auto seen = await_osc({"/quillmarsh/meta/1"});
    ASSERT_TRUE(seen.contains("/quillmarsh/meta/1")) << program_output();
    const std::string title = first_string_value(seen.at("/quillmarsh/meta/1"));
    ASSERT_FALSE(title.empty());

    // A real waveform file, as the simulator's transfer would leave it in the cache.
    const auto sample = dir.path() / "sample";
    ASSERT_TRUE(qm::test::run_to_end({qm::test::kFeedSim, "--dump", sample.string()}));
    const std::string file = qm::test::read_text(sample / "track.rwf");
    ASSERT_GT(file.size(), 2 * 1200U);
    const std::string key = qm::compute_md5_hex(title);
    qm::test::write_text(config / "cache" / (key + ".rwf.tmp"), file);
    std::filesystem::rename(config / "cache" / (key + ".rwf.tmp"), config / "cache" / (key + ".rwf"));

    qm::test::LoCapture capture;
    asio::io_context io;
    udp::socket requester(io, udp::endpoint(asio::ip::make_address_v4(kGateway), 0));
    const std::array<std::uint8_t, 2> request{static_cast<std::uint8_t>(qm::feed::BrvKind::waveform_request),
                                              1};
    requester.send_to(asio::buffer(request), udp::endpoint(asio::ip::make_address_v4(kLoopback), kFeedPort));

    std::map<std::uint32_t, qm::feed::Bytes> chunks;
    std::optional<std::uint32_t> total;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((!total || chunks.size() < *total) && std::chrono::steady_clock::now() < deadline) {
        const auto datagram = capture.next_to(kGateway, kFeedPort, 1000ms);
        if (!datagram || datagram->payload.empty() ||
            datagram->payload[0] != static_cast<std::uint8_t>(qm::feed::BrvKind::data)) {
            continue;
        }
        auto packet = qm::feed::decode_brv_data_packet(std::span(datagram->payload).subspan(1));
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->type, "waveform");
        total = packet->total_packets;
        chunks[packet->order] = std::move(packet->data);
    }
    ASSERT_TRUE(total) << "no waveform chunk came back\n" << program_output();
    // The chunks carry the encoded WaveformData record holding the file.
    qm::feed::Bytes joined;
    for (const auto& [order, data] : chunks) {
        joined.insert(joined.end(), data.begin(), data.end());
    }
    EXPECT_EQ(*total, (joined.size() + 1199) / 1200);
    const auto record = qm::feed::decode_waveform_data(joined);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(std::string(record->hash.begin(), record->hash.end()), key);
    EXPECT_EQ(std::string(record->data.begin(), record->data.end()), file);
}

// The program started with deck 1's track holding a cue every half second, each with a cue script
// that reports its id through the program's OSC output.
class WholeProgramWithCueScripts : public WholeProgram
{
  protected:
    void write_project() override
    {
        if (!qm::test::python_has_msgpack(dir.path())) {
            GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
        }
        std::vector<qm::test::SimTrack> tracks;
        ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(dir.path() / "tracks", 1, tracks));
        qm::project::CueList cues;
        qm::scripting::ScriptMap scripts;
        std::uint32_t id = kFirstScriptedCue;
        for (double time = 0.0; time < tracks[0].length; time += 0.5, ++id) {
            cues.append_loaded(tracks[0].title,
                               qm::project::Cue{fmt::format("cue {}", id), time, 0.0, id, false});
            scripts[id] = fmt::format("sendOSC('/script/cue', {})", id);
        }
        cues.finish_load();
        const auto project = config / "project.ods";
        ASSERT_TRUE(qm::project::save_cuelist_sheet(cues, project));
        ASSERT_TRUE(qm::scripting::write_scripts_sheet(project, scripts));
    }

    static constexpr std::uint32_t kFirstScriptedCue = 100;
};

// The processing thread fires the playing live deck's cues as it passes them, and each fired cue runs
// its script on the script event thread, whose OSC reaches oscdump.
TEST_F(WholeProgramWithCueScripts, TheLiveDecksCuesRunTheirScriptsAsTheDeckPassesThem)
{
    ASSERT_TRUE(await_osc({"/quillmarsh/meta/1"}).contains("/quillmarsh/meta/1")) << program_output();
    ASSERT_TRUE(qm::test::wait_for_log(config / "logs", "Quillmarsh Viewer running", 20s))
        << program_output();
    oscsend({"/deck/select", "i", "1"});
    oscsend({"/live", "i", "1"});
    const auto seen = await_osc({"/script/cue"});
    ASSERT_TRUE(seen.contains("/script/cue")) << "no cue script ran\n" << program_output();
    const std::string& line = seen.at("/script/cue");
    ASSERT_EQ(line.rfind("/script/cue i ", 0), 0U) << line;
    EXPECT_GE(std::stoul(line.substr(std::string("/script/cue i ").size())), kFirstScriptedCue) << line;
    EXPECT_FALSE(qm::test::wait_for_log(config / "logs", "Lua error", 100ms)) << program_output();
}

// Feed control datagrams (12.5 a second from the mixer source) each give one /quillmarsh/control;
// both are timestamped by the kernel as lo delivers them.
TEST_F(WholeProgram, FeedDatagramToOscLatency)
{
    ASSERT_FALSE(await_osc({"/quillmarsh/control"}).empty()) << program_output();
    qm::test::LoCapture capture;
    std::chrono::nanoseconds pending_feed{0};
    bool feed_pending = false;
    std::vector<double> micros;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (micros.size() < 150 && std::chrono::steady_clock::now() < deadline) {
        const auto d = capture.next_delivered(500ms);
        if (!d || d->payload.empty()) {
            continue;
        }
        if (d->destination == kLoopback && d->destination_port == kFeedPort && d->source == kGateway &&
            d->payload[0] == static_cast<std::uint8_t>(qm::feed::BrvKind::control)) {
            pending_feed = d->at;
            feed_pending = true;
        } else if (d->destination_port == kOscDumpPort && feed_pending &&
                   std::string_view(reinterpret_cast<const char*>(d->payload.data()), d->payload.size())
                       .starts_with("/quillmarsh/control")) {
            micros.push_back(std::chrono::duration<double, std::micro>(d->at - pending_feed).count());
            feed_pending = false;
        }
    }
    ASSERT_GE(micros.size(), 100U) << program_output();
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    std::cout << "feed-to-OSC latency over " << micros.size() << " control datagrams: median " << median
              << " us, p99 " << p99 << " us, max " << micros.back() << " us\n";
    RecordProperty("latency_median_us", std::to_string(median));
    RecordProperty("latency_p99_us", std::to_string(p99));
    EXPECT_GT(micros.front(), 0.0);
    // A sanity bound on the median, which a loaded machine keeps (the p99 it does not: 55 ms seen under a
    // parallel build); the figures are reported, not asserted.
    EXPECT_LT(median, 50000.0);
}

} // namespace
