// Start-up in order, the settings failure, the shutdown saves, helper mode and the network thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include "app/features.hpp"
#include "app/program.hpp"
#include "app/shutdown_watchdog.hpp"
#include "app/track_change_log.hpp"
#include "app_test_support.hpp"
#include "audio/audio_service.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/link/link_commands.hpp"
#include "net/link/link_service.hpp"
#include "net/manager/listener_service.hpp"
#include "net/manager/network_thread.hpp"
#include "net/tcnet/tcnet_commands.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "project/project_workbook.hpp"
#include "support/quillmarsh_process.hpp"

namespace qm::app {
namespace {

using qm::test::read_text;
using qm::test::ScratchDir;
using qm::test::write_text;

// A UI that records instead of showing anything; its event loop returns at once.
class FakeUi final : public Ui
{
  public:
    explicit FakeUi(std::shared_ptr<test::Journal> journal, bool fail = false)
        : journal_(std::move(journal)), fail_(fail)
    {
    }
    Result<void> create_backend() override
    {
        journal_->add("ui backend");
        return fail_ ? Result<void>(make_error("no GPU back end")) : Result<void>();
    }
    std::function<void(std::uint32_t, std::string)> script_status_sink() override
    {
        return [journal = journal_](std::uint32_t id, const std::string& line) {
            journal->add(fmt::format("status line {} '{}'", id, line));
        };
    }
    void run_event_loop() override { journal_->add("ui loop"); }

  private:
    std::shared_ptr<test::Journal> journal_;
    bool fail_;
};

struct ProgramRig
{
    explicit ProgramRig(bool ui_fails = false)
        : test_seams(dir.path(), recording.services(), std::make_unique<FakeUi>(recording.journal, ui_fails))
    {
        seams.on_step = [journal = recording.journal](std::string_view step) {
            journal->add(std::string(step));
        };
    }
    std::filesystem::path folder() const { return dir / "QuillmarshViewerPro"; }
    std::string log_text() const { return qm::test::log_text(folder() / "logs"); }
    // Where the shutdown saves look: this rig's folder as XDG_CONFIG_HOME, no home from the password file.
    ConfigEnvironment shutdown_environment() const
    {
        ConfigEnvironment env;
        const std::string root = dir.path().string();
        env.get_env = [root](const char* name) -> std::optional<std::string> {
            return std::string(name) == "XDG_CONFIG_HOME" ? std::optional<std::string>(root) : std::nullopt;
        };
        env.password_home = [] { return std::optional<std::string>(); };
        return env;
    }

