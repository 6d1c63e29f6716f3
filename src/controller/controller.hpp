// The controller: the UI thread's handler of AppCommands (track changes, cache arrivals, cue and
// fader updates, source list, deck copy and swap) and the track-log flush.
#pragma once

#include "controller/cache_requests.hpp"
#include "controller/cue_editor_hooks.hpp"
#include "controller/cue_list_changes.hpp"
#include "controller/fader_levels.hpp"
#include "controller/windows.hpp"
#include "feed/events/brv_event.hpp"
#include "feed/live/live_view.hpp"
#include "feed/live/source_list.hpp"
#include "messages/command_queue.hpp"
#include "messages/command_sender.hpp"
#include "services/ui_side.hpp"
#include "state/app_state.hpp"
#include "windows/display_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qm::controller {

// The two settings a track change reads, under the settings lock.
struct WaveformRequestSettings
{
    bool always_request_waveforms = false;
    std::uint16_t port = 3650;
};

// Where routing changes go: the processing thread's queue, which owns the routing (the live deck
// state's record) and saves state.json from it.
using RoutingSender = CommandSender<feed::BrvEvent>;

// Posts one routing change; a refused post (the processing thread has ended) is logged. Thread-safe: yes.
void post_routing(RoutingSender* routing, feed::brv_event::RoutingCommand command);

// Everything the controller borrows for its whole life. Built once at start-up; UI thread only.
struct ControllerContext
{
    ControllerWindows* windows = nullptr;
    std::shared_ptr<const feed::LiveView> live;
    std::shared_ptr<project::SharedCueList> cuelist;
    std::shared_ptr<project::SharedSetlist> setlist;
    std::function<WaveformRequestSettings()> read_settings;
    project::TrackLog* track_logger = nullptr;

    WaveformManager* main_waveforms = nullptr;
    WaveformManager* monitor_waveforms = nullptr;
    std::array<WaveformManager*, 6> deck_window_waveforms{};
    // The features' UI sides: their commands, dispatched by type, and the UI events raised after the
    // controller's own handling (services/ui_events.hpp). Null: neither goes anywhere.
    std::shared_ptr<const services::UiRoutes> features;

    // The faders' latest levels, which the display refresh shows (shared with it).
    std::shared_ptr<FaderLevels> fader_levels = std::make_shared<FaderLevels>();

    std::shared_ptr<CueEditorLinkState> cue_editor_link;
    CueEditorHooks cue_editor;
    // The cue list window follows the list's changes told here (null: none is told).
    std::shared_ptr<CueListChanges> cue_list_changes;
    // The waveform views' reload requests and the display refresh's change count (none: no wake-up).
    std::shared_ptr<windows::WaveformReloads> reloads = std::make_shared<windows::WaveformReloads>();
    std::shared_ptr<windows::DisplayChanges> display;
    RoutingSender* routing = nullptr;

    NetCommandSender* net = nullptr;
    AppCommandSender* own_queue = nullptr;
    MediatorSender* mediator = nullptr;

    // `<config>/cache`; none when there is no configuration directory.
    std::optional<std::filesystem::path> cache_dir;
    // The tracks asked for again because a cache file of theirs was broken, by source.
    CacheRequestMemory cache_requests;
    // QUILLMARSH_BIND=auto.
    bool auto_assign = false;
    // The feed's source list the pickers show: its slot (none: nothing to show) and the version shown.
    feed::ShownSourceList source_list;
};

// Runs one command to completion. Drops it when the main window has gone. Thread-safe: no (UI thread).
void handle_app_command(ControllerContext& context, AppCommand command);

// Handles every command queued now, at most `limit` of them, without waiting; the UI loop calls it
// whenever the queue has work. Returns how many were handled. Thread-safe: no (UI thread).
std::size_t run_app_controller_step(ControllerContext& context, CommandQueue<AppCommand>& queue,
                                    std::size_t limit = 256);

// The 10 s timer body: writes the queued played-track events; the logger logs a failure itself.
void flush_track_log_tick(project::TrackLog& logger);

// Whether the AUTO binding environment value asks for automatic source assignment.
bool auto_assign_from_environment(const char* bind_value);

// "Local" for 127.0.0.2, else the dotted form.
std::string source_text(std::uint32_t address);

} // namespace qm::controller
