// The feed end to end in a private network namespace: the simulator on 127.0.0.3 feeds the real
// listener, whose events drive the real processing thread into the live deck state; a waveform
// request to the simulator comes back as a transfer that lands in the cache.
#include "controller/ui_feed_events.hpp"
#include "feed/codec/brv_decode.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "feed/support/recording_sinks.hpp"
#include "io/stop.hpp"
#include "messages/testing/recording_sender.hpp"
#include "midi/midi_feed_events.hpp"
#include "msgpack/writer.hpp"
#include "net/brv/brv_listener.hpp"
#include "net/brv/feed_group_events.hpp"
#include "scripting/script_feed_events.hpp"
#include "state/settings.hpp"
#include "util/text.hpp"

#include "feed_e2e/feed_sim_support.hpp"
#include "support/eventually.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::make_address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;
using namespace qm::feed;
using namespace qm::brv;
using qm::test::eventually;

namespace {

constexpr std::uint16_t kFeedPort = 3650;
constexpr std::uint16_t kGatewayCommandPort = 7000; // where a gateway takes waveform requests
constexpr const char* kListenIp = "127.0.0.1";
constexpr const char* kSimSource = "127.0.0.3";
constexpr std::size_t kDecks = 4;
constexpr int kSeed = 7;
constexpr double kTempo = 124.0;
constexpr auto kPoll = 20ms;

constexpr int kMaxRequests = 3;
// The address of the burst test's own live control packets, apart from the simulator's.
constexpr const char* kProbeSource = "127.0.0.5";

// The namespace's count of datagrams dropped for a full socket receive buffer; none when unknown.
std::optional<long long> udp_receive_drop_count()
{
    std::istringstream snmp(qm::test::read_text("/proc/net/snmp"));
    std::string line, names, values;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp: ", 0) == 0) {
            (names.empty() ? names : values) = line;
        }
    }
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value) {
        if (name == "RcvbufErrors") {
            return std::stoll(value);
        }
    }
    return std::nullopt;
}

std::string udp_receive_drops()
{
    const auto drops = udp_receive_drop_count();
    return drops ? "UDP receive buffer drops: " + std::to_string(*drops) : "UDP receive buffer drops unknown";
}