    ScratchDir dir;
    test::RecordingServices recording;
    test::TestSeams test_seams;
    MapEnvironment& env = test_seams.env;
    std::ostringstream& err = test_seams.err;
    ProgramSeams& seams = test_seams.seams;
};

TEST(Program, FirstRunStartsEverythingInOrderAndShutsDownWithItsSaves)
{
    ProgramRig rig;
    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    // Only the line about the (empty) built-in update key reaches standard error.
    EXPECT_EQ(rig.err.str().find("Error"), std::string::npos) << rig.err.str();

    std::vector<std::string> journal;
    std::vector<std::string> net;
    for (auto& entry : rig.recording.journal->entries()) {
        // The restart's commands are another test's business; here only that they reach the manager.
        (entry.rfind("net ", 0) == 0 ? net : journal).push_back(entry);
    }
    EXPECT_EQ(net, (std::vector<std::string>{"net brv listener 127.0.0.1:3650"}));
    const std::vector<std::string> expected{
        "crash reporting",
        "folders",
        "logging",
        "web certificate",
        "settings",
        "overrides",
        "project metadata",
        "mediator",
        "room code",
        "network thread",
        "audio start",
        "audio reload",
        "audio timer 30",
        "midi mapping",
        "midi start 0",
        "project lists 30",
        "legacy migration",
        "waveform managers",
        "lua engine 7,9",
        "app state",
        "audio reconfigure",
        "audio reload",
        "audio mix",
        "midi close",
        "midi clock false",
        "midi timecode false",
        "chat ciphers none", // the web viewer's restart builds them, as Apply does
        "track log discard",
        "track log false",
        "fuzzy false 0.8",
        "mcp 0", // the MCP feature's restart
        "restart services",
        "brv processing thread",
        "ui backend",
        "gui backend",
        "script status sink",
        "status line 4294967295 ''",
        "event loop",
        "ui loop",
        "track log flush",
        "save setlist",
        "save cuelist",
        "save metadata",
        "network manager gone 12345678",
        "engines stop",
        "midi stop",
        "audio stop",
        "released",
    };
    EXPECT_EQ(fmt::format("{}", fmt::join(journal, "\n")), fmt::format("{}", fmt::join(expected, "\n")));

    const auto settings = deserialize_settings(read_text(rig.folder() / "settings.json"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, default_settings());
    EXPECT_TRUE(std::filesystem::exists(rig.folder() / "state.json"));
    EXPECT_EQ(read_text(rig.folder() / "midi_mapping.json"), "[]");
    for (const char* folder : {"cache", "scripts", "backups", "logs"}) {
        EXPECT_TRUE(std::filesystem::is_directory(rig.folder() / folder)) << folder;
    }
    EXPECT_NE(rig.log_text().find("Shutting down"), std::string::npos);
}

// Saves interrupted by a crash or a kill leave their temporary files in the folder they save into:
// start-up removes them from every such folder, the cache too, and nothing else.
TEST(Program, StartUpRemovesTheTemporariesOfInterruptedSavesInEveryFolderItSavesInto)
{
    ProgramRig rig;
    const auto folder = rig.folder();
    const std::vector<std::filesystem::path> left = {
        folder / ".settings.json.tmp-a1b2c3d4",
        folder / "cache" / ".0123456789abcdef0123456789abcdef.rwf.tmp-zz00zz00",
        folder / "scripts" / ".extensions.lua.tmp-abcdefgh",
        folder / "backups" / ".state-20260314_091502.json.tmp-12345678",
    };
    // A file the cache keeps, a temporary one level further down, a link by a temporary's name.
    const std::vector<std::filesystem::path> kept = {
        folder / "cache" / "0123456789abcdef0123456789abcdef.rwf",
        folder / "cache" / "deeper" / ".x.rwf.tmp-abcdefgh",
        folder / "cache" / ".link.rwf.tmp-abcdefgh",
    };
    for (const auto& path : left) {
        std::filesystem::create_directories(path.parent_path());
        write_text(path, "half a save");
    }
    std::filesystem::create_directories(folder / "cache" / "deeper");
    write_text(kept[0], "waveform");
    write_text(kept[1], "half a save");
    std::filesystem::create_symlink(kept[0], kept[2]);

    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    for (const auto& path : left) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_NE(rig.log_text().find("Removed " + path.string() + ", left by an interrupted save"),
                  std::string::npos)
            << rig.log_text();
    }
    for (const auto& path : kept) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    }
    EXPECT_EQ(read_text(kept[0]), "waveform");
}

// A device call that never returns cannot keep the program from exiting: the saves are done first,
// then the step that hangs is reported by name once its time is up and the rest of the release goes on.
TEST(Program, AStopThatHangsIsLeftBehindAfterTheSaves)
{
    ProgramRig rig;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> overruns;
    rig.seams.shutdown_release_limit = std::chrono::milliseconds(1000);
    rig.seams.on_shutdown_overrun = [&](std::string_view step) {
        std::lock_guard lock(mutex);
        overruns.emplace_back(step);
        changed.notify_all();
    };
    // The stuck call ends only once the watchdog has given up on it (or after the test's own bound).
    rig.recording.midi->on_stop = [&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return !overruns.empty(); });
    };
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Only the hanging step is certain to overrun: a loaded machine may make another one slow too.
    EXPECT_EQ(std::count(overruns.begin(), overruns.end(), "the MIDI thread"), 1);
    const auto journal = rig.recording.journal->entries();
    const auto at = [&](const std::string& entry) {
        return std::find(journal.begin(), journal.end(), entry) - journal.begin();
    };
    EXPECT_LT(at("save cuelist"), at("midi stop"));
    EXPECT_LT(at("midi stop"), at("audio stop"));
    EXPECT_LT(at("audio stop"), static_cast<std::ptrdiff_t>(journal.size()));
}

