// Test helpers of the start-up tests: recording services that write one journal, the program's seams
// for a test, and a log capture.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "app/program.hpp"
#include "app/services.hpp"
#include "logging/log_capture.hpp"
#include "logging/log_lines.hpp"
#include "midi/midi_mapping_file.hpp"
#include "ndi/ndi_output.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "services/feature.hpp"
#include "state/test_support.hpp"
#include "updater/updater.hpp"

namespace qm::app::test {

using audio::AudioEngine;
using audio::AudioMix;
using audio::AudioOutputConfig;
using audio::AudioStartConfig;
using audio::MetronomeSamples;
using midi::MidiDevices;
using midi::MidiMapping;

// Calls in arrival order, from every recording service and from start-up's step observer.
class Journal
{
  public:
    // The entry is built before the call and moved in under the lock, so calls arriving from
    // different threads end up in one total order and no half-written entry is visible.
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can search or compare it while services on
    // other threads go on adding. A reference would let the vector grow under the reader.
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Lets a test forget what has been recorded so far and look only at what a later step causes.
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Keeps the latest arguments in public fields beside the journal. The fields have no lock of their
// own: each is assigned before its entry is added, so a test on another thread that has seen
// "audio start" in the journal can read what that start was given, as long as no further call is
// running.
class RecordingAudio final : public AudioEngine
{
  public:
    explicit RecordingAudio(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void start(const AudioStartConfig& config, MetronomeSamples samples, audio::AudioFeedCells cells) override
    {
        start_config = config;
        feed = std::move(cells);
        // Only the two lengths are kept, enough to tell which sample sets were handed over; the
        // samples themselves go away with the parameter.
        sample_sizes = {samples.a.size(), samples.b.size()};
        journal_->add("audio start");
    }
    bool reload_output() override
    {
        // The entry comes before the result, so a reload that reports false is in the journal as
        // well.
        journal_->add("audio reload");
        return reload_opens;
    }
    void start_timer(int frame_rate) override { journal_->add(fmt::format("audio timer {}", frame_rate)); }
    void reconfigure(const AudioOutputConfig& config) override
    {
        output = config;
        journal_->add("audio reconfigure");
    }
    void set_mix(const AudioMix& value) override
    {
        mix = value;
        journal_->add("audio mix");
    }
    void stop() override { journal_->add("audio stop"); }

    bool reload_opens = true; // what reload_output reports
    AudioStartConfig start_config;
    audio::AudioFeedCells feed;
    std::pair<std::size_t, std::size_t> sample_sizes;
    AudioOutputConfig output;
    AudioMix mix;

  private:
    std::shared_ptr<Journal> journal_;
};

class RecordingMidi final : public MidiDevices
{
  public:
    explicit RecordingMidi(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // The entry carries the number of mapping entries, so a mapping of 3 entries reads "midi start
    // 3". input.mapping is dereferenced for this and must not be null, even in a test that has no
    // interest in MIDI.
    void start(midi::MidiInput input) override
    {
        journal_->add(fmt::format("midi start {}", input.mapping->entries().size()));
        mediator = input.mediator;
    }
    void set_output_device(const std::string& name) override { journal_->add("midi output " + name); }
    void set_input_device(const std::string& name) override { journal_->add("midi input " + name); }
    void close_devices() override { journal_->add("midi close"); }
    // fmt writes a bool as a word, so the entries to compare with are "midi clock true" and "midi
    // clock false", not 1 and 0.
    void set_clock_enabled(bool on) override { journal_->add(fmt::format("midi clock {}", on)); }
    void set_timecode_enabled(bool on) override { journal_->add(fmt::format("midi timecode {}", on)); }
    void start_learning(MediatorMessage) override { journal_->add("midi learn"); }
    void stop_learning() override { journal_->add("midi stop learning"); }
    void stop() override
    {
        // The entry is added before on_stop runs, so a test whose hook blocks can still see that
        // the stop was reached. An unset hook is skipped because calling an empty std::function
        // throws.
        journal_->add("midi stop");
        if (on_stop) {
            on_stop();
        }
    }
    std::shared_ptr<midi::MidiOutSink> output_sink() override { return nullptr; }

    // A shared reference: the sender stays alive at least as long as this object, or until the
    // next start replaces it.
    std::shared_ptr<MediatorSender> mediator; // what start was given
    std::function<void()> on_stop;            // a device call that hangs, for instance

  private:
    std::shared_ptr<Journal> journal_;
};

// Saves fail with "disk full" when their name is in `failing`.
class RecordingProject final : public project::ProjectFiles
{
  public:
    explicit RecordingProject(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // The path is ignored and nothing is read from disk; a fresh record named "Show" is returned
    // by each call.
    std::shared_ptr<project::ProjectMetadata> load_project_metadata(const std::filesystem::path&) override
    {
        journal_->add("project metadata");
        return std::make_shared<project::ProjectMetadata>("Show");
    }
    void load_lists(const std::filesystem::path&, double frame_rate) override
    {
        journal_->add(fmt::format("project lists {}", frame_rate));
    }
    void migrate_legacy_storage(const std::optional<std::filesystem::path>&) override
    {
        journal_->add("legacy migration");
    }
    // Fixed ids that a test can follow: passed on to RecordingEngines::create_lua_engine they give
    // the entry "lua engine 7,9".
    std::vector<std::uint32_t> cue_ids() override { return {7, 9}; }
    void set_fuzzy_matching(bool on, float threshold) override
    {
        journal_->add(fmt::format("fuzzy {} {}", on, threshold));
    }
    Result<void> save_setlist_sheet(const std::filesystem::path&, double) override { return save("setlist"); }
    Result<void> save_cuelist_sheet(const std::filesystem::path&) override { return save("cuelist"); }
    Result<void> save_project_metadata_sheet(const std::filesystem::path&) override
    {
        return save("metadata");
    }

    // The names that can match are "setlist", "cuelist" and "metadata", as the three save
    // functions pass them; any other string has no effect. Empty, the default, lets every save
    // succeed.
    std::vector<std::string> failing;
    std::function<void(const std::string& what)> on_save; // a save that hangs, for instance

  private:
    // Shared by the three save functions. The attempt is recorded first, then the hook runs, then
    // the outcome is decided, so a failed or hanging save still has its entry, and a hook that
    // changes `failing` affects the save in progress. With failing = {"cuelist"}, the cue list
    // save adds "save cuelist" and returns "disk full", while the setlist save adds "save setlist"
    // and succeeds.
    Result<void> save(const std::string& what)
    {
        journal_->add("save " + what);
        if (on_save) {
            on_save(what);
        }
        if (std::find(failing.begin(), failing.end(), what) != failing.end()) {
            return make_error("disk full");
        }
        return {};
    }
    std::shared_ptr<Journal> journal_;
};

class RecordingTrackLog final : public project::TrackLog
{
  public:
    explicit RecordingTrackLog(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    // Leaves no entry, so a test cannot learn of track changes from the journal.
    void record_track_change(const std::string&, const std::string&, const std::string&,
                             std::uint8_t) override
    {
    }
    void set_enabled(bool on) override { journal_->add(fmt::format("track log {}", on)); }
    void discard_pending() override { journal_->add("track log discard"); }
    Result<void> flush_to_file() override
    {
        // Recorded before the failure check, so the entry proves that a flush was tried, not that
        // it succeeded.
        journal_->add("track log flush");
        if (fail_flush) {
            return make_error("read-only file system");
        }
        return {};
    }
    bool fail_flush = false;

  private:
    std::shared_ptr<Journal> journal_;
};

class RecordingNdi final : public ndi::NdiOutput
{
  public:
    explicit RecordingNdi(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void set_enabled(bool on) override { journal_->add(fmt::format("ndi enabled {}", on)); }
    void set_frame_rate(double fps) override { journal_->add(fmt::format("ndi fps {}", fps)); }
    void set_full_ui(bool on) override { journal_->add(fmt::format("ndi full ui {}", on)); }
    void set_window_seconds(double s) override { journal_->add(fmt::format("ndi window {}", s)); }
    // This and the three functions below leave no entry; only the output's settings above reach
    // the journal, so deck content never disturbs a comparison of entries.
    void load_waveform(std::size_t, const std::string&) override {}
    void load_beatgrid(std::size_t, const std::string&) override {}
    void set_track_text(std::size_t, const std::string&, const std::string&) override {}
    void try_load_cues(std::size_t, const std::string&) override {}

  private:
    std::shared_ptr<Journal> journal_;
};

// Web certificate, room code, chat ciphers, Lua engine and MCP server in one journal;
// the Lua engine and the MCP server stop together, recorded once.
class RecordingEngines final : public web::WebCertificate,
                               public sharing::RoomCodeStore,
                               public web::ChatCiphers,
                               public scripting::LuaEngine,
                               public mcp::McpServer
{
  public:
    explicit RecordingEngines(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::optional<web::CertificatePaths>
    ensure_web_certificate(const std::optional<std::filesystem::path>&) override
    {
        journal_->add("web certificate");
        return std::nullopt; // start-up must go on regardless
    }
    // The same code whatever the argument, so a test can recognise it later in the entry
    // NetworkGone writes, provided it was put into the shared cell.
    std::string load_or_create_room_code(bool) override
    {
        journal_->add("room code");
        return "12345678";
    }
    void build_chat_ciphers(const std::optional<std::string>& key) override
    {
        // A missing key is written as "none", which keeps it apart from an empty key, whose entry
        // ends after the space.
        journal_->add(fmt::format("chat ciphers {}", key.value_or("none")));
    }
    Result<void> create_lua_engine(const scripting::LuaEngineInputs&,
                                   const std::vector<std::uint32_t>& ids) override
    {
        // The ids are joined by commas without spaces, in the order given; an empty list leaves
        // nothing after "lua engine ".
        journal_->add(fmt::format("lua engine {}", fmt::join(ids, ",")));
        return {};
    }
    void set_status_sink(scripting::ScriptStatusSink sink) override
    {
        journal_->add("script status sink");
        // The sink is called before this function returns, so whatever it refers to must be ready
        // when it is handed over. It is not stored, so no further status follows.
        sink(4294967295U, "");
    }
    std::shared_ptr<CommandSender<ScriptEvent>> script_events() const override { return nullptr; }
    // fmt prints a std::uint8_t as a number and not as a character, so mode 2 reads "mcp 2".
    void set_mcp_mode(std::uint8_t mode) override { journal_->add(fmt::format("mcp {}", mode)); }
    // This one override answers the stop() of both the Lua engine and the MCP server.
    // RecordingServices puts the same object in both slots, so stopping one after the other
    // arrives here twice, and stopped_ lets only the first through. The flag is a plain bool, so
    // the calls must not overlap.
    void stop() override
    {
        if (!stopped_) {
            stopped_ = true;
            journal_->add("engines stop");
        }
    }

  private:
    std::shared_ptr<Journal> journal_;
    bool stopped_ = false;
};

// Recorded when the network services have gone (with the network thread's handle), with the room code
// start-up handed the network thread.
class NetworkGone
{
  public:
    NetworkGone(std::shared_ptr<Journal> journal, std::shared_ptr<sharing::RoomCodeCell> room_code)
        : journal_(std::move(journal)), room_code_(std::move(room_code))
    {
    }
    // The destructor writes the entry, so a copy would report the same end twice.
    NetworkGone(const NetworkGone&) = delete;
    NetworkGone& operator=(const NetworkGone&) = delete;
    // The cell is read here and not in the constructor, so a code stored after construction is the
    // one reported. A null cell gives "(none)".
    ~NetworkGone() { journal_->add("network manager gone " + (room_code_ ? room_code_->get() : "(none)")); }

  private:
    std::shared_ptr<Journal> journal_;
    std::shared_ptr<sharing::RoomCodeCell> room_code_;
};

// Records its start and holds the event sender, as the real listener does, until it is told to stop.
inline boost::asio::awaitable<void> recording_brv_listener(std::shared_ptr<Journal> journal,
                                                           brv::StartBrvListener command,
                                                           net::ListenerArgs args)
{
    // A Boost.Asio awaitable starts only when it is awaited or spawned, so this entry means the
    // listener really ran, not just that it was created. The parameters are taken by value to live
    // in the coroutine's frame: the lambda that calls this returns at once, and references to its
    // arguments would dangle at the wait below.
    journal->add(fmt::format("net brv listener {}:{}", command.address, command.port));
    co_await args.stop.wait();
}

// A test's feature: the program's feed listener is replaced by one that binds nothing, and the journal
// says when the network manager has let go of it (with the room code the sharing feature loaded).
class RecordingFeedListenerFeature final : public services::Feature
{
  public:
    RecordingFeedListenerFeature(std::shared_ptr<Journal> journal,
                                 std::shared_ptr<sharing::RoomCodeCell> room_code)
        : journal_(std::move(journal)), room_code_(std::move(room_code))
    {
    }
    std::string_view name() const override { return "recording feed listener"; }
    void add_net_services(const net::NetWorld&, net::NetServiceList& list) const override
    {
        // After this function returns only the listener lambda owns this object, so the "network
        // manager gone" entry appears when the last copy of that lambda is destroyed. It is shared
        // because NetworkGone cannot be copied while the lambda can; all copies together still
        // give one entry.
        auto gone = std::make_shared<NetworkGone>(journal_, room_code_);
        list.replace(brv::make_feed_listener_service(
            [journal = journal_, gone](brv::StartBrvListener command, net::ListenerArgs args) {
                // The coroutine gets the journal but not `gone`, so a listener still waiting for
                // its stop does not by itself delay that entry.
                return recording_brv_listener(journal, std::move(command), std::move(args));
            }));
    }

  private:
    std::shared_ptr<Journal> journal_;
    std::shared_ptr<sharing::RoomCodeCell> room_code_;
};

struct RecordingServices
{
    // Must stay the first member: members are initialised in the order of declaration, and the
    // recorders below copy this pointer.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingAudio> audio = std::make_shared<RecordingAudio>(journal);
    std::shared_ptr<RecordingMidi> midi = std::make_shared<RecordingMidi>(journal);
    std::shared_ptr<RecordingProject> project = std::make_shared<RecordingProject>(journal);
    std::shared_ptr<RecordingTrackLog> track_log = std::make_shared<RecordingTrackLog>(journal);
    std::shared_ptr<RecordingEngines> engines = std::make_shared<RecordingEngines>(journal);

    // Each call makes a new room code cell, feed listener feature and updater but hands out the
    // same recorders, so two results write to one journal and share the engines' stopped flag.
    Services services() const
    {
        Services s;
        s.audio = audio;
        s.midi = midi;
        s.project = project;
        s.track_log = track_log;
        s.web_certificate = engines;
        s.room_code = engines;
        s.chat_ciphers = engines;
        s.lua = engines;
        s.mcp = engines;
        s.room_code_cell = std::make_shared<sharing::RoomCodeCell>();
        // The cell has to exist by now, because the feature copies the pointer. Both then hold the
        // same cell, which is how a code stored through the services shows up in the entry written
        // at the network's end.
        s.extra.add(std::make_shared<RecordingFeedListenerFeature>(journal, s.room_code_cell));
        s.updater = std::make_shared<updater::ProgramUpdater>(nullptr);
        return s;
    }
};

// run_program's seams for a test: the environment names `root` as XDG_CONFIG_HOME and HOME, the machine
// has no network interfaces and no password database, and standard error is kept in `err`.
struct TestSeams
{
    TestSeams(const std::filesystem::path& root, Services services, std::unique_ptr<Ui> ui)
    {
        env.set("XDG_CONFIG_HOME", root.string());
        env.set("HOME", root.string());
        // The seams hold plain pointers to this object's own members, so it must outlive the
        // program run that uses them.
        seams.env = &env;
        seams.interfaces = &interfaces;
        seams.password_home = [] { return std::optional<std::string>(); };
        seams.services = std::move(services);
        seams.ui = std::move(ui);
        seams.err = &err;
    }
    // A copy's seams would still point at the environment, interfaces and error stream of the
    // object copied from. Declaring these also leaves the type without move operations, so it has
    // to be built where it is used.
    TestSeams(const TestSeams&) = delete;
    TestSeams& operator=(const TestSeams&) = delete;

    MapEnvironment env;
    io::FixedInterfaces interfaces{{}};
    std::ostringstream err;
    // Declared last and therefore destroyed first, so the services and the UI it owns let go while
    // env, interfaces and err still exist.
    ProgramSeams seams;
};

using qm::test::LogLines;

} // namespace qm::app::test