class FeedEndToEnd : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!qm::test::python_has_msgpack(scratch_.path())) {
            GTEST_SKIP() << qm::test::kPython << " cannot import msgpack (python3-msgpack)";
        }
        config_dir_ = scratch_.path() / "config";
        fs::create_directories(config_dir_ / "cache");
        ASSERT_NO_FATAL_FAILURE(qm::test::describe_sim_tracks(scratch_.path() / "tracks", sim_decks_, tracks_,
                                                              kSeed, kTempo, sim_encoding_));
        start_processing();
        ASSERT_NO_FATAL_FAILURE(start_listener());
        ASSERT_NO_FATAL_FAILURE(start_simulator());
    }

    void TearDown() override
    {
        simulator_.reset();
        stop_listener();
        // The thread reads its stop flag after each event, so one more event wakes it to see the
        // flag; and with the listener's sender and ours gone it would end in any case.
        context_.stop->store(true);
        if (event_sender_) {
            (void)event_sender_->post(brv_event::SourceSeen{0, "0.0.0.0"});
        }
        event_sender_.reset();
        if (processing_.joinable()) {
            processing_.join();
        }
        if (HasFailure()) {
            std::cerr << "feed-sim log:\n" << qm::test::read_text(scratch_.path() / "feed-sim.log");
        }
    }

    // The processing thread with recording fakes for everything it sends out, and the viewer decks
    // assigned to the simulator's decks as start-up assigns them from state.json.
    void start_processing()
    {
        auto [sender, receiver] = make_brv_event_channel();
        event_sender_.emplace(std::move(sender));
        context_.events = receiver;
        context_.controller = app_;
        auto midi_handle = std::make_shared<qm::midi::MidiOutHandle>();
        midi_handle->sink = midi_;
        // The feed group's answers (leader packets, cached waveforms) go to the recording network queue.
        context_.listeners = {
            std::make_shared<FeedGroupEvents>(make_feed_group_poster(net_),
                                              std::make_shared<const SharedProjectName>()),
            std::make_shared<qm::midi::MidiFeedEvents>(midi_handle),
            std::make_shared<qm::scripting::ScriptFeedEvents>(scripts_),
            std::make_shared<qm::tcnet::TcnetFeedEvents>(tcnet_, std::make_shared<std::atomic<bool>>(true)),
            std::make_shared<qm::controller::UiFeedEvents>(app_)};
        LiveDeckState& live = *context_.state;
        DeckRouting routing;
        for (std::size_t k = 0; k < kDecks; ++k) {
            routing.decks[k] = DeckRoute{sim_source_id(), static_cast<std::uint8_t>(k + 1)};
        }
        routing.mixer_source = sim_source_id();
        live.publish_routing(routing); // before the processing thread, the routing's owner, runs
        processing_ =
            std::thread([context = context_]() mutable { run_brv_processing_thread(std::move(context)); });
    }

    // The listener on its own io_context thread, in the feed mode for loopback (Off: no group to
    // join, nothing to forward), listening on 127.0.0.1. Returns once its socket is bound, which
    // its first join datagram to 127.0.0.1:7000 shows.
    void start_listener()
    {
        boost::system::error_code ec;
        command_socket_.open(udp::v4());
        command_socket_.bind(udp::endpoint(make_address_v4(kListenIp), kGatewayCommandPort), ec);
        ASSERT_FALSE(ec) << "cannot bind the join target: " << ec.message();

        qm::Settings settings = qm::default_settings();
        settings.ip = kListenIp;
        settings.port = kFeedPort;
        settings.multicast_mode = 0;
        BrvListenerServices services;
        services.send_event = [this, sender = *event_sender_](BrvEvent event) mutable {
            if (const auto* control = std::get_if<brv_event::Control>(&event);
                control != nullptr && control->source_id == make_address_v4(kProbeSource).to_uint()) {
                probe_controls_.fetch_add(1);
            }
            return !sender.post(std::move(event)).has_value();
        };
        services.worker = worker_.get_executor();
        services.config_dir = config_dir_;
        services.known_source = qm::feed::known_source_rule(context_.state);
        auto [source, token] = qm::io::make_stop_channel(io_.get_executor());
        stop_.emplace(std::move(source));
        asio::co_spawn(io_,
                       run_brv_listener({settings.ip, settings.port, qm::feed_mode(settings)},
                                        std::move(services), std::move(token)),
                       [this](const std::exception_ptr& error, const qm::Result<void>& result) {
                           std::lock_guard lock(listener_mutex_);
                           if (error) {
                               listener_error_ = "the listener threw";
                           } else if (!result) {
                               listener_error_ = result.error();
                           }
                           listener_done_ = true;
                       });
        io_thread_ = std::thread([this] { io_.run(); });

        std::array<std::uint8_t, 16> buffer{};
        pollfd pfd{command_socket_.native_handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 5000), 1) << "no join datagram from the listener: " << listener_state();
        udp::endpoint from;
        const auto n = command_socket_.receive_from(asio::buffer(buffer), from);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(buffer[0], kJoinDatagram);
    }

    void start_simulator()
    {
        std::vector<std::string> args{qm::test::kPython, qm::test::kFeedSim,
                                      "--host",          kListenIp,
                                      "--port",          std::to_string(kFeedPort),
                                      "--source",        kSimSource,
                                      "--decks",         std::to_string(sim_decks_),
                                      "--mode",          "steady",
                                      "--duration",      "60",
                                      "--seed",          std::to_string(kSeed),
                                      "--tempo",         std::to_string(kTempo)};
        args.insert(args.end(), sim_extra_args_.begin(), sim_extra_args_.end());
        simulator_ = qm::test::ChildProcess::start(args, scratch_.path() / "feed-sim.log");
        ASSERT_TRUE(simulator_) << "cannot start " << qm::test::kFeedSim;
    }

    void stop_listener()
    {
        if (!io_thread_.joinable()) {
            return;
        }
        // The stop source lives on the listener's executor.
        asio::post(io_, [this] { stop_.reset(); });
        if (!eventually([this] { return listener_finished(); }, 3000ms, kPoll)) {
            ADD_FAILURE() << "the listener did not stop";
            io_.stop();
        }
        io_thread_.join();
        worker_.join();
    }

    bool listener_finished()
    {
        std::lock_guard lock(listener_mutex_);
        return listener_done_;
    }

    std::string listener_state()
    {
        std::lock_guard lock(listener_mutex_);
        return listener_done_ ? "the listener ended: " + listener_error_ : "the listener runs";
    }

    static std::uint32_t sim_source_id() { return make_address_v4(kSimSource).to_uint(); }

    std::string describe_live() const
    {
        std::ostringstream out;
        const LiveDeckState& live = *context_.state;
        for (std::size_t k = 0; k < kDecks; ++k) {
            const DeckSnapshot deck = live.deck_snapshot(k);
            out << "viewer deck " << k + 1 << ": \"" << deck.title << "\" " << deck.bpm << " BPM at "
                << deck.position << " s\n";
        }
        return out.str();
    }

    // What the simulator plays and how it answers; a derived fixture may change them before SetUp.
    int sim_decks_ = static_cast<int>(kDecks);
    std::string sim_encoding_;                // "" rotates; a fixed one lets the test describe the payloads
    std::vector<std::string> sim_extra_args_; // appended to the simulator's command line
    std::atomic<int> probe_controls_{0};      // control events the listener passed on from kProbeSource

    qm::test::TempDir scratch_{"qm-feed-e2e"};
    fs::path config_dir_;
    std::vector<qm::test::SimTrack> tracks_;

    std::shared_ptr<qm::testing::RecordingNetSender> net_ =
        std::make_shared<qm::testing::RecordingNetSender>();
    std::shared_ptr<qm::testing::RecordingAppSender> app_ =
        std::make_shared<qm::testing::RecordingAppSender>();
    std::shared_ptr<qm::feed::testing::RecordingScriptEvents> scripts_ =
        std::make_shared<qm::feed::testing::RecordingScriptEvents>();
    std::shared_ptr<qm::feed::testing::RecordingMidiOut> midi_ =
        std::make_shared<qm::feed::testing::RecordingMidiOut>();
    std::shared_ptr<qm::feed::testing::RecordingTcnetFeed> tcnet_ =
        std::make_shared<qm::feed::testing::RecordingTcnetFeed>();
    BrvThreadContext context_;
    std::optional<BrvEventSender> event_sender_;
    std::thread processing_;

    asio::io_context io_;
    asio::thread_pool worker_{1};
    udp::socket command_socket_{io_};
    std::optional<qm::io::StopSource> stop_;
    std::thread io_thread_;
    std::mutex listener_mutex_;
    bool listener_done_ = false;
    std::string listener_error_;

    std::optional<qm::test::ChildProcess> simulator_;
};