// A save that does not end cannot keep the program from exiting: once its time is up it is reported by
// name (the program's own report ends the process with status 1); here the report lets the shutdown go
// on, and the saves after it still run.
TEST(Program, ASaveThatHangsIsReportedByNameOnceItsTimeIsUp)
{
    ProgramRig rig;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> overruns;
    rig.seams.shutdown_save_limit = std::chrono::milliseconds(500);
    rig.seams.on_shutdown_overrun = [&](std::string_view step) {
        std::lock_guard lock(mutex);
        overruns.emplace_back(step);
        changed.notify_all();
    };
    rig.recording.project->on_save = [&](const std::string& what) {
        if (what == "cuelist") {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] {
                return std::count(overruns.begin(), overruns.end(), "save the setlist") > 0;
            });
        }
    };
    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    EXPECT_EQ(std::count(overruns.begin(), overruns.end(), "save the setlist"), 1)
        << "the cue list is saved in the setlist's update";
    const auto journal = rig.recording.journal->entries();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "save metadata"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "released"), journal.end());
}

TEST(ShutdownWatchdog, ReportsOnlyAStepThatOverrunsItsTime)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> overruns;
    {
        ShutdownWatchdog watchdog(std::chrono::milliseconds(100), [&](std::string_view step) {
            std::lock_guard lock(mutex);
            overruns.emplace_back(step);
            changed.notify_all();
        });
        for (const char* quick : {"one", "two", "three"}) {
            watchdog.step(quick);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        watchdog.step("slow");
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !overruns.empty(); }));
        }
        // Idle: no deadline, however long it waits; the destructor ends the thread at once.
        watchdog.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(overruns, std::vector<std::string>{"slow"});
}

// The MIDI service reads the saved mapping into the one the windows and the shutdown save share: the
// thread starts with its entries, and the file is written back unchanged.
TEST(Program, TheSavedMidiMappingReachesTheMidiThreadAndTheShutdownSave)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    const std::string mapping = R"([
  [{"Note": {"channel": 1, "note": 60}}, {"Numeric": [0, 1, 2.0]}],
  [{"Cc": [2, 7]}, {"String": [3, 0, "x"]}]
])";
    write_text(rig.folder() / "midi_mapping.json", mapping);
    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    const auto entries = rig.recording.journal->entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "midi start 2"), entries.end());
    // Bound controls post to the program's mediator.
    EXPECT_NE(rig.recording.midi->mediator, nullptr);
    const auto saved = midi::parse_midi_mapping(read_text(rig.folder() / "midi_mapping.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2u);
}

TEST(Program, StartUpUsesTheSavedSettingsAndTheOverrides)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    Settings s = default_settings();
    s.fps = FrameRate::kFrameRate29;
    s.mcp_mode = 3;
    s.encryption_key = "k";
    ASSERT_TRUE(save_settings(s, rig.folder() / "settings.json"));
    write_text(rig.folder() / "state.json",
               R"({"sources": [167772161, 0, 0, 0], "deck_assignments": [2, 1, 3, 4], "mixer_source": 5})");
    rig.env.set("QUILLMARSH_LAYOUT", "stacked");
    rig.env.set("QUILLMARSH_BIND", "10.9.8.7");

    std::shared_ptr<feed::LiveDeckState> live;
    ASSERT_EQ(run_program(rig.seams), 0) << rig.err.str();
    const auto entries = rig.recording.journal->entries();
    auto has = [&](const std::string& e) {
        return std::find(entries.begin(), entries.end(), e) != entries.end();
    };
    EXPECT_TRUE(has("audio timer 30"));      // 29.97 rounds to 30
    EXPECT_TRUE(has("project lists 29.97")); // the lists read timecodes at the real rate
    EXPECT_TRUE(has("mcp 0"));               // 3 is no mode
    EXPECT_TRUE(has("chat ciphers k"));

    auto saved = deserialize_settings(read_text(rig.folder() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->stacked_layout);
    EXPECT_EQ(saved->ip, "10.9.8.7");
    EXPECT_EQ(saved->fps, FrameRate::kFrameRate29);
}

TEST(Program, AMalformedSettingsFileEndsStartUpBeforeAnyThreadOrWindow)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    const std::string broken = "{\"port\": 3650,, }";
    write_text(rig.folder() / "settings.json", broken);
    EXPECT_EQ(run_program(rig.seams), 1);
    const auto err = rig.err.str();
    const auto at = err.find("Error: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find("line 1 column", at), std::string::npos) << err;
    EXPECT_EQ(read_text(rig.folder() / "settings.json"), broken);
    EXPECT_EQ(rig.recording.journal->entries(),
              (std::vector<std::string>{"crash reporting", "folders", "logging", "web certificate"}));
    EXPECT_NE(rig.log_text().find("ERROR QuillmarshViewer3: Failed to load settings: "), std::string::npos);
}

TEST(Program, AGuiBackEndThatCannotBeInstalledEndsStartUpWithStatusOne)
{
    ProgramRig rig(true);
    EXPECT_EQ(run_program(rig.seams), 1);
    EXPECT_NE(rig.err.str().find("Error: no GPU back end"), std::string::npos);
    const auto entries = rig.recording.journal->entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "ui loop"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "network manager gone 12345678"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "save setlist"), 0);
}

