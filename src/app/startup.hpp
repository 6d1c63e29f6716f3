// Start-up's middle and end: the settings at start, the stores, engines and outputs, the shutdown saves.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/config_paths.hpp"
#include "app/services.hpp"
#include "controller/mediator_handlers.hpp"
#include "controller/windows.hpp"
#include "feed/live/output_sinks.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "mediator/mediator.hpp"
#include "messages/app_command.hpp"
#include "messages/command_queue.hpp"
#include "net/manager/network_thread.hpp"
#include "project/cue_list.hpp"
#include "project/project_metadata.hpp"
#include "services/feature.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "util/result.hpp"
#include "waveform/deck_waveform_manager.hpp"

namespace qm::app {

// Start-up's progress, for tests that check the order; null in the program.
using StepObserver = std::function<void(std::string_view step)>;

// A missing (or unreachable) settings.json gives the fresh record, saved at once; one that cannot be
// read as UTF-8 text or does not parse is an error and stays untouched; a parsed one gets the MIDI
// migration. Thread-safe: no (start-up only).
Result<Settings> load_settings_at_start(const std::filesystem::path& path);

// The working settings, shared behind a mutex from the moment start-up hands them on.
struct SharedSettings
{
    std::mutex mutex;
    Settings record;
};

using qm::SharedAppState;

// Publishes the saved routing into the live deck state: the six viewer decks' source ids and source
// decks, and the mixer's source and deck, as one piece. Start-up calls it before the processing thread
// runs; from then on that thread is the routing's only writer.
void apply_app_state_to_live(const AppStateFile& state, feed::LiveDeckState& live);

// Saves state.json: the loaded file's other members with this routing. Thread-safe: yes.
Result<void> save_routing_state(SharedAppState& app_state, const feed::DeckRouting& routing,
                                const std::filesystem::path& path);

// Everything start-up creates and shutdown releases.
class ProgramParts
{
  public:
    ProgramParts() = default;
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;
    ~ProgramParts(); // release()

    // Ends the threads and drops the services: the network thread (its runtime goes with the handle, and
    // with it every BRV event sender, so the BRV processing thread drains its queue and ends), the
    // registered services in reverse order, the Lua engine, MIDI and audio, then the mediator, which
    // empties its handler tables. Idempotent. `on_step`, when set, is told each step (a thread or a
    // service) before it is stopped. The features' release steps are not among them.
    void release(const StepObserver& on_step = {});

    // Apply: every registered service brought in line with the shared settings record, in restart order.
    void apply_settings();

    std::shared_ptr<SharedSettings> settings;
    std::shared_ptr<feed::LiveDeckState> live;
    ConfigPaths paths;
    Services services;
    std::shared_ptr<Mediator> mediator;
    std::optional<net::NetworkHandle> network; // none until start-up has spawned the network thread
    std::shared_ptr<project::SharedCueList> cue_list;
    std::shared_ptr<project::SharedSetlist> setlist;
    qm::services::FeatureList features;   // the program's, then the extra ones
    qm::services::ServiceList registered; // the features' services, in their order
    std::shared_ptr<CommandQueue<AppCommand>> controller_queue;
    std::shared_ptr<CommandQueue<AppCommand>> second_controller_queue;
    std::shared_ptr<SharedAppState> app_state;
    // The UI's way to the processing thread's queue (routing changes); closed by release().
    std::shared_ptr<CommandSender<feed::BrvEvent>> routing;
    waveform::WindowWaveformManagers waveforms; // main, Monitor, deck windows, cue editor
    std::array<std::shared_ptr<std::atomic<bool>>, 2> refresh_flags;
    std::shared_ptr<std::atomic<bool>> brv_stop;
    std::shared_ptr<feed::BrvEventReceiver> brv_events;
    std::thread brv_thread;
    // The project name of project.ods: the windows show it, the processing thread's leader packets
    // carry it, shutdown saves it.
    std::shared_ptr<project::ProjectMetadata> metadata;
    std::shared_ptr<feed::SharedProjectName> leader_project_name;
    // The windows as the handlers see them: nothing until the UI attaches them (a program without
    // windows never does). The mediator's key handlers, registered at start-up, show their changes there.
    std::shared_ptr<controller::AttachableWindows> windows =
        std::make_shared<controller::AttachableWindows>();
    std::shared_ptr<controller::MediatorHandlerContext> mediator_handlers;
    // What the controller and the mediator's handlers tell the cue list window of the list, which it
    // follows once it exists.
    std::shared_ptr<controller::CueListChanges> cue_list_changes =
        std::make_shared<controller::CueListChanges>();
    // The display refresh's change count (the feed's listener wakes it) and the waveform views' reload
    // requests (a changed track raises the main and Monitor windows').
    std::shared_ptr<windows::DisplayChanges> display = std::make_shared<windows::DisplayChanges>();
    std::shared_ptr<windows::WaveformReloads> reloads = std::make_shared<windows::WaveformReloads>();

  private:
    bool released_ = false;
};

// The program's features (app/features.cpp) over `services`, with the cells start-up makes where the
// services hold none.
qm::services::FeatureList make_program_features(Services& services);

struct StoresInputs
{
    std::shared_ptr<SharedSettings> settings;
    std::shared_ptr<feed::LiveDeckState> live;
    ConfigPaths paths;
    Services services;
    // make_program_features over `services`.
    qm::services::FeatureList features;
    StepObserver on_step;
    // Loaded before the stores; null: an empty name.
    std::shared_ptr<project::ProjectMetadata> metadata;
};

// The stores, engines and outputs in their fixed order, ending with the service restart and the BRV
// processing thread. A thread that cannot be spawned ends the program (panic).
std::unique_ptr<ProgramParts> start_stores_and_engines(StoresInputs inputs);

using ShutdownSave = qm::services::ShutdownSave;

// The files the features read and write, from one lookup of the configuration folder.
qm::services::FeaturePaths feature_paths(const ConfigPaths& paths);

// What the features are given of the running program, with these paths.
qm::services::FeatureContext feature_context(const ProgramParts& parts, qm::services::FeaturePaths paths);

// The saves in their order: settings.json, state.json, then each feature's (the track log, setlist, cue
// list and metadata sheets; the MIDI mapping). Paths are looked up afresh (no folder is created).
std::vector<ShutdownSave> shutdown_saves(ProgramParts& parts, const ConfigEnvironment& environment);

// Runs every save in order; a failure is logged at ERROR and the next save still runs. Returns the
// number of failures. `on_start` (the shutdown's watchdog) is told of each save as it starts,
// `on_result` (tests) sees each save's outcome.
std::size_t
run_shutdown_saves(const std::vector<ShutdownSave>& saves,
                   const std::function<void(const ShutdownSave&, const Result<void>&)>& on_result = {},
                   const std::function<void(const ShutdownSave&)>& on_start = {});

} // namespace qm::app
