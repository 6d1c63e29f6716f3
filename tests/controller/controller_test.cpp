// The controller: track changes and waveform requests, cache arrivals, loop regions, reloads, deck
// copy and swap, the source list, fader leader choice and the small commands.
#include "controller/controller.hpp"

#include "controller/deck_handlers.hpp"
#include "controller/model_fillers.hpp"
#include "controller_fakes.hpp"
#include "feed/live/leader_choice.hpp"
#include "feed/processing/routing_state.hpp"
#include "feed/processing/testing/immediate_routing.hpp"
#include "messages/testing/recording_sender.hpp"
#include "msgpack/writer.hpp"
#include "ndi/ndi_feature.hpp"
#include "ndi/ndi_ui_side.hpp"
#include "project/track_logger.hpp"
#include "support/deck_columns.hpp"
#include "util/text.hpp"
#include "waveform/cache_bytes.hpp"
#include "web/chat.hpp"
#include "web/web_feature.hpp"
#include "windows/monitor/monitor_window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace qm::controller {
namespace {

using test::FakeWindows;
using test::LogCapture;
using test::RecordingWaveforms;
namespace ac = app_command;

// Each test gets its own directory, so cache files and logs of tests running side by side do not
// mix. The fixture's destructor removes it.
std::filesystem::path make_temp_dir()
{
    std::random_device random;
    auto dir = std::filesystem::temp_directory_path() / ("qm_controller_" + std::to_string(random()));
    // Creates the parent as well as the `cache` directory in one call; the tests write their cache
    // files there without creating anything.
    std::filesystem::create_directories(dir / "cache");
    return dir;
}

// Builds the bytes of a `.cues` cache file from time, name and hot cue flag, in the order given.
// Nothing is sorted, so a test can check what order the reader keeps.
std::vector<std::uint8_t> cues_file(const std::vector<std::tuple<float, std::string, bool>>& cues)
{
    namespace mp = msgpack;
    std::vector<std::uint8_t> out;
    // The header promises two pairs, "Hash" and "Cues". MessagePack has no end mark, so a pair
    // added below must be counted here too.
    mp::write_map_header(out, 2);
    mp::write_str(out, "Hash");
    // 32 bytes of filler in the place of a hash; they are not worked out from the cues that
    // follow.
    const std::vector<std::uint8_t> hash(32, 'a');
    mp::write_bin(out, hash);
    mp::write_str(out, "Cues");
    mp::write_array_header(out, static_cast<std::uint32_t>(cues.size()));
    for (const auto& [time, name, hot] : cues) {
        // Three pairs for each cue; the count has to match the keys written in the loop, or the
        // next cue would be read from the wrong place.
        mp::write_map_header(out, 3);
        mp::write_str(out, "Time");
        // Written as a 32-bit float, so test times such as 180 and 12.5, which a float holds
        // exactly, come back unchanged.
        mp::write_f32(out, time);
        mp::write_str(out, "Name");
        mp::write_str(out, name);
        mp::write_str(out, "Hotcue");
        mp::write_bool(out, hot);
    }
    return out;
}

// Wires a whole controller context to fakes and recorders. Commands run at once on the test's
// thread, and what the controller posts is only recorded until a test takes it out.
class ControllerTest : public ::testing::Test
{
  protected:
    ControllerTest()
    {
        for (std::size_t k = 0; k < 6; ++k) {
            // The remembered keys are held outside the fixture, so they are emptied here; a key
            // left by an earlier test could otherwise pass for this test's track.
            feed::remember_deck_track_key(k, "");
            // The fakes start hidden, and the tests expect track texts in the deck windows, so all
            // six are opened first.
            windows.decks[k].visible = true;
        }
        // The windows take the shown tracks through the views, as their modules have them do.
        test::subscribe_window_views(windows);
        windows::subscribe_monitor(windows.views(), windows.monitor.bridge);
        temp = make_temp_dir();
        c.windows = &windows;
        c.live = live;
        // The slot belongs to the same live deck state, so a list a test publishes on `live` is
        // the one the controller reads.
        c.source_list.slot = feed::source_list_slot(live);
        c.cuelist = cuelist;
        c.cue_list_changes = test::followed_cue_list_changes(windows.cue_list, cuelist, *live);
        c.setlist = setlist;
        // Returns the fixture's settings as they are at each call, so a test can change the port
        // or the request mode between two commands.
        c.read_settings = [this] { return settings; };
        logger.set_log_file(temp / "track_log.jsonl");
        logger.set_enabled(true);
        c.track_logger = &logger;
        c.main_waveforms = &main_waves;
        c.monitor_waveforms = &monitor_waves;
        for (std::size_t k = 0; k < 6; ++k) {
            // Each deck window has its own recorder, which lets a test show that a command reached
            // the window of its deck and no other.
            c.deck_window_waveforms[k] = &deck_waves[k];
        }
        c.cue_editor_link = link;
        c.routing = &routing;
        c.net = &net;
        // The recorder does not run what the controller posts to itself. A test that needs the
        // follow-up commands takes them out and runs them, or puts a real queue here.
        c.own_queue = &own;
        c.mediator = &mediator;
        c.cache_dir = temp / "cache";
        c.display = display_changes;
    }
    ~ControllerTest() override
    {
        // The overload with an error code does not throw, as an exception leaving a destructor
        // would end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
    }

    // Handles the command before it returns, so the expectations can follow directly.
    void run(AppCommand command) { handle_app_command(c, std::move(command)); }
    ui::AppBridge& main() { return windows.main_bridge(); }
    QString title(int row) { return main().deck_or_empty(row).title(); }
    // Writes the main window's row without a track change, so no load, log entry or remembered key
    // comes with it.
    void show_title(int row, const QString& text) { main().deck(row)->set_title(text); }

    void set_source(std::size_t k, std::uint32_t address, std::uint8_t source_deck)
    {
        // Copies the routing, changes one deck and publishes the whole again, so the other decks
        // and the mixer keep their values. `k` counts from 0, while `source_deck` is the sender's
        // own deck number.
        feed::DeckRouting r = live->routing();
        r.decks[k] = feed::DeckRoute{address, source_deck};
        live->publish_routing(r);
    }
    // The live deck as the operator picks it: a command to the processing thread, which owns it.
    void select_live_deck(std::uint8_t deck)
    {
        (void)routing.post(feed::brv_event::Command{0, feed::brv_event::live_command::SelectLiveDeck{deck}});
    }
    // One word of the configuration changed, published whole as the live configuration service does.
    template <class T, class V> void configure(T feed::LiveConfiguration::*field, V value)
    {
        feed::LiveConfiguration configuration = live->configuration();
        // The cast lets tests pass a plain number for a field of another type, such as the fader
        // control mode.
        configuration.*field = static_cast<T>(value);
        live->publish_configuration(configuration);
    }