TEST_F(FeedEndToEnd, LiveDecksFollowTheSimulatorAndAWaveformRequestLandsInTheCache)
{
    const LiveDeckState& live = *context_.state;

    // Each viewer deck shows its simulated deck's title and tempo.
    const bool shown = eventually(
        [&] {
            for (std::size_t k = 0; k < kDecks; ++k) {
                const DeckSnapshot deck = live.deck_snapshot(k);
                if (deck.title != tracks_[k].title || deck.bpm != tracks_[k].bpm) {
                    return false;
                }
            }
            return true;
        },
        5000ms, kPoll);
    ASSERT_TRUE(shown) << describe_live() << listener_state();
    for (std::size_t k = 0; k < kDecks; ++k) {
        SCOPED_TRACE("viewer deck " + std::to_string(k + 1));
        EXPECT_EQ(tracks_[k].key, qm::compute_md5_hex(tracks_[k].title));
        const DeckNumbers deck = live.deck_numbers(k);
        EXPECT_DOUBLE_EQ(deck.length, tracks_[k].length);
        EXPECT_GE(deck.beat, 1);
        EXPECT_LE(deck.beat, 4);
    }

    // And its time runs: every deck moves on by more than a few time packets.
    std::array<double, kDecks> start{};
    for (std::size_t k = 0; k < kDecks; ++k) {
        start[k] = live.deck_numbers(k).position;
    }
    const bool advancing = eventually(
        [&] {
            for (std::size_t k = 0; k < kDecks; ++k) {
                if (!(live.deck_numbers(k).position > start[k] + 0.2)) {
                    return false;
                }
            }
            return true;
        },
        3000ms, kPoll);
    EXPECT_TRUE(advancing) << describe_live();
    for (std::size_t k = 0; k < kDecks; ++k) {
        EXPECT_LT(live.deck_numbers(k).position, tracks_[k].length);
    }

    // A waveform request to the gateway's command port, as the program sends it, from the listen
    // address: the simulator answers at the feed port, and the transfer lands in the cache.
    constexpr std::uint8_t kDeck = 3;
    const qm::test::SimTrack& track = tracks_[kDeck - 1];
    const std::array<std::uint8_t, 2> request{static_cast<std::uint8_t>(BrvKind::waveform_request), kDeck};
    const fs::path cache = config_dir_ / "cache";
    // UDP may drop chunks when a loaded machine keeps the listener from reading; the program then
    // asks again, and so does this test (after the simulator's 2 s window for repeated requests).
    bool landed = false;
    int requests = 0;
    while (!landed && requests < kMaxRequests) {
        command_socket_.send_to(asio::buffer(request),
                                udp::endpoint(make_address_v4(kSimSource), kGatewayCommandPort));
        ++requests;
        landed = eventually(
            [&] {
                return fs::exists(cache / (track.key + ".rwf")) &&
                       fs::exists(cache / (track.key + ".cues")) && fs::exists(cache / (track.key + ".bg"));
            },
            3000ms, kPoll);
    }
    ASSERT_TRUE(landed) << "cache holds no complete transfer for " << track.key << " after " << requests
                        << " requests; " << listener_state() << "; " << udp_receive_drops();
    if (requests > 1) {
        std::cout << "The waveform transfer needed " << requests << " requests; " << udp_receive_drops()
                  << "\n";
    }
    const auto rwf = qm::test::read_bytes(cache / (track.key + ".rwf"));
    const auto expected_rwf = qm::test::read_bytes(track.rwf);
    ASSERT_TRUE(rwf && expected_rwf);
    EXPECT_EQ(rwf->size(), expected_rwf->size());
    EXPECT_TRUE(*rwf == *expected_rwf) << "the cached waveform differs from the simulator's";

    const auto cues_file = qm::test::read_bytes(cache / (track.key + ".cues"));
    const auto grid_file = qm::test::read_bytes(cache / (track.key + ".bg"));
    ASSERT_TRUE(cues_file && grid_file);
    const auto cues = decode_brv_cues_payload(*cues_file);
    const auto grid = decode_beatgrid_payload(*grid_file);
    ASSERT_TRUE(cues) << cues.error();
    ASSERT_TRUE(grid) << grid.error();
    EXPECT_EQ(std::string(cues->hash.begin(), cues->hash.end()), track.key);
    EXPECT_EQ(std::string(grid->hash.begin(), grid->hash.end()), track.key);
    ASSERT_FALSE(grid->markers.empty());
    EXPECT_FLOAT_EQ(grid->markers.front().bpm, static_cast<float>(track.bpm));

    // The processing thread hears of each arrival and tells the application.
    const bool announced = eventually(
        [&] {
            bool waveform = false, cues_arrived = false, beatgrid = false;
            for (const auto& command : app_->posted()) {
                if (const auto* w = std::get_if<qm::app_command::WaveformArrived>(&command)) {
                    waveform = waveform || w->key == track.key;
                } else if (const auto* c = std::get_if<qm::app_command::CuesArrived>(&command)) {
                    cues_arrived = cues_arrived || c->key == track.key;
                } else if (const auto* b = std::get_if<qm::app_command::BeatgridArrived>(&command)) {
                    beatgrid = beatgrid || b->key == track.key;
                }
            }
            return waveform && cues_arrived && beatgrid;
        },
        5000ms, kPoll);
    EXPECT_TRUE(announced) << "no arrival commands for " << track.key;
}