TEST(Program, HelperModeRunsTheHelperAndNothingElse)
{
    ProgramRig rig;
    rig.env.set("ORVELCAST_HELPER", "");
    EXPECT_EQ(run_program(rig.seams), 1); // the updater stand-in's status
    EXPECT_TRUE(rig.recording.journal->entries().empty());
    EXPECT_FALSE(std::filesystem::exists(rig.folder()));
}

TEST(ShutdownSaves, RunInOrderAndEveryFailureIsLoggedWhileTheOthersStillRun)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    rig.recording.track_log->fail_flush = true;
    rig.recording.project->failing = {"setlist", "metadata"};

    ProgramParts parts;
    parts.services = rig.recording.services();
    parts.settings = std::make_shared<SharedSettings>();
    parts.settings->record.port = 4321;
    parts.live = std::make_shared<feed::LiveDeckState>();
    parts.app_state = std::make_shared<SharedAppState>();
    parts.app_state->state.project_name = "Gig";
    parts.features = program_features(parts.services);
    // settings.json cannot be written: a folder stands in its place.
    std::filesystem::create_directories(rig.folder() / "settings.json");

    const ConfigEnvironment env = rig.shutdown_environment();

    test::LogLines log;
    std::vector<std::pair<std::string, bool>> outcomes;
    const auto failures =
        run_shutdown_saves(shutdown_saves(parts, env), [&](const ShutdownSave& save, const Result<void>& r) {
            outcomes.emplace_back(save.what, r.has_value());
        });
    EXPECT_EQ(failures, 4u);
    // The program's own saves, then each feature's in the features' order: MIDI, then the project.
    const std::vector<std::pair<std::string, bool>> expected{
        {"save settings", false},
        {"save the application state", true},
        {"save the MIDI mapping", true},
        {"write the track log", false},
        {"save the setlist", false},
        {"save the cue list", true},
        {"save the project metadata", false},
    };
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(rig.recording.journal->entries(),
              (std::vector<std::string>{"track log flush", "save setlist", "save cuelist", "save metadata"}));
    EXPECT_NE(read_text(rig.folder() / "state.json").find("Gig"), std::string::npos);
    EXPECT_EQ(read_text(rig.folder() / "midi_mapping.json"), "[]");

    const auto errors = log.matching("ERROR QuillmarshViewer3: Failed to ");
    ASSERT_EQ(errors.size(), 4u);
    // Each failure names the file it could not write.
    EXPECT_NE(errors[0].find("Failed to save settings: " + (rig.folder() / "settings.json").string() + ": "),
              std::string::npos);
    EXPECT_NE(errors[1].find("Failed to write the track log: read-only file system"), std::string::npos);
    const auto ods = (rig.folder() / "project.ods").string();
    EXPECT_NE(errors[2].find("Failed to save the setlist: " + ods + ": disk full"), std::string::npos);
    EXPECT_NE(errors[3].find("Failed to save the project metadata: " + ods + ": disk full"),
              std::string::npos);
}

TEST(ShutdownSaves, AChangedSettingIsSavedFromTheSharedRecord)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    ProgramParts parts;
    parts.services = rig.recording.services();
    parts.settings = std::make_shared<SharedSettings>();
    parts.live = std::make_shared<feed::LiveDeckState>();
    parts.app_state = std::make_shared<SharedAppState>();
    parts.features = program_features(parts.services);
    {
        std::lock_guard lock(parts.settings->mutex);
        parts.settings->record.deck_count = 6;
    }
    const ConfigEnvironment env = rig.shutdown_environment();
    EXPECT_EQ(run_shutdown_saves(shutdown_saves(parts, env)), 0u);
    auto saved = deserialize_settings(read_text(rig.folder() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->deck_count, 6);
}