    std::filesystem::path temp;
    // Declared ahead of the context that points to it, as are the other objects below, so they are
    // all still there when the context is destroyed.
    FakeWindows windows;
    // Must come before `routing`, whose initializer takes it; members are built in the order they
    // are declared.
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    // The processing thread's routing handler, run at once; it saves as the program does.
    feed::testing::ImmediateRouting routing{live, [this](const feed::DeckRouting& r) {
                                                (void)save_app_state(feed::with_routing({}, r),
                                                                     temp / "state.json");
                                            }};
    std::shared_ptr<project::SharedCueList> cuelist = std::make_shared<project::SharedCueList>();
    std::shared_ptr<project::SharedSetlist> setlist = std::make_shared<project::SharedSetlist>();
    WaveformRequestSettings settings;
    project::TrackLogger logger;
    RecordingWaveforms main_waves;
    RecordingWaveforms monitor_waves;
    std::array<RecordingWaveforms, 6> deck_waves;
    std::shared_ptr<CueEditorLinkState> link = std::make_shared<CueEditorLinkState>();
    qm::testing::RecordingNetSender net;
    qm::testing::RecordingAppSender own;
    qm::testing::RecordingMediatorSender mediator;
    std::shared_ptr<windows::DisplayChanges> display_changes = std::make_shared<windows::DisplayChanges>();
    // Last on purpose of order: it is destroyed first, while the windows, recorders and logger it
    // holds raw pointers to still exist.
    ControllerContext c;
};

// One command must reach the main, monitor and deck windows, three waveform managers, the log and
// the live offset. The same command again must change nothing.
TEST_F(ControllerTest, TrackChangeFillsEveryWindowAndASecondOneDoesNothing)
{
    // The start of 90 seconds is what appears below as "00:01:30:00": one minute, thirty seconds
    // and no frames.
    setlist->manager.add_track("Alpha", 90.0);
    (void)cuelist->manager.add_cue("Alpha", 12.0, 17.25);
    // Makes the changed deck the live one; only then does its setlist offset also become the live
    // offset checked below.
    select_live_deck(2);
    // Index 1 is deck 2, and 0x0A000005 is 10.0.0.5. With a source set, the missing request
    // further down is due to the cached waveform and not to a missing address.
    set_source(1, 0x0A000005, 2);

    // Commands count decks from 1, rows and managers from 0, so deck 2 here is row 1 and "load 1"
    // in the expectations.
    run(ac::TrackChanged{"Alpha", "Artist A", "Album A", 2});
    // The MD5 of the title is the key under which waveform, beat grid and cue files are stored and
    // announced.
    const std::string key = compute_md5_hex("Alpha");
    EXPECT_EQ(title(1), "Alpha");
    EXPECT_EQ(main().deck_or_empty(1).artist(), "Artist A");
    EXPECT_EQ(main().deck_or_empty(1).album(), "Album A");
    EXPECT_EQ(main().deck_or_empty(1).setlist_offset(), "00:01:30:00");
    EXPECT_EQ(windows.monitor.bridge.deck_or_empty(1).title(), "Alpha");
    EXPECT_EQ(windows.monitor.bridge.deck_or_empty(1).setlist_offset(), "00:01:30:00");
    EXPECT_EQ(windows.decks[1].bridge.deck_or_empty(1).title(), "Alpha");
    EXPECT_EQ(windows.decks[1].bridge.deck_or_empty(1).setlist_offset(), "00:01:30:00");
    EXPECT_DOUBLE_EQ(live->deck_numbers(1).offset, 90.0);
    EXPECT_DOUBLE_EQ(live->live().live_offset, 90.0);
    EXPECT_EQ(main_waves.calls, std::vector<std::string>{"load 1 " + key});
    EXPECT_EQ(monitor_waves.calls, std::vector<std::string>{"load 1 " + key});
    EXPECT_EQ(deck_waves[1].calls, std::vector<std::string>{"load 1 " + key});
    ASSERT_EQ(main().deck_cues_row(1)->size(), 1);
    EXPECT_EQ(main().deck_cues_row(1)->value(0).beat_text, "17.25");
    // The row lies under its own deck, and the track name is left out of it.
    EXPECT_TRUE(main().deck_cues_row(1)->value(0).track.empty());
    ASSERT_EQ(logger.pending().size(), 1U);
    EXPECT_EQ(logger.pending()[0].event, "track_changed_deck_2");
    EXPECT_EQ(logger.pending()[0].artist, "Artist A");
    EXPECT_TRUE(net.posted().empty()); // cached: no request
    EXPECT_TRUE(c.reloads->decks[1]);

    // Emptied so that any further load would show; the log entry count is compared with the one
    // reached above instead.
    main_waves.calls.clear();
    LogCapture log;
    run(ac::TrackChanged{"Alpha", "Artist A", "Album A", 2});
    EXPECT_TRUE(main_waves.calls.empty());
    EXPECT_EQ(logger.pending().size(), 1U);
    EXPECT_TRUE(log.text().empty());

    // Decks run from 1 to 6. Numbers just outside on either side must be dropped before they are
    // turned into an index, where 0 would become -1.
    run(ac::TrackChanged{"Beta", "", "", 0});
    run(ac::TrackChanged{"Beta", "", "", 7});
    EXPECT_TRUE(main_waves.calls.empty());
}

// Goes through cached and uncached tracks, remote and local senders and a deck without source, and
// checks both the datagrams and the log.
TEST_F(ControllerTest, WaveformRequestGoesToTheSourceWithItsOwnDeckNumber)
{
    struct Case
    {
        std::uint32_t address;
        // The number in the request is the sender's deck, which may differ from deck 1 on which
        // the track is shown here.
        std::uint8_t source_deck;
        bool cached;
        bool always;
        std::string host; // empty: no request
    };
    const Case cases[] = {
        {0x0A000005, 3, true, false, ""},
        {0x0A000005, 3, false, false, "10.0.0.5"},
        {0x0A000005, 4, true, true, "10.0.0.5"},
        {0x7F000002, 1, false, false, "127.0.0.1"}, // "Local" answers on loopback, at port 7000 alone
        {0x7F000003, 2, false, false, "127.0.0.3"}, // so does any sender on this machine
        {0, 1, false, false, ""},                   // no source: nothing sent, a warning says why
    };
    // The port of the second datagram; a value other than 7000 lets the two be told apart.
    settings.port = 4100;
    int n = 0;
    for (const auto& test : cases) {
        // A new title for each case, because a track change to the title already shown is ignored
        // and would send nothing.
        const std::string name = "Track " + std::to_string(n++);
        // Listing the key makes the main manager's load fail, which is how the controller learns
        // that the waveform is not cached.
        main_waves.missing =
            test.cached ? std::vector<std::string>{} : std::vector<std::string>{compute_md5_hex(name)};
        settings.always_request_waveforms = test.always;
        set_source(0, test.address, test.source_deck);
        LogCapture log;
        run(ac::TrackChanged{name, "", "", 1});
        // Taking empties the recorder, so each case sees its own datagrams only.
        const auto posted = net.take();
        if (test.host.empty()) {
            EXPECT_TRUE(posted.empty()) << name;
            // Two kinds of case send nothing: a cached track, which is silent about it, and a deck
            // without a source, which has to warn.
            if (test.address == 0) {
                EXPECT_NE(log.text().find("warning Not requesting waveform"), std::string::npos)
                    << log.text();
            }
            continue;
        }
        // The copy at the feed port would reach this program's own listener when the sender is local.
        const bool local = (test.address >> 24U) == 127U;
        // A local sender, whose first address byte is 127, gets the one datagram to port 7000. A
        // remote one gets a second to the configured port.
        ASSERT_EQ(posted.size(), local ? 1U : 2U) << name;
        const auto* first_send = test::feed_group_udp(posted[0]);
        ASSERT_NE(first_send, nullptr) << name;
        const auto& first = *first_send;
        EXPECT_EQ(first.host, test.host);
        EXPECT_EQ(first.port, 7000);
        // The second byte is the source's deck number: the first uncached case sends 3 although
        // the track is on deck 1.
        EXPECT_EQ(first.payload, (std::vector<std::uint8_t>{3, test.source_deck})) << name;
        if (!local) {
            const auto* second_send = test::feed_group_udp(posted[1]);
            ASSERT_NE(second_send, nullptr) << name;
            EXPECT_EQ(second_send->host, test.host);
            EXPECT_EQ(second_send->port, 4100);
            // Both datagrams carry the same bytes and differ only in the port.
            EXPECT_EQ(second_send->payload, first.payload);
        }
        // The log names this program's deck, always 1 in this test, and not the source's deck
        // number that went into the payload.
        EXPECT_NE(log.text().find("Requested waveform " + compute_md5_hex(name) + " for deck 1 from"),
                  std::string::npos);
    }
}

// Arrivals carry only a key, so the controller has to compare it with the hash of each deck's
// title, taken without the "(fuz) " mark.
TEST_F(ControllerTest, FuzzySetlistMatchMarksTheTitleAndArrivalsStillFindTheDeck)
{
    // The stand-in setlist matches exactly; a fuzzy match is shown through the mark alone.
    show_title(0, "(fuz) Same Song");
    // Two decks show the same track, one with the mark and one without; both must be reloaded,
    // while deck 5 with another title must not.
    show_title(2, "Same Song");
    show_title(4, "Other");
    const std::string key = compute_md5_hex("Same Song");

    run(ac::WaveformArrived{key});
    EXPECT_EQ(main_waves.calls, (std::vector<std::string>{"reload 0", "reload 2"}));
    EXPECT_EQ(monitor_waves.calls, (std::vector<std::string>{"reload 0", "reload 2"}));
    EXPECT_EQ(deck_waves[0].calls, std::vector<std::string>{"reload 0"});
    EXPECT_EQ(deck_waves[2].calls, std::vector<std::string>{"reload 2"});
    EXPECT_TRUE(deck_waves[4].calls.empty());

    main_waves.calls.clear();
    run(ac::BeatgridArrived{key});
    // A beat grid arrival asks for the grid alone; the waveform itself is not loaded again.
    EXPECT_EQ(main_waves.calls, (std::vector<std::string>{"beatgrid 0", "beatgrid 2"}));

    run(ac::WaveformArrived{compute_md5_hex("Nobody")});
    // Still the two beat grid calls from above: a key that matches no title adds nothing.
    EXPECT_EQ(main_waves.calls.size(), 2U);
}

// Cue points come from the cache file each time, so an arrival with an unreadable file has to
// empty rows that were filled before.
TEST_F(ControllerTest, CuesArrivalUpdatesEveryMatchingDeckAndABadFileClears)
{
    show_title(1, "Cued");
    show_title(3, "(fuz) Cued");
    const std::string key = compute_md5_hex("Cued");
    {
        std::ofstream out(temp / "cache" / (key + ".cues"), std::ios::binary);
        // The later cue is written first. The rows checked below keep the order of the file, with
        // "Drop" at 180 seconds ahead of "Intro".
        const auto bytes = cues_file({{180.0F, "Drop", true}, {12.5F, "Intro", false}});
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Set before the arrival, as the timecode is written at the live frame rate; 180 seconds are a
    // whole number of minutes and give "00:03:00:00".
    configure(&feed::LiveConfiguration::frame_rate, 25.0);
    run(ac::CuesArrived{key});
    for (int row : {1, 3}) {
        auto cues = main().deck_track_cues_row(row);
        ASSERT_EQ(cues->size(), 2) << row;
        EXPECT_EQ(cues->value(0).label, "Drop");
        EXPECT_EQ(cues->value(0).timecode, "00:03:00:00");
        // The hot cue flag of the file appears as `beat_sync` in the row.
        EXPECT_TRUE(cues->value(0).beat_sync);
        // The id is the place in the file counted from 0, so the second cue has 1.
        EXPECT_EQ(cues->value(1).id, 1);
        EXPECT_TRUE(cues->value(1).beat_text.empty());
    }
    // Deck 1 shows no such track and gets no cue points.
    EXPECT_EQ(main().deck_track_cues_row(0)->size(), 0);

    {
        // The block ends the stream's life, which writes the bytes out before the command below
        // reads the file.
        std::ofstream out(temp / "cache" / (key + ".cues"), std::ios::binary | std::ios::trunc);
        out << "not messagepack";
    }
    run(ac::CuesArrived{key});
    EXPECT_EQ(main().deck_track_cues_row(1)->size(), 0);
    EXPECT_EQ(main().deck_track_cues_row(3)->size(), 0);
}

// A track's cache files that fail their checks are removed and the deck's source is asked for the
// track again: once per track and source, so a source that answers with broken files is not asked on
// and on. A broken file found at the first track change is what a restart with garbled files sees.
TEST_F(ControllerTest, BrokenCacheFilesAreAskedForAgainOncePerTrackAndSource)
{
    const std::string key = compute_md5_hex("Healing");
    const auto cache = temp / "cache";
    // Replaces the whole file of this track with the given extension. The stream closes on return,
    // so the next command sees the complete file.
    const auto write = [&](const char* extension, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(cache / (key + extension), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Bytes that none of the three kinds of cache file accepts, as the removals below show.
    const std::vector<std::uint8_t> garbled{0x93, 0x01, 0xc1, 0xff};
    const auto exists = [&](const char* extension) {
        return std::filesystem::exists(cache / (key + extension));
    };
    // The hosts each UDP send of the posted commands went to, in order.
    const auto requests = [&] {
        // Takes the commands out of the recorder, so each call gives only what was posted since
        // the one before. This is why some calls below are made just to drop their result.
        std::vector<std::string> hosts;
        for (const auto& command : net.take()) {
            if (const auto* send = test::feed_group_udp(command)) {
                hosts.push_back(send->host + ":" + std::to_string(send->port));
            }
        }
        return hosts;
    };
    // One request to a remote source is two datagrams, so this pair stands for being asked once; a
    // second request would make the list four long.
    const std::vector<std::string> from_first{"10.0.0.5:7000", "10.0.0.5:4100"};
    settings.port = 4100;
    set_source(0, 0x0A000005, 3);

    // Both garbled beside a good waveform: both go, one request brings both back.
    write(".bg", garbled);
    write(".cues", garbled);
    // Lives until the end of the test, as the line about not asking again is looked for only after
    // all three broken answers.
    LogCapture log;
    // The waveform's load succeeds here, so the request can only come from the two broken files
    // found with it.
    run(ac::TrackChanged{"Healing", "", "", 1});
    EXPECT_FALSE(exists(".bg"));
    EXPECT_FALSE(exists(".cues"));
    // Two files are gone but only one request went out, since a request is for the track and not
    // for a single file.
    EXPECT_EQ(requests(), from_first);
    EXPECT_EQ(main_waves.calls, std::vector<std::string>{"load 0 " + key});

    // The answer is broken again: removed, and not asked for a second time.
    struct Arrival
    {
        const char* extension;
        AppCommand command;
    };
    // The waveform was not broken before, yet its broken file causes no request either: the one
    // attempt is counted for track and source, not for each kind of file.
    const Arrival broken_answers[] = {
        {".bg", ac::BeatgridArrived{key}},
        {".cues", ac::CuesArrived{key}},
        {".rwf", ac::WaveformArrived{key}},
    };
    for (const auto& answer : broken_answers) {
        write(answer.extension, garbled);
        // Each arrival checks its own file, which must be gone when the command returns.
        run(answer.command);
        EXPECT_FALSE(exists(answer.extension)) << answer.extension;
        EXPECT_TRUE(requests().empty()) << answer.extension;
    }
    EXPECT_NE(log.text().find("Not requesting track " + key + " again from 10.0.0.5"), std::string::npos)
        << log.text();
    // A broken waveform is not loaded: the decks keep what they show.
    EXPECT_EQ(std::count(main_waves.calls.begin(), main_waves.calls.end(), "reload 0"), 0);

    // The good files arrive and stay: the beat grid and the cue points are shown.
    write(".bg", waveform::test::beatgrid_bytes({waveform::test::marker(124.0F, 0.0F, 4, true)}));
    write(".cues", cues_file({{180.0F, "Drop", true}, {12.5F, "Intro", false}}));
    write(".rwf", waveform::test::rwf(2, 100));
    main_waves.calls.clear();
    run(ac::BeatgridArrived{key});
    run(ac::CuesArrived{key});
    run(ac::WaveformArrived{key});
    // Files that pass their checks must not be removed by the same code that cleared the broken
    // ones.
    EXPECT_TRUE(exists(".bg") && exists(".cues") && exists(".rwf"));
    // The cue points are missing from this list because they fill the bridge's rows and do not go
    // through the waveform manager.
    EXPECT_EQ(main_waves.calls, (std::vector<std::string>{"beatgrid 0", "reload 0"}));
    EXPECT_EQ(main().deck_track_cues_row(0)->size(), 2);
    EXPECT_TRUE(requests().empty());

    // Another source showing the track is asked once in its turn.
    set_source(1, 0x0A000006, 1);
    // Breaks the cue file only, so that the good beat grid beside it can be shown to survive the
    // check.
    write(".cues", garbled);
    run(ac::TrackChanged{"Healing", "", "", 2});
    EXPECT_FALSE(exists(".cues"));
    EXPECT_TRUE(exists(".bg"));
    const std::vector<std::string> from_second{"10.0.0.6:7000", "10.0.0.6:4100"};
    EXPECT_EQ(requests(), from_second);
    // Its answer is lost: the next load of the track asks again for what is still missing; once the
    // files are back, a load asks nobody.
    run(ac::TrackChanged{"Other", "", "", 2});
    (void)requests();
    // The detour over "Other" is needed because a change to the title already shown is dropped
    // before any file is looked at. The requests for "Other" itself are taken out first.
    run(ac::TrackChanged{"Healing", "", "", 2});
    EXPECT_EQ(requests(), from_second);
    // With this file all of the track's files are there again, so the load that follows has
    // nothing left to ask for.
    write(".cues", cues_file({{12.5F, "Intro", false}}));
    run(ac::TrackChanged{"Other", "", "", 2});
    (void)requests();
    run(ac::TrackChanged{"Healing", "", "", 2});
    EXPECT_TRUE(requests().empty());
}

// A region comes either from the given in and out points or from a length in beats, and is empty
// when neither can be worked out. All three managers of the deck must get the same one.
TEST_F(ControllerTest, LoopRegionTable)
{
    struct Case
    {
        // The values are the length in beats, the in and out points, the position in seconds, the
        // tempo and the deck, as the log line further down shows.
        ac::LoopChanged command;
        std::optional<std::pair<double, double>> region;
    };
    // Given points win over the beats. Without them, 4 beats at 120 per minute last 4 * 60 / 120 =
    // 2 seconds, so a loop at 10 ends at 12. A tempo of 0, a length of 0 and no length each give
    // no region.
    const Case cases[] = {
        {{4.0, std::make_pair(1.0, 2.0), 10.0, 120.0, 1}, std::make_pair(1.0, 2.0)},
        {{4.0, std::nullopt, 10.0, 120.0, 1}, std::make_pair(10.0, 12.0)},
        {{4.0, std::nullopt, 10.0, 0.0, 1}, std::nullopt},
        {{0.0, std::nullopt, 10.0, 120.0, 1}, std::nullopt},
        {{std::nullopt, std::nullopt, 10.0, 120.0, 1}, std::nullopt},
    };
    for (const auto& test : cases) {
        // A region no case expects, so that an empty result proves the manager was told to clear
        // its loop and not merely left alone.
        main_waves.last_region = std::make_pair(-1.0, -1.0);
        run(test.command);
        EXPECT_EQ(main_waves.last_region, test.region);
        EXPECT_EQ(monitor_waves.last_region, test.region);
        EXPECT_EQ(deck_waves[0].last_region, test.region);
    }
    main_waves.calls.clear();
    // There is no deck 7, so not even an empty region is passed on.
    run(ac::LoopChanged{4.0, std::nullopt, 1.0, 120.0, 7});
    EXPECT_TRUE(main_waves.calls.empty());

    // Position and tempo are written with three and two decimals after the point.
    LogCapture log;
    // 4 beats at 124.5 last about 1.928 seconds, which puts the end near 82.028. The expected text
    // stops at "82.027" and so does not depend on the last digits of the number.
    run(ac::LoopChanged{4.0, std::nullopt, 80.1, 124.5, 2});
    EXPECT_NE(log.text().find("Deck 2 loop: beats=Some(4) in_out=None pos=80.100 bpm=124.50 -> region "
                              "Some((80.1, 82.027"),
              std::string::npos)
        << log.text();
}

// A reload takes the title already in the main row, looks up its start in the setlist again and
// passes the texts on to the deck's window.
TEST_F(ControllerTest, ReloadDeckRecomputesTheOffsetAndIgnoresDecksOutOfRange)
{
    // 0 and 7 lie just outside the six decks and must reach no manager.
    run(ac::ReloadDeck{0});
    run(ac::ReloadDeck{7});
    EXPECT_TRUE(main_waves.calls.empty());

    setlist->manager.add_track("Gamma", 3600.0);
    // The setlist knows the track without the mark, so finding the 3600 seconds shows that the
    // mark is left out of the lookup.
    show_title(2, "(fuz) Gamma");
    main().deck(2)->set_artist("G");
    // Deck 3 is row 2; being live, its new offset must also become the live offset.
    select_live_deck(3);
    run(ac::ReloadDeck{3});
    EXPECT_EQ(main_waves.calls, std::vector<std::string>{"reload 2"});
    EXPECT_EQ(main().deck_or_empty(2).setlist_offset(), "01:00:00:00");
    EXPECT_DOUBLE_EQ(live->live().live_offset, 3600.0);
    // The title and artist were set on the main bridge alone, so their presence here shows that
    // the reload carried them over, mark included.
    EXPECT_EQ(windows.decks[2].bridge.deck_or_empty(2).title(), "(fuz) Gamma");
    EXPECT_EQ(windows.decks[2].bridge.deck_or_empty(2).artist(), "G");
    EXPECT_EQ(windows.decks[2].bridge.deck_or_empty(2).setlist_offset(), "01:00:00:00");
    // Under a frame: no text.
    setlist->manager.add_track("Tiny", 0.01);
    show_title(2, "Tiny");
    run(ac::ReloadDeck{3});
    // The text of the earlier track has to be replaced by an empty one and not left standing.
    EXPECT_EQ(main().deck_or_empty(2).setlist_offset(), "");
}

// Copying moves texts and waveform at once and leaves the rest to a reload it posts for the
// target. That post is made whether or not anything was copied.
TEST_F(ControllerTest, CopyDeckTable)
{
    struct Case
    {
        std::uint8_t from, to;
        const char* from_title;
        std::vector<std::string> main_calls; // waveform loads on the main manager
        const char* to_title_after;          // row to-1 afterwards (when in range)
    };
    const std::string key = compute_md5_hex("Song");
    const Case cases[] = {
        {1, 2, "(fuz) Song", {"load 1 " + key}, "(fuz) Song"},
        {1, 2, "", {}, ""},          // no title: texts copied, nothing loaded
        {1, 7, "Song", {}, nullptr}, // target out of range: only the reload post
        {0, 2, "Song", {}, "Old"},   // source out of range: nothing copied
        {3, 3, "Song", {"load 2 " + key}, "Song"},
    };
    // The windows live through all cases, so every row gets a known title again before each one.
    for (const auto& test : cases) {
        for (int row = 0; row < 6; ++row) {
            show_title(row, "Old");
        }
        // The source row exists only for decks 1 to 6; the case with source 0 would otherwise
        // write to row -1.
        if (test.from >= 1 && test.from <= 6) {
            show_title(test.from - 1, QString::fromUtf8(test.from_title));
            main().deck(test.from - 1)->set_artist("Art");
        }
        main_waves.calls.clear();
        run(ac::CopyDeck{test.from, test.to});
        // The load uses the key of "Song" even where the title has the fuzzy mark, and it names
        // the target row, not the source's.
        EXPECT_EQ(main_waves.calls, test.main_calls) << int(test.from) << "->" << int(test.to);
        if (test.to_title_after != nullptr) {
            EXPECT_EQ(title(test.to - 1), QString::fromUtf8(test.to_title_after));
        }
        const auto posted = own.take();
        // Exactly one reload, carrying the target's number as given. For deck 7 this is harmless
        // to the rows, as a reload ignores decks out of range.
        ASSERT_EQ(posted.size(), 1U);
        EXPECT_EQ(std::get<ac::ReloadDeck>(posted[0]).deck, test.to);
    }
    // Deck 2 keeps the key it got in the first case: the later copy without a title loads nothing
    // and does not replace it.
    EXPECT_TRUE(feed::deck_track_key_equals(1, key));
    EXPECT_EQ(main().deck_or_empty(1).artist(), "Art");
}

// Checks for each pair what changes places, what stays with its row and what follows the published
// routing. Refused pairs must leave everything alone.
TEST_F(ControllerTest, SwapDecksTable)
{
    struct Case
    {
        std::uint8_t a, b;
        bool swaps;
    };
    // The refused ones are a deck with itself and a deck number outside 1 to 6. The last pair has
    // the higher deck first, so the order of the two numbers must not matter.
    const Case cases[] = {{1, 2, true}, {2, 2, false}, {0, 2, false}, {1, 7, false}, {6, 5, true}};
    (void)cuelist->manager.add_cue("First", 1.0, 1.0);
    for (const auto& test : cases) {
        for (int row = 0; row < 6; ++row) {
            // Each row gets a title of its own, T1 to T6, so that a title in the wrong place can
            // be recognised.
            show_title(row, QString("T%1").arg(row + 1));
        }
        show_title(0, "(fuz) First");
        main().deck(0)->set_album("Album 1");
        main().deck_track_cues_row(0)->replace_rows({CueTableRow{}});
        // Rows moved by the case before are cleared, or their markers would be counted in this
        // one.
        for (int row = 0; row < 6; ++row) {
            main().deck_cues_row(row)->replace_rows({});
        }
        // One marker for "First", the only cue in the list, placed with the deck that shows the
        // track.
        main().deck_cues_row(0)->replace_rows(cue_rows_for_track(cuelist->manager, "First", 30.0));
        main_waves.calls.clear();
        // The processing thread has published the swap of the two decks' source decks; the pickers
        // show something else, so that a picker set from the routing shows.
        qm::test::set_deck_column(main(), &ui::DeckValues::set_source_deck_index, std::vector<int>(6, 9));
        // Published before the command runs, because the swap sets its pickers from the routing
        // and does not swap the picker values themselves.
        feed::DeckRouting routing_after = live->routing();
        for (std::size_t k = 0; k < 6; ++k) {
            // Deck k + 1 listens to source deck k + 1, so before the swap each deck has a
            // different and predictable value.
            routing_after.decks[k].source_deck = static_cast<std::uint8_t>(k + 1);
        }
        if (test.swaps) {
            std::swap(routing_after.decks[test.a - 1U].source_deck,
                      routing_after.decks[test.b - 1U].source_deck);
        }
        live->publish_routing(routing_after);
        // An accepted case sets these flags, so they are cleared to show what the current case
        // does.
        c.reloads->main = false;
        c.reloads->monitor = false;
        run(ac::SwapDecks{test.a, test.b});
        const auto posted = own.take();
        const std::string label = std::to_string(test.a) + "<->" + std::to_string(test.b);
        if (!test.swaps) {
            EXPECT_TRUE(posted.empty()) << label;
            EXPECT_TRUE(main_waves.calls.empty()) << label;
            for (int row = 0; row < 6; ++row) {
                // The 9 put in beforehand is still there, so a refused swap did not even refresh
                // the pickers.
                EXPECT_EQ(main().deck_or_empty(row).source_deck_index(), 9) << label;
            }
            EXPECT_FALSE(c.reloads->main) << label;
            continue;
        }
        const int a = test.a - 1;
        const int b = test.b - 1;
        // Both pickers show the published routing.
        EXPECT_EQ(main().deck_or_empty(a).source_deck_index(), b) << label;
        // After swapping decks 1 and 2, deck 1 has source deck 2. The picker counts from 0 and
        // shows 1, which is the row of the other deck.
        EXPECT_EQ(main().deck_or_empty(b).source_deck_index(), a) << label;
        for (int row = 0; row < 6; ++row) {
            if (row != a && row != b) {
                EXPECT_EQ(main().deck_or_empty(row).source_deck_index(), 9) << label;
            }
        }
        EXPECT_TRUE(c.reloads->main) << label;
        EXPECT_TRUE(c.reloads->monitor) << label;
        // What the rows showed before the swap. Only row 0 differs from its T number, as it was
        // given the marked title.
        const QString old_a = a == 0 ? QString("(fuz) First") : QString("T%1").arg(test.a);
        const QString old_b = QString("T%1").arg(test.b);
        EXPECT_EQ(title(a), old_b) << label;
        EXPECT_EQ(title(b), old_a) << label;
        EXPECT_EQ(windows.monitor.bridge.deck_or_empty(b).title(), old_a);
        // One reload for each deck, in the order in which the command named them.
        ASSERT_EQ(posted.size(), 2U);
        EXPECT_EQ(std::get<ac::ReloadDeck>(posted[0]).deck, test.a);
        EXPECT_EQ(std::get<ac::ReloadDeck>(posted[1]).deck, test.b);
        // The remembered key moves with the title, so a track change to what the deck now shows
        // can be recognised as no change.
        EXPECT_TRUE(feed::deck_track_key_equals(static_cast<std::size_t>(a), compute_md5_hex(to_std(old_b))));
        if (a == 0) {
            // Cue-list markers and albums move; the feed's cue points stay with their row.
            EXPECT_EQ(main().deck_or_empty(b).album(), "Album 1");
            EXPECT_EQ(main().deck_cues_row(b)->size(), 1);
            EXPECT_EQ(main().deck_cues_row(a)->size(), 0);
            EXPECT_EQ(main().deck_track_cues_row(0)->size(), 1);
            // The titles have changed places, so row 0 loads T2 and row 1 loads "First", whose key
            // is taken without the mark.
            EXPECT_EQ(main_waves.calls, (std::vector<std::string>{"load 0 " + compute_md5_hex("T2"),
                                                                  "load 1 " + compute_md5_hex("First")}));
        }
    }
}

// Adds the web feature's UI side with a recording chat view, so that one source list command can
// be followed to the pickers and to the chat's recipients.
class SourceListTest : public ControllerTest
{
  protected:
    void set_sources(const std::array<std::uint32_t, 6>& sources)
    {
        // Changes only the addresses; the decks keep their source deck numbers, and the mixer its
        // source.
        feed::DeckRouting r = live->routing();
        for (std::size_t k = 0; k < 6; ++k) {
            r.decks[k].source_id = sources[k];
        }
        live->publish_routing(r);
    }

    SourceListTest()
    {
        // No selection in any picker, so an index of 0 or more in a test was put there by the
        // command or by the test.
        qm::test::set_deck_column(main(), &ui::DeckValues::set_source_address_index, std::vector<int>(6, -1));
        // The chat window's recipients, as the web feature's UI side sets them from the sources shown.
        services::UiSideContext ui_side{program, objects, *routes, stops, set_ups};
        // Has to run before the chat is looked up, since `objects` is empty until the feature's
        // start has provided it.
        web::make_web_feature(nullptr, nullptr)->start_ui(ui_side);
        objects.find<web::Chat>()->set_view([this] { return &chat; });
        // Gives the controller the routes the feature registered on; without this the source list
        // would reach no feature.
        c.features = routes;
    }

    class FakeChat final : public web::ChatView
    {
      public:
        void set_chat_recipients(const std::vector<std::string>& value) override { recipients = value; }
        void append_chat_message(const std::string&, const std::string&, const std::string&) override {}
        std::vector<std::string> recipients;
    };

    // The start's context refers to these objects, so they are members and last as long as the
    // test.
    services::ProvidedObjects objects;
    std::shared_ptr<services::UiRoutes> routes = std::make_shared<services::UiRoutes>();
    const services::FeatureContext program;
    std::vector<std::function<void()>> stops;
    std::vector<std::function<void()>> set_ups;
    FakeChat chat;
};

TEST_F(SourceListTest, AutoAssignFillsUnassignedDecksAndTheMixerWithTheFirstAddress)
{
    // Set before the list arrives, as the assignment is made while the command is handled.
    c.auto_assign = true;
    // Decks 4 to 6 have a source already and must keep it, although it is not the first of the
    // list.
    set_sources({0, 0, 0, 0x0A000009, 0x0A000009, 0x0A000009});
    LogCapture log;
    // The command below carries no list, so it has to be published first; the controller reads the
    // newest from the slot.
    live->source_list.publish({"10.0.0.7", "10.0.0.9"});
    run(ac::SourceListChanged{});
    // Builds a state from the routing alone, in the same way as the fixture's save, so it can be
    // compared with the file as a whole.
    const AppStateFile state = feed::with_routing({}, live->routing());
    EXPECT_EQ(state.sources, (std::array<std::uint32_t, 6>{0x0A000007, 0x0A000007, 0x0A000007, 0x0A000009,
                                                           0x0A000009, 0x0A000009}));
    EXPECT_EQ(state.mixer_source, 0x0A000007U);
    EXPECT_EQ(live->deck(0).source_id, 0x0A000007U);
    EXPECT_EQ(live->routing().mixer_source, 0x0A000007U);
    // The file written on assignment holds the final routing, with the mixer's source too, and not
    // only an intermediate step.
    EXPECT_EQ(load_app_state(temp / "state.json"), state);
    EXPECT_EQ(main().source_addresses()->rows(), (std::vector<QString>{"10.0.0.7", "10.0.0.9"}));
    EXPECT_EQ(qm::test::deck_column(main(), &ui::DeckValues::source_address_index),
              (std::vector<int>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(main().mixer_source_index(), 0);
    // "Everyone" comes ahead of the addresses, so a recipient's place is one more than its place
    // in the source picker.
    EXPECT_EQ(chat.recipients, (std::vector<std::string>{"Everyone", "10.0.0.7", "10.0.0.9"}));
    EXPECT_NE(log.text().find("Auto-assigning BRV source 10.0.0.7 to deck 3"), std::string::npos);
    EXPECT_NE(log.text().find("Auto-assigning BRV source 10.0.0.7 to the mixer"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(temp / "state.json"));
}

// Without auto-assign a new list changes what the pickers select, but the routing stays exactly as
// it was.
TEST_F(SourceListTest, PickerIndexesFollowTheListWithoutAutoAssign)
{
    qm::test::set_deck_column(main(), &ui::DeckValues::set_source_address_index,
                              std::vector<int>{-1, 5, -1, -1, -1, -1});
    // 0x7F000002 is a loopback address, which is written as "Local" and so is found as row 1 of
    // the list.
    set_sources({0x7F000002, 0x0A000001, 0, 0, 0, 0});
    feed::DeckRouting r = live->routing();
    r.mixer_deck = 1;
    live->publish_routing(r);
    live->source_list.publish({"10.0.0.8", "Local"});
    run(ac::SourceListChanged{});
    // "Local" selects its row; an address not in the list keeps its previous index.
    EXPECT_EQ(qm::test::deck_column(main(), &ui::DeckValues::source_address_index),
              (std::vector<int>{1, 5, -1, -1, -1, -1}));
    EXPECT_EQ(main().mixer_deck(), 1);
    EXPECT_EQ(live->deck(2).source_id, 0U); // nothing assigned
    // No routing command was applied at all, which also rules out one that wrote back the same
    // values.
    EXPECT_EQ(routing.applied, 0);
}

TEST_F(SourceListTest, AWakeShowsTheNewestListAndAnUnchangedListRedoesNothing)
{
    // Three lists published while one wake waits: the UI shows only the newest.
    ASSERT_TRUE(live->source_list.publish({"10.0.0.1"}));
    // `publish` returns true when a wake has to be posted. One is already due from the first list,
    // so these two only replace the list it will find.
    EXPECT_FALSE(live->source_list.publish({"10.0.0.1", "10.0.0.2"}));
    EXPECT_FALSE(live->source_list.publish({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    run(ac::SourceListChanged{});
    EXPECT_EQ(main().source_addresses()->rows(), (std::vector<QString>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(chat.recipients, (std::vector<std::string>{"Everyone", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    // Handling the command has used up the wake, so the next change will ask for a new one.
    EXPECT_FALSE(live->source_list.wake_pending());

    // A second wake for the same list (one that raced with the first) touches neither the picker nor
    // the chat recipients.
    chat.recipients.clear();
    // A row no source list contains: if the command filled the picker again, it would be gone.
    main().source_addresses()->replace_rows({QString("untouched")});
    run(ac::SourceListChanged{});
    EXPECT_EQ(main().source_addresses()->rows(), (std::vector<QString>{"untouched"}));
    EXPECT_TRUE(chat.recipients.empty());

    // The next change is shown again.
    ASSERT_TRUE(live->source_list.publish({"10.0.0.4"}));
    run(ac::SourceListChanged{});
    EXPECT_EQ(main().source_addresses()->rows(), (std::vector<QString>{"10.0.0.4"}));
}

// Each mode decides differently whether a level selects a new live deck. The level itself is kept
// in every mode, for decks that exist.
TEST_F(ControllerTest, FaderLevelsByMode)
{
    // LTP: even a fader going down selects its deck.
    configure(&feed::LiveConfiguration::fader_control_mode, 1);
    run(ac::FaderLevel{0.1F, 3});
    auto posted = mediator.take();
    ASSERT_EQ(posted.size(), 1U);
    // The last number is the chosen deck, counted from 1, so deck 3 is sent although its level of
    // 0.1 is low.
    EXPECT_EQ(std::get<mediator_message::Numeric>(posted[0]), (mediator_message::Numeric{0, 0, 3.0}));
    // Kept for the display refresh, which shows it at its next tick; the windows are not touched here.
    EXPECT_DOUBLE_EQ(c.fader_levels->level(2), static_cast<double>(0.1F));
    EXPECT_DOUBLE_EQ(main().deck_or_empty(2).level(), 0.0);
    EXPECT_DOUBLE_EQ(windows.monitor.bridge.deck_or_empty(2).level(), 0.0);
    EXPECT_DOUBLE_EQ(windows.decks[2].bridge.deck_or_empty(2).level(), 0.0);

    // Held to 0..1, NaN as 0; each level counts as a change of what the display shows.
    configure(&feed::LiveConfiguration::fader_control_mode, 0);
    // Remembered so that the three levels below can be counted without depending on what came
    // before.
    const std::uint64_t changes = display_changes->changes();
    run(ac::FaderLevel{1.7F, 4});
    EXPECT_DOUBLE_EQ(c.fader_levels->level(3), 1.0);
    run(ac::FaderLevel{-0.5F, 5});
    EXPECT_DOUBLE_EQ(c.fader_levels->level(4), 0.0);
    // Goes to deck 4, which stands at 1.0, so the 0 that follows can only come from this command
    // and not from the start value.
    run(ac::FaderLevel{std::numeric_limits<float>::quiet_NaN(), 4});
    EXPECT_DOUBLE_EQ(c.fader_levels->level(3), 0.0);
    EXPECT_EQ(display_changes->changes(), changes + 3);
    // Bit k stands for row k, so rows 2, 3 and 4 give 4 + 8 + 16. Deck 3 is among them because its
    // change in the first part has not been taken yet.
    EXPECT_EQ(c.fader_levels->take_changed(), 0b11100); // decks 3, 4 and 5
    // In mode 0 no fader picks a live deck, whatever its level.
    EXPECT_TRUE(mediator.take().empty());

    configure(&feed::LiveConfiguration::fader_control_mode, 2); // HTP: the highest fader leads
    select_live_deck(1);
    // Deck 2 at 0.9 is above the others, whose kept levels are 0 or 0.1, and deck 1 is live, so a
    // change to deck 2 is asked for.
    run(ac::FaderLevel{0.9F, 2});
    posted = mediator.take();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(std::get<mediator_message::Numeric>(posted[0]).value, 2.0);
    run(ac::FaderLevel{0.9F, 7});
    EXPECT_TRUE(mediator.take().empty());
    // Taking cleared the earlier bits, so only row 1 is left.
    EXPECT_EQ(c.fader_levels->take_changed(), 0b10); // deck 7 is none
}

// Which side a deck is on follows from its source deck, not from its own number, and the first
// matching deck of those in use is chosen.
TEST_F(ControllerTest, CrossfaderPicksTheFirstDeckOfTheSide)
{
    configure(&feed::LiveConfiguration::fader_control_mode, 3);
    configure(&feed::LiveConfiguration::deck_count, 4);
    // Crosses the numbers: deck 1 plays source deck 2, while decks 2 and 3 play source deck 1. A
    // choice by the program's own deck numbers would give different results.
    set_source(0, 1, 2);
    set_source(1, 1, 1);
    set_source(2, 1, 1);
    // The middle belongs to neither side and selects nothing.
    run(ac::CrossfaderLevel{0.5F});
    EXPECT_TRUE(mediator.take().empty());
    // The low side wants source deck 1. Deck 1 has source deck 2 and is passed over, so deck 2 is
    // the first match, ahead of deck 3.
    run(ac::CrossfaderLevel{0.2F});
    auto posted = mediator.take();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(std::get<mediator_message::Numeric>(posted[0]).value, 2.0);
    select_live_deck(1);
    // The high side leads to deck 1, which has source deck 2 and has just been made live, so there
    // is nothing to ask for.
    run(ac::CrossfaderLevel{0.8F});
    EXPECT_TRUE(mediator.take().empty());               // already live
    configure(&feed::LiveConfiguration::deck_count, 0); // only deck 1 is scanned
    // Deck 1 is on the other side and decks 2 and 3 are no longer looked at, so the same side that
    // gave deck 2 above now gives none.
    run(ac::CrossfaderLevel{0.1F});
    EXPECT_TRUE(mediator.take().empty());
    // In a mode other than 3 the crossfader has no say, even though its position and the routing
    // would allow a choice.
    configure(&feed::LiveConfiguration::fader_control_mode, 2);
    run(ac::CrossfaderLevel{0.1F});
    EXPECT_TRUE(mediator.take().empty());
}

// Follows the cue window's texts, a deck's markers, the setlist and the cue list through their
// refresh commands.
TEST_F(ControllerTest, CueCommandsAndRefreshes)
{
    // 5000000000 does not fit the bridge's int, so the expected value is the largest one,
    // 2147483647, and not a number wrapped round.
    run(ac::NextCue{"Chorus", 5000000000ULL, true});
    EXPECT_EQ(main().cue_window_text(), "Chorus");
    EXPECT_EQ(main().cue_window_value(), 2147483647);
    EXPECT_TRUE(main().cue_window_in_beats());
    EXPECT_EQ(windows.cue.bridge.cue_window_text(), "Chorus");

    run(ac::CueFired{"Drop"});
    // The text is the same the second time, so only the count can tell the window that another cue
    // was fired.
    run(ac::CueFired{"Drop"});
    EXPECT_EQ(windows.cue.bridge.cue_window_event_text(), "Drop");
    EXPECT_EQ(windows.cue.bridge.cue_window_event_count(), 2);

    // A track without an entry keeps its markers.
    show_title(0, "Unknown");
    main().deck_cues_row(0)->replace_rows({CueTableRow{}});
    run(ac::RefreshDeckCues{1});
    EXPECT_EQ(main().deck_cues_row(0)->size(), 1);
    (void)cuelist->manager.add_cue("Known", 1.0, 2.0);
    (void)cuelist->manager.add_cue("Known", 0.5, 1.0);
    show_title(0, "(fuz) Known");
    std::vector<std::string> refreshed;
    // Stands for the cue editor's own refresh and notes for which track it was asked.
    c.cue_editor.refresh_models = [&](const std::string& t) { refreshed.push_back(t); };
    // The editor has this track open. That is why it is refreshed together with the deck, under
    // the title without the mark.
    link->title = "Known";
    run(ac::RefreshDeckCues{1});
    EXPECT_EQ(refreshed, std::vector<std::string>{"Known"});
    ASSERT_EQ(main().deck_cues_row(0)->size(), 2);
    // The cue at 0.5 was added second but comes first, so the rows are in order of time.
    EXPECT_FLOAT_EQ(main().deck_cues_row(0)->value(0).time, 0.5F);

    setlist->manager.add_track("S", 61.0);
    // A hidden window is not filled; the count of fills stays 0 until it is visible and the
    // command comes again.
    windows.setlist.visible = false;
    run(ac::RefreshSetlistWindow{});
    EXPECT_EQ(windows.setlist.fills, 0);
    windows.setlist.visible = true;
    run(ac::RefreshSetlistWindow{});
    ASSERT_EQ(windows.setlist.rows.size(), 1U);
    // 61 seconds are one minute and one second, which are the two "01" texts.
    EXPECT_EQ(windows.setlist.rows[0], (SetlistRow{"00", "00", "01", "01", "S", 0}));
    run(ac::RefreshCueListWindow{});
    // Both cues of "Known" are shown; the earlier markers of "Unknown" were put on the bridge only
    // and are not in the list.
    EXPECT_EQ(windows.cue_list.rows.size(), 2U);
    EXPECT_EQ(windows.cue_list.rows[0].track, "Known");
}

// Late commands may still be handled when the main window is already gone; they must neither load
// nor post anything.
TEST_F(ControllerTest, CommandsAfterTheMainWindowHasGoneAreDropped)
{
    windows.has_main = false;
    run(ac::TrackChanged{"Gone", "", "", 1});
    run(ac::CopyDeck{1, 2});
    run(ac::FaderLevel{0.5F, 1});
    EXPECT_TRUE(main_waves.calls.empty());
    EXPECT_TRUE(own.posted().empty());
    windows.has_main = true;
    // Read once the window is back: the track change was dropped for good and not kept for later.
    EXPECT_EQ(title(0), "");
}

// Uses a real queue, so commands posted while others are handled are run as they are in the
// program.
TEST_F(ControllerTest, ControllerStepHandlesQueuedCommandsInOrderAndTheLogFlushes)
{
    CommandQueue<AppCommand> queue;
    // The controller now posts to the same queue the step empties, which is what lets the copy's
    // reload be handled in the same step.
    c.own_queue = &queue;
    show_title(0, "One");
    (void)queue.post(ac::CopyDeck{1, 2});
    (void)queue.post(ac::ToggleRemainingTime{1}); // ignored here
    // CopyDeck's own ReloadDeck comes after everything queued before it.
    EXPECT_EQ(run_app_controller_step(c, queue), 3U);
    // The step counted three commands: the copy, the ignored toggle and the reload which the copy
    // added behind them.
    EXPECT_EQ(title(1), "One");
    EXPECT_EQ(main_waves.calls, (std::vector<std::string>{"load 1 " + compute_md5_hex("One"), "reload 1"}));
    // Nothing is left over, and the reload posted no further command.
    EXPECT_EQ(run_app_controller_step(c, queue), 0U);

    // Only adds an entry to the pending ones; the tick below writes it to the file and empties the
    // list.
    logger.record_track_change("t", "a", "b", 1);
    flush_track_log_tick(logger);
    EXPECT_TRUE(logger.pending().empty());
    std::ifstream written(temp / "track_log.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(written, line));
    // Searches for a part of the line, so fields before and after these four do not matter.
    EXPECT_NE(line.find(R"("title":"t","artist":"a","album":"b","event":"track_changed_deck_1")"),
              std::string::npos);
}

// Writes each call that concerns a track into one list, so the order between waveforms, texts,
// grids and cue points can be checked.
class RecordingNdi final : public ndi::NdiOutput
{
  public:
    // The settings calls are accepted and not recorded, so starting the UI side leaves no entries
    // among the track calls.
    void set_enabled(bool) override {}
    void set_frame_rate(double) override {}
    void set_full_ui(bool) override {}
    void set_window_seconds(double) override {}
    void load_waveform(std::size_t deck, const std::string& key) override
    {
        calls.push_back("wave " + std::to_string(deck) + " " + key);
    }
    void load_beatgrid(std::size_t deck, const std::string& key) override
    {
        calls.push_back("grid " + std::to_string(deck) + " " + key);
    }
    void set_track_text(std::size_t deck, const std::string& title, const std::string& artist) override
    {
        calls.push_back("text " + std::to_string(deck) + " " + title + " / " + artist);
    }
    void try_load_cues(std::size_t deck, const std::string& key) override
    {
        calls.push_back("cues " + std::to_string(deck) + " " + key);
    }
    std::vector<std::string> calls;
};

// NDI's UI side as the program starts it, on the windows' views and the controller's UI events, its
// slot holding `output`.
void start_ndi_ui_side(ControllerContext& c, FakeWindows& windows, std::shared_ptr<ndi::NdiOutput> output)
{
    auto slot = std::make_shared<ndi::SharedNdiOutput>();
    slot->output = std::move(output);
    auto routes = std::make_shared<services::UiRoutes>();
    services::ProvidedObjects objects;
    // The pointer has no owner behind it: the views belong to `windows` and are not deleted
    // through it. `windows` must therefore outlive the feature's use of them.
    objects.provide<ui::DisplayViews>(
        std::shared_ptr<ui::DisplayViews>(std::shared_ptr<void>(), &windows.views()));
    // These serve the start only and end with this function; the routes go on living in the
    // controller's context.
    const services::FeatureContext program;
    std::vector<std::function<void()>> stops;
    std::vector<std::function<void()>> set_ups;
    services::UiSideContext ui_side{program, objects, *routes, stops, set_ups};
    ndi::make_ndi_feature(slot)->start_ui(ui_side);
    // From here on the controller's events reach the handlers that the start registered.
    c.features = routes;
}

// The output and the cue editor are told of tracks, arrivals and loops beside the windows, each
// with the part it needs.
TEST_F(ControllerTest, NdiAndTheCueEditorFollowTracksAndArrivals)
{
    auto ndi = std::make_shared<RecordingNdi>();
    start_ndi_ui_side(c, windows, ndi);
    std::vector<std::string> editor;
    c.cue_editor.on_arrival = [&](const std::string& key, bool wave) {
        editor.push_back((wave ? "wave " : "grid ") + key);
    };
    c.cue_editor.set_loop_region = [&](LoopRegion region) { editor.push_back(region ? "loop" : "no loop"); };

    run(ac::TrackChanged{"Both", "Band", "", 2});
    // The same track on a second deck, so that a later arrival for its key has two rows to go to.
    run(ac::TrackChanged{"Both", "Band", "", 5});
    const std::string key = compute_md5_hex("Both");
    // For each deck the waveform key comes first and the texts second; rows count from 0.
    EXPECT_EQ(ndi->calls, (std::vector<std::string>{"wave 1 " + key, "text 1 Both / Band", "wave 4 " + key,
                                                    "text 4 Both / Band"}));
    ndi->calls.clear();
    // The Monitor not opened yet: the NDI picture still gets the track's texts.
    windows.has_monitor = false;
    run(ac::TrackChanged{"Solo", "Singer", "", 3});
    EXPECT_EQ(ndi->calls,
              (std::vector<std::string>{"wave 2 " + compute_md5_hex("Solo"), "text 2 Solo / Singer"}));
    windows.has_monitor = true;
    ndi->calls.clear();
    // An output started after the tracks loaded gets each shown deck's track and texts.
    run(ac::FeatureCommand::of(ndi::NdiStarted{}));
    // Filled decks only, in row order. Rows 0, 3 and 5 show no track and are left out.
    EXPECT_EQ(ndi->calls, (std::vector<std::string>{
                              "wave 1 " + key, "text 1 Both / Band", "wave 2 " + compute_md5_hex("Solo"),
                              "text 2 Solo / Singer", "wave 4 " + key, "text 4 Both / Band"}));
    ndi->calls.clear();
    run(ac::WaveformArrived{key});
    run(ac::BeatgridArrived{key});
    run(ac::CuesArrived{key});
    // Each arrival is handed on once for every deck with the track, one kind after the other.
    EXPECT_EQ(ndi->calls, (std::vector<std::string>{"wave 1 " + key, "wave 4 " + key, "grid 1 " + key,
                                                    "grid 4 " + key, "cues 1 " + key, "cues 4 " + key}));
    // The editor hears once for each key and not once for each deck, and a cue point arrival does
    // not go through `on_arrival`.
    EXPECT_EQ(editor, (std::vector<std::string>{"wave " + key, "grid " + key}));

    link->linked = true;
    // The link counts decks from 1 like the commands, so only the first of the two loops below
    // belongs to the editor.
    link->deck = 4;
    run(ac::LoopChanged{std::nullopt, std::make_pair(1.0, 2.0), 0.0, 0.0, 4});
    run(ac::LoopChanged{std::nullopt, std::make_pair(1.0, 2.0), 0.0, 0.0, 5});
    EXPECT_EQ(editor.back(), "loop");
    // The grid and waveform entries from above and one loop: the loop of deck 5 added nothing.
    EXPECT_EQ(editor.size(), 3U);
}

// A deck's track copied or swapped there reaches the output with the reload, and a later start gives it
// each deck's track as the decks show it now.
TEST_F(ControllerTest, NdiFollowsCopiedAndSwappedTracksAndAStartGivesThemAgain)
{
    auto ndi = std::make_shared<RecordingNdi>();
    start_ndi_ui_side(c, windows, ndi);
    run(ac::TrackChanged{"Alpha", "Band", "", 1});
    run(ac::TrackChanged{"Beta", "Duo", "", 2});
    run(ac::SwapDecks{1, 2});
    // Runs after the swap, so deck 3 gets "Beta", which deck 1 shows by then. Deck 2 has "Alpha".
    run(ac::CopyDeck{1, 3});
    // The swap and the copy only posted their reloads to the recorder, so they are run here by
    // hand, in their order.
    for (const AppCommand& command : own.take()) {
        run(command);
    }
    const std::string alpha = compute_md5_hex("Alpha");
    const std::string beta = compute_md5_hex("Beta");
    ASSERT_EQ(title(0), "Beta");
    ASSERT_EQ(title(2), "Beta");
    // Drops what the swap, copy and reloads sent, so the list below is the start's answer alone.
    ndi->calls.clear();
    run(ac::FeatureCommand::of(ndi::NdiStarted{}));
    EXPECT_EQ(ndi->calls,
              (std::vector<std::string>{"wave 0 " + beta, "text 0 Beta / Duo", "wave 1 " + alpha,
                                        "text 1 Alpha / Band", "wave 2 " + beta, "text 2 Beta / Duo"}));
}

// Loopback addresses have a name instead of numbers; the rest are written with the highest byte
// first, so 0xC0A80001 is 192.168.0.1.
TEST(ControllerHelpers, SourceTextAndAutoAssign)
{
    EXPECT_EQ(source_text(0x7F000002), "Local");
    EXPECT_EQ(source_text(0xC0A80001), "192.168.0.1");
    EXPECT_TRUE(auto_assign_from_environment("auto"));
    // The comparison is exact: capitals do not count, and a variable that is not set, passed as
    // null, means no.
    EXPECT_FALSE(auto_assign_from_environment("AUTO"));
    EXPECT_FALSE(auto_assign_from_environment(nullptr));
}

// A feature's own command goes to the handler its UI side registered for its type, with or without the
// main window; one whose handler throws is logged and the next still runs.
struct Blink
{
    // Carries the test's input: a negative number makes the handler throw, others are noted.
    int times = 0;
    static constexpr QueueAdmission admission = QueueAdmission::essential;
};

TEST(ControllerFeatureCommands, ReachTheHandlerOfTheirTypeWithOrWithoutTheMainWindow)
{
    auto routes = std::make_shared<services::UiRoutes>();
    std::vector<int> blinks;
    routes->commands.add<Blink>([&](const Blink& blink) {
        if (blink.times < 0) {
            // Thrown before the number is noted, so a failed command leaves no trace in `blinks`.
            throw std::runtime_error("no lamp");
        }
        blinks.push_back(blink.times);
    });
    // No windows are set yet, so the first two commands run with none at all and only the third
    // has a main window.
    ControllerContext c;
    c.features = routes;
    LogCapture log;
    handle_app_command(c, app_command::FeatureCommand::of(Blink{-1}));
    handle_app_command(c, app_command::FeatureCommand::of(Blink{2}));
    FakeWindows windows;
    c.windows = &windows;
    handle_app_command(c, app_command::FeatureCommand::of(Blink{3}));
    // 2 follows the failed command and is still handled; -1 is absent.
    EXPECT_EQ(blinks, (std::vector<int>{2, 3}));
    EXPECT_NE(log.text().find("Failed to handle application command: no lamp"), std::string::npos);
}

} // namespace
} // namespace qm::controller