// The simulator with six decks answers every waveform request at once, as fast as its socket takes
// the chunks, in one fixed record encoding so the test can describe each payload it sends.
class FeedBurst : public FeedEndToEnd
{
  protected:
    FeedBurst()
    {
        sim_decks_ = 6;
        sim_encoding_ = "name";
        sim_extra_args_ = {"--transfers", "burst", "--encoding", sim_encoding_};
    }

    // A mixer control packet from the probe address (the listener passes it on whatever the mixer).
    static std::vector<std::uint8_t> probe_control(double crossfader)
    {
        std::vector<std::uint8_t> d{static_cast<std::uint8_t>(BrvKind::control)};
        qm::msgpack::write_map_header(d, 7);
        for (const char* name : {"UpfaderA", "UpfaderB", "UpfaderC", "UpfaderD", "UpfaderE", "UpfaderF"}) {
            qm::msgpack::write_str(d, name);
            qm::msgpack::write_f64(d, 1.0);
        }
        qm::msgpack::write_str(d, "Crossfader");
        qm::msgpack::write_f64(d, crossfader);
        return d;
    }
};

// Six waveform requests answered at full speed while the decks play and live control packets keep
// coming: with one request each, every waveform, cue set and beat grid lands in the cache byte for
// byte, every live control packet reaches the processing side, and the kernel drops nothing.
TEST_F(FeedBurst, SixTransfersAtFullSpeedWhileDecksPlayLoseNothing)
{
    // The kernel caps the feed socket's buffer at net.core.rmem_max (a host-wide setting a test
    // cannot raise from its namespace); with Debian's default of 208 KiB a busy machine can still
    // fall a burst behind, so the promise holds, and is tested, from 2 MiB up.
    const std::string rmem_max = qm::test::read_text("/proc/sys/net/core/rmem_max");
    if (rmem_max.empty() || std::stoll(rmem_max) < (2LL << 20)) {
        GTEST_SKIP() << "net.core.rmem_max is " << rmem_max << "; the burst needs 2 MiB or more";
    }
    const LiveDeckState& live = *context_.state;
    ASSERT_TRUE(eventually(
        [&] {
            for (std::size_t k = 0; k < kDecks; ++k) {
                if (live.deck_title(k) != tracks_[k].title) {
                    return false;
                }
            }
            return true;
        },
        5000ms, kPoll))
        << describe_live() << listener_state();
    const auto drops_before = udp_receive_drop_count();

    // Live control packets every half millisecond from before the burst until after it.
    constexpr int kProbes = 600;
    std::thread probe([] {
        asio::io_context local;
        udp::socket socket(local, udp::endpoint(make_address_v4(kProbeSource), 0));
        for (int i = 0; i < kProbes; ++i) {
            socket.send_to(asio::buffer(probe_control(i / double(kProbes))),
                           udp::endpoint(make_address_v4(kListenIp), kFeedPort));
            std::this_thread::sleep_for(500us);
        }
    });
    std::this_thread::sleep_for(50ms);
    for (std::uint8_t deck = 1; deck <= 6; ++deck) {
        const std::array<std::uint8_t, 2> request{static_cast<std::uint8_t>(BrvKind::waveform_request), deck};
        command_socket_.send_to(asio::buffer(request),
                                udp::endpoint(make_address_v4(kSimSource), kGatewayCommandPort));
    }
    const fs::path cache = config_dir_ / "cache";
    const auto all_landed = [&] {
        for (const auto& track : tracks_) {
            for (const char* suffix : {".rwf", ".cues", ".bg"}) {
                if (!fs::exists(cache / (track.key + suffix))) {
                    return false;
                }
            }
        }
        return true;
    };
    const bool landed = eventually(all_landed, 10000ms, kPoll);
    probe.join();
    ASSERT_TRUE(landed) << "not every transfer of the burst landed; " << listener_state() << "; "
                        << udp_receive_drops();

    for (const auto& track : tracks_) {
        SCOPED_TRACE(track.title);
        for (const auto& [stored, expected] : {std::pair{cache / (track.key + ".rwf"), track.rwf},
                                               std::pair{cache / (track.key + ".cues"), track.cues},
                                               std::pair{cache / (track.key + ".bg"), track.beatgrid}}) {
            const auto got = qm::test::read_bytes(stored);
            const auto want = qm::test::read_bytes(expected);
            ASSERT_TRUE(got && want) << stored << " or " << expected;
            EXPECT_TRUE(*got == *want) << stored.filename() << " differs from what the simulator sent";
        }
    }
    EXPECT_TRUE(eventually([&] { return probe_controls_.load() == kProbes; }, 3000ms, kPoll))
        << probe_controls_.load() << " of " << kProbes << " live control packets were passed on";
    const auto drops_after = udp_receive_drop_count();
    ASSERT_TRUE(drops_before && drops_after);
    EXPECT_EQ(*drops_after, *drops_before) << "the kernel dropped datagrams during the burst";
}

} // namespace