TEST(ShutdownSaves, AReadOnlyProjectWorkbookFailsBothListSavesAndStaysAsItWas)
{
    ProgramRig rig;
    std::filesystem::create_directories(rig.folder());
    ProgramParts parts;
    parts.services = rig.recording.services();
    parts.cue_list = std::make_shared<project::SharedCueList>();
    parts.setlist = std::make_shared<project::SharedSetlist>();
    parts.services.project = std::make_shared<project::ProjectWorkbook>(parts.cue_list, parts.setlist);
    parts.settings = std::make_shared<SharedSettings>();
    parts.live = std::make_shared<feed::LiveDeckState>();
    parts.app_state = std::make_shared<SharedAppState>();
    parts.app_state->state.project_name = "Gig";
    parts.features = program_features(parts.services);

    const auto workbook = rig.folder() / "project.ods";
    parts.cue_list->manager.add_cue("Song", 1, 0);
    parts.setlist->manager.add_track("Song", 2);
    ASSERT_TRUE(parts.services.project->save_cuelist_sheet(workbook));
    const std::string before = read_text(workbook);
    ASSERT_EQ(::chmod(workbook.c_str(), 0444), 0);
    parts.cue_list->manager.add_cue("Song", 3, 0);

    const ConfigEnvironment env = rig.shutdown_environment();
    test::LogLines log;
    EXPECT_EQ(run_shutdown_saves(shutdown_saves(parts, env)), 2u);
    const auto errors = log.matching("ERROR QuillmarshViewer3: Failed to ");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Failed to save the setlist: "), std::string::npos);
    EXPECT_NE(errors[1].find("Failed to save the cue list: "), std::string::npos);
    EXPECT_EQ(read_text(workbook), before);
    EXPECT_NE(read_text(rig.folder() / "state.json").find("Gig"), std::string::npos);
}

TEST(StartUp, SavedRoutingReachesTheLiveDeckState)
{
    AppStateFile state;
    state.sources = {1, 2, 3, 4, 0, 0};
    state.deck_assignments = {4, 3, 2, 1, 0, 6};
    state.mixer_source = 99;
    state.mixer_assignment = 5;
    feed::LiveDeckState live;
    apply_app_state_to_live(state, live);
    const feed::DeckRouting routing = live.routing();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(routing.decks[i].source_id, state.sources[i]);
        EXPECT_EQ(routing.decks[i].source_deck, state.deck_assignments[i]);
    }
    EXPECT_EQ(routing.mixer_source, 99u);
    EXPECT_EQ(routing.mixer_deck, 5);

    for (auto [rate, expected] : {std::pair{24.0, 24}, {25.0, 25}, {29.97, 30}, {30.0, 30}, {0.2, 1}}) {
        EXPECT_EQ(audio::ltc_timer_frame_rate(rate), expected) << rate;
    }
}

TEST(TrackChangeLog, OneLinePerNewTitleOnADeckAndEveryCommandForwarded)
{
    test::LogLines log;
    auto next = std::make_shared<testing::RecordingAppSender>();
    TrackChangeLog sink(next);
    const std::vector<AppCommand> commands{
        app_command::TrackChanged{"Intro", "A", "", 1},
        app_command::TrackChanged{"Intro", "A", "", 1}, // metadata repeats many times a second
        app_command::CrossfaderLevel{0.5F},
        app_command::TrackChanged{"Intro", "A", "", 2}, // the same track on another deck is news there
        app_command::TrackChanged{"Second", "B", "", 1},
        app_command::TrackChanged{"Two\nlines", "C", "", 3}, // stays one line
        app_command::TrackChanged{"Nowhere", "D", "", 0},    // no deck 0 or 7: forwarded, not logged
        app_command::TrackChanged{"Nowhere", "D", "", 7},
    };
    for (const auto& command : commands) {
        EXPECT_FALSE(sink.post(command));
    }
    EXPECT_EQ(next->posted(), commands);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "INFO QuillmarshViewer3: Deck 1 loaded \"Intro\"",
                                  "INFO QuillmarshViewer3: Deck 2 loaded \"Intro\"",
                                  "INFO QuillmarshViewer3: Deck 1 loaded \"Second\"",
                                  "INFO QuillmarshViewer3: Deck 3 loaded \"Two\\nlines\"",
                              }));
}

