// Loading the settings at start, starting the stores, engines and outputs, and the shutdown saves.
#include "app/startup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include <QCoreApplication>

#include "app/features.hpp"
#include "app/mediator_outputs.hpp"
#include "app/restart_services.hpp"
#include "app/track_change_log.hpp"
#include "controller/program_handlers.hpp"
#include "controller/ui_feed_events.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "feed/processing/live_deck_state.hpp"
#include "feed/processing/routing_state.hpp"
#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "logging/panic.hpp"
#include "state/atomic_file.hpp"

namespace qm::app {

namespace {

// What the mediator's key handlers act on. Their window updates go to the UI's event loop; a program
// without one has no windows to update, so the update runs at once and finds none.
std::shared_ptr<controller::MediatorHandlerContext> mediator_handler_context(const ProgramParts& parts)
{
    auto context = std::make_shared<controller::MediatorHandlerContext>();
    context->live = parts.live;
    context->cuelist = parts.cue_list;
    context->setlist = parts.setlist;
    context->outputs =
        make_mediator_outputs(parts.network ? &parts.network->services() : nullptr,
                              parts.services.lua ? parts.services.lua->script_events() : nullptr);
    context->controller = parts.controller_queue;
    context->routing = parts.routing;
    context->windows = parts.windows.get();
    context->cue_list_changes = parts.cue_list_changes;
    context->post_to_ui = [ui = controller::qt_ui_poster()](std::function<void()> closure) -> Result<void> {
        if (QCoreApplication::instance() == nullptr) {
            closure();
            return {};
        }
        return ui(std::move(closure));
    };
    return context;
}

void note(const StepObserver& on_step, std::string_view step)
{
    if (on_step) {
        on_step(step);
    }
}

std::thread spawn_or_panic(std::function<void()> body)
{
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        panic(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

} // namespace

Result<Settings> load_settings_at_start(const std::filesystem::path& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
        Settings fresh = default_settings();
        if (auto saved = save_settings(fresh, path); !saved) {
            return make_error(fmt::format("Failed to save settings to {}: {}", path.string(), saved.error()));
        }
        return fresh;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return make_error(fmt::format("Failed to read {}: {}", path.string(), os_error_text(errno)));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return make_error(fmt::format("Failed to read {}: {}", path.string(), os_error_text(errno)));
    }
    if (!is_valid_utf8(text)) {
        return make_error(
            fmt::format("Failed to read {}: stream did not contain valid UTF-8", path.string()));
    }
    auto parsed = deserialize_settings(text);
    if (!parsed) {
        return make_error(parsed.error().to_string());
    }
    Settings record = std::move(parsed).value();
    migrate_midi_settings(record, path);
    return record;
}

void apply_app_state_to_live(const AppStateFile& state, feed::LiveDeckState& live)
{
    live.publish_routing(feed::routing_of(state));
}

Result<void> save_routing_state(SharedAppState& app_state, const feed::DeckRouting& routing,
                                const std::filesystem::path& path)
{
    std::lock_guard lock(app_state.mutex);
    return save_app_state(feed::with_routing(app_state.state, routing), path);
}

ProgramParts::~ProgramParts()
{
    release();
}

void ProgramParts::release(const StepObserver& on_step)
{
    if (released_) {
        return;
    }
    released_ = true;
    const auto note = [&](std::string_view step) {
        if (on_step) {
            on_step(step);
        }
    };
    if (brv_stop) {
        brv_stop->store(true, std::memory_order_release);
    }
    // The network runtime holds the BRV event queue's only senders (the manager's and the listener's);
    // once the handle has dropped it the processing thread drains the queue and ends. Its posts to the
    // stopped manager are given back and dropped.
    if (network) {
        note("the network thread");
        network->stop();
        network.reset();
    }
    // The UI keeps a sender for routing changes; closing ends the queue all the same.
    if (brv_events) {
        brv_events->close();
    }
    if (brv_thread.joinable()) {
        note("the feed processing thread");
        brv_thread.join();
    }
    registered.stop_all([&](std::string_view name) { note(fmt::format("the {} service", name)); });
    if (services.lua) {
        note("the scripting threads");
        services.lua->stop();
    }
    if (services.midi) {
        note("the MIDI thread");
        services.midi->stop();
    }
    if (services.audio) {
        note("the audio thread");
        services.audio->stop();
    }
    if (controller_queue) {
        controller_queue->close();
    }
    if (second_controller_queue) {
        second_controller_queue->close();
    }
    if (mediator) {
        note("the mediator thread");
        mediator->shutdown();
        mediator.reset();
    }
}

void ProgramParts::apply_settings()
{
    if (!network || !settings || !live) {
        return;
    }
    Settings record;
    {
        std::lock_guard lock(settings->mutex);
        record = settings_clone(settings->record);
    }
    restart_services(RestartTargets{network->commands(), network->services(),
                                    feed::live_configuration_sink(*live, routing), registered},
                     record);
}

qm::services::FeatureList make_program_features(Services& services)
{
    if (!services.room_code_cell) {
        services.room_code_cell = std::make_shared<sharing::RoomCodeCell>();
    }
    return program_features(services);
}

std::unique_ptr<ProgramParts> start_stores_and_engines(StoresInputs inputs)
{
    auto parts = std::make_unique<ProgramParts>();
    parts->settings = inputs.settings;
    parts->live = inputs.live;
    parts->paths = inputs.paths;
    parts->services = inputs.services;
    auto& services = parts->services;
    parts->features = std::move(inputs.features);
    const auto& on_step = inputs.on_step;
    parts->cue_list = services.cue_list ? services.cue_list : std::make_shared<project::SharedCueList>();
    parts->setlist = services.setlist ? services.setlist : std::make_shared<project::SharedSetlist>();
    parts->metadata = inputs.metadata ? inputs.metadata : std::make_shared<project::ProjectMetadata>();
    parts->leader_project_name = std::make_shared<feed::SharedProjectName>();
    // The name reaches the processing thread now and on every change.
    parts->leader_project_name->publish(project::read_shared_string(*parts->metadata));
    parts->metadata->set_name_listener(
        [cell = parts->leader_project_name](const std::string& name) { cell->publish(name); });

    // A copy of what the steps below read; the shared record stays the one the handlers use.
    Settings settings;
    {
        std::lock_guard lock(parts->settings->mutex);
        settings = settings_clone(parts->settings->record);
    }
    const double frame_rate = frame_rate_fps(settings.fps);

    parts->mediator = Mediator::create();
    if (auto started = parts->mediator->start(); !started) {
        panic(started.error());
    }
    note(on_step, "mediator");

    // The network: the BRV event queue, then the manager on its own thread with every feature's network
    // services.
    auto [brv_sender, brv_receiver] = feed::make_brv_event_channel();
    parts->routing = std::make_shared<feed::BrvEventSender>(brv_sender);
    parts->brv_events = brv_receiver;
    net::NetworkThreadConfig network_config;
    network_config.brv_events = std::make_shared<feed::BrvEventSender>(std::move(brv_sender));
    network_config.mediator = parts->mediator;
    network_config.config_dir = inputs.paths.config_dir;
    network_config.known_source = feed::known_source_rule(inputs.live);
    network_config.make_services = [features = parts->features](const net::NetWorld& world) {
        return features.net_services(world);
    };
    auto network = net::start_network_thread(std::move(network_config));
    if (!network) {
        panic(network.error());
    }
    parts->network.emplace(std::move(network).value());
    const auto network_commands = parts->network->commands();
    const net::NetServiceList& network_services = parts->network->services();
    note(on_step, "network thread");

    // The features' services start in their order: audio (the clicks, the manager with the default
    // output, the timer thread), then MIDI (the mapping, then the thread). The steps below stay named
    // here: the Lua engine reads the cue ids the project loaded.
    parts->controller_queue = std::make_shared<CommandQueue<AppCommand>>();
    parts->second_controller_queue = std::make_shared<CommandQueue<AppCommand>>();
    parts->registered = parts->features.services();
    parts->registered.start_all({network_commands, feature_paths(inputs.paths), &settings, on_step,
                                 parts->mediator, parts->live, parts->controller_queue});

    // The project's lists, legacy files.
    services.project->load_lists(inputs.paths.project_ods, frame_rate);
    // Created empty and disabled; the restart below switches it on when the settings say so.
    services.track_log->set_log_file(inputs.paths.track_log);
    services.project->migrate_legacy_storage(inputs.paths.config_dir);

    // The nine windows' managers; their decks stay empty until each window's GPU set-up.
    std::optional<std::filesystem::path> cache_dir;
    if (inputs.paths.config_dir) {
        cache_dir = *inputs.paths.config_dir / "cache";
    }
    parts->waveforms = waveform::make_window_waveform_managers(cache_dir);
    note(on_step, "waveform managers");
    if (auto lua = services.lua->create_lua_engine({network_commands, parts->mediator, parts->live,
                                                    inputs.paths.project_ods, inputs.paths.config_dir},
                                                   services.project->cue_ids());
        !lua) {
        panic(fmt::format("Failed to create the Lua engine: {}", lua.error()));
    }

    // The mediator's key handlers, before any control input starts: OSC, MIDI, Art-Net and sACN act with
    // or without windows.
    parts->mediator_handlers = mediator_handler_context(*parts);
    controller::register_mediator_handlers(*parts->mediator, parts->mediator_handlers);

    // The saved routing into the live deck state, before its one writer, the processing thread, runs.
    parts->app_state = std::make_shared<SharedAppState>();
    parts->app_state->state = load_app_state(inputs.paths.state_json);
    apply_app_state_to_live(parts->app_state->state, *parts->live);
    note(on_step, "app state");

    // The services as the settings say (an output that a window's set-up starts is not there yet).
    parts->refresh_flags = {std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<std::atomic<bool>>(false)};
    restart_services(RestartTargets{network_commands, network_services,
                                    feed::live_configuration_sink(*parts->live), parts->registered},
                     settings);
    note(on_step, "restart services");

    // The BRV processing thread.
    feed::BrvThreadContext context;
    parts->brv_stop = context.stop;
    context.events = std::move(brv_receiver);
    context.state = parts->live;
    context.refresh_flags = parts->refresh_flags;
    context.controller = std::make_shared<TrackChangeLog>(parts->controller_queue);
    context.cue_list = parts->cue_list;
    context.save_routing = [app_state = parts->app_state,
                            path = inputs.paths.state_json](const feed::DeckRouting& r) {
        (void)save_routing_state(*app_state, r, path); // logged inside
    };
    // The UI's share first, then every feature's outputs in the list's order.
    context.listeners = {
        std::make_shared<controller::UiFeedEvents>(context.controller, parts->display, parts->reloads)};
    for (auto& listener :
         parts->features.feed_listeners(feature_context(*parts, feature_paths(inputs.paths)))) {
        context.listeners.push_back(std::move(listener));
    }
    parts->brv_thread = spawn_or_panic(
        [context = std::move(context)]() mutable { feed::run_brv_processing_thread(std::move(context)); });
    note(on_step, "brv processing thread");
    return parts;
}

namespace {

// A failed save names the file it could not write.
Result<void> naming(const std::filesystem::path& file, Result<void> result)
{
    if (!result) {
        return make_error(fmt::format("{}: {}", file.string(), result.error()));
    }
    return result;
}

} // namespace

services::FeaturePaths feature_paths(const ConfigPaths& paths)
{
    return {paths.config_dir, paths.project_ods, paths.track_log, paths.midi_mapping};
}

services::FeatureContext feature_context(const ProgramParts& parts, services::FeaturePaths paths)
{
    services::FeatureContext context;
    if (parts.network) {
        context.network = parts.network->commands();
        context.network_services = &parts.network->services();
    }
    context.live = parts.live;
    context.mediator = parts.mediator;
    context.paths = std::move(paths);
    context.settings = [settings = parts.settings] {
        std::lock_guard lock(settings->mutex);
        return settings_clone(settings->record);
    };
    context.project_name = parts.leader_project_name;
    context.ui_queue = parts.controller_queue;
    return context;
}

std::vector<ShutdownSave> shutdown_saves(ProgramParts& parts, const ConfigEnvironment& environment)
{
    auto* p = &parts;
    // The folder is looked up afresh at shutdown (no folder is created).
    const ConfigPaths paths = compute_config_paths(environment);
    std::vector<ShutdownSave> saves;
    saves.push_back({"save settings", [p, file = paths.settings_json] {
                         std::lock_guard lock(p->settings->mutex);
                         return naming(file, save_settings(p->settings->record, file));
                     }});
    // save_app_state logs its own failures and keeps an unreadable file in backups/.
    saves.push_back({"save the application state", [p, file = paths.state_json] {
                         return save_routing_state(*p->app_state, p->live->routing(), file);
                     }});
    for (auto& save : p->features.shutdown_saves(feature_context(parts, feature_paths(paths)))) {
        saves.push_back(std::move(save));
    }
    return saves;
}

std::size_t run_shutdown_saves(const std::vector<ShutdownSave>& saves,
                               const std::function<void(const ShutdownSave&, const Result<void>&)>& on_result,
                               const std::function<void(const ShutdownSave&)>& on_start)
{
    std::size_t failures = 0;
    for (const auto& save : saves) {
        if (on_start) {
            on_start(save);
        }
        Result<void> result;
        try {
            result = save.run();
        } catch (const std::exception& e) {
            result = make_error(e.what());
        }
        if (!result) {
            ++failures;
            log::logger()->error("Failed to {}: {}", save.what, result.error());
        }
        if (on_result) {
            on_result(save, result);
        }
    }
    return failures;
}

} // namespace qm::app