TEST(NetworkThread, CommandsReachTheServicesInOrderOnTheNetworkThreadUntilStopped)
{
    struct Seen
    {
        std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::thread::id> threads;
        bool shut_down = false;
        void add(std::string call)
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            threads.push_back(std::this_thread::get_id());
        }
    };
    auto seen = std::make_shared<Seen>();
    class RecordingBrv
    {
      public:
        explicit RecordingBrv(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
        boost::asio::awaitable<void> run(brv::StartBrvListener command, net::ListenerArgs args)
        {
            seen_->add(fmt::format("brv {}:{}", command.address, command.port));
            co_await args.stop.wait(); // holds the BRV event sender until the shutdown, as the listener does
            std::lock_guard lock(seen_->mutex);
            seen_->shut_down = true;
        }

      private:
        std::shared_ptr<Seen> seen_;
    };
    class RecordingLink final : public link::Link
    {
      public:
        explicit RecordingLink(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
        boost::asio::awaitable<std::unique_ptr<link::LinkSession>> start() override
        {
            seen_->add("link");
            throw std::runtime_error("boom"); // logged; the next command still arrives
            co_return nullptr;
        }

      private:
        std::shared_ptr<Seen> seen_;
    };
    class RecordingTcnet final : public tcnet::TcnetMaster
    {
      public:
        explicit RecordingTcnet(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
        boost::asio::awaitable<void> run(std::string bind_address, tcnet::MasterRun run) override
        {
            seen_->add("tcnet " + bind_address);
            co_await run.stop->receive();
        }

      private:
        std::shared_ptr<Seen> seen_;
    };

    auto [sender, receiver] = feed::make_brv_event_channel();
    net::NetworkThreadConfig config;
    config.brv_events = std::make_shared<feed::BrvEventSender>(std::move(sender));
    config.make_services = [seen](const net::NetWorld& world) {
        auto list = program_features(test::RecordingServices().services()).net_services(world);
        auto brv = std::make_shared<RecordingBrv>(seen);
        list.replace(brv::make_feed_listener_service([brv](brv::StartBrvListener c, net::ListenerArgs args) {
            return net::owned_by(brv, brv->run(std::move(c), std::move(args)));
        }));
        list.replace(link::make_service(std::make_shared<RecordingLink>(seen)));
        list.replace(tcnet::make_service(std::make_shared<RecordingTcnet>(seen)));
        return list;
    };
    auto started = net::start_network_thread(std::move(config));
    ASSERT_TRUE(started) << started.error();
    std::optional<net::NetworkHandle> network(std::move(started).value());
    auto commands = network->commands();
    const auto brv_listener = net::make_listener_poster<brv::StartBrvListener, brv::StopBrvListener>(
        commands, brv::kFeedListenerService);
    const auto link_commands = link::make_poster(commands);
    EXPECT_FALSE(brv_listener->post(brv::StartBrvListener{brv::MulticastMode::Off, 3650, "127.0.0.1"}));
    EXPECT_FALSE(link_commands->post(link::StartLink{}));
    EXPECT_FALSE(tcnet::make_poster(commands)->post(tcnet::StartTcnet{"10.0.0.6"}));
    network->stop();
    EXPECT_TRUE(link_commands->post(link::StartLink{})); // given back after the stop

    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->calls, (std::vector<std::string>{"brv 127.0.0.1:3650", "link", "tcnet 10.0.0.6"}));
        ASSERT_EQ(seen->threads.size(), 3u);
        EXPECT_NE(seen->threads[0], std::this_thread::get_id());
        EXPECT_EQ(seen->threads[0], seen->threads[2]);
        EXPECT_TRUE(seen->shut_down);
    }
    // The runtime (and every BRV sender its tasks held) goes with the handle: the receiver sees the end.
    network.reset();
    EXPECT_FALSE(receiver->receive());
}

} // namespace
} // namespace qm::app
