// Qt's application object and the event loop that SIGINT and SIGTERM end.
#include "app/qt_ui.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QSurfaceFormat>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/quit_signals.hpp"
#include "app/restart_services.hpp"
#include "app/settings_devices.hpp"
#include "app/startup.hpp"
#include "app/window_modules.hpp"
#include "audio/alsa_audio_device_access.hpp"
#include "controller/controller.hpp"
#include "controller/cue_editor_hooks.hpp"
#include "controller/deck_handlers.hpp"
#include "controller/display_refresh.hpp"
#include "controller/list_file_actions.hpp"
#include "controller/mediator_handlers.hpp"
#include "controller/program_handlers.hpp"
#include "controller/script_status_sink.hpp"
#include "feed/processing/routing_state.hpp"
#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "midi/alsa_midi_port_access.hpp"
#include "sharing/room_code_regenerate.hpp"
#include "ui/qt_file_dialogs.hpp"
#include "ui/ui_engine.hpp"
#include "waveform/deck_waveform_manager.hpp"
#include "web/chat.hpp"
#include "windows/cue_editor/cue_editor_handlers.hpp"
#include "windows/waveform_views.hpp"
#include "windows/windows.hpp"

namespace qm::app {

namespace {

// Qt keeps references to argc and argv for the application's lifetime.
int g_argc = 1;
char g_arg0[] = "quillmarsh";
char* g_argv[] = {g_arg0, nullptr};

} // namespace

struct QtUi::ControllerWiring
{
    // Shared with start-up's handlers, which may post to the UI until the loop ends.
    std::shared_ptr<controller::AttachableWindows> windows_owner;
    controller::AttachableWindows& windows;
    std::shared_ptr<NetCommandSender> net;
    std::shared_ptr<controller::RoutingSender> routing;
    // Shared with the program's parts: the windows may outlive those.
    waveform::WindowWaveformManagers waveforms;
    controller::ControllerContext context;
    std::unique_ptr<controller::DisplayRefresh> refresh;
    std::shared_ptr<controller::DeckHandlerContext> deck_handlers;
    std::shared_ptr<windows::CueEditorContext> cue_editor;
    // The features' UI sides: their commands and the UI events, shared with the controller; their stops
    // and what they start at the main window's set-ups.
    std::shared_ptr<services::UiRoutes> feature_routes = std::make_shared<services::UiRoutes>();
    std::vector<std::function<void()>> feature_stops;
    std::vector<std::function<void()>> feature_set_ups;

    ControllerWiring(ProgramParts& parts, const std::optional<std::string>& bind_env)
        : windows_owner(parts.windows), windows(*windows_owner),
          net(parts.network ? parts.network->commands() : nullptr), waveforms(parts.waveforms)
    {
        // Routing changes go to the processing thread, which owns the routing and saves state.json.
        routing = parts.routing;

        auto& c = context;
        c.windows = &windows;
        c.live = parts.live;
        c.source_list.slot = feed::source_list_slot(parts.live);
        c.cuelist = parts.cue_list;
        c.cue_list_changes = parts.cue_list_changes;
        c.setlist = parts.setlist ? parts.setlist : std::make_shared<project::SharedSetlist>();
        if (auto settings = parts.settings) {
            c.read_settings = [settings] {
                std::lock_guard lock(settings->mutex);
                return controller::WaveformRequestSettings{settings->record.always_request_waveforms,
                                                           settings->record.port};
            };
        } else {
            c.read_settings = [] { return controller::WaveformRequestSettings{}; };
        }
        c.track_logger = parts.services.track_log.get();
        c.main_waveforms = waveforms.main.get();
        c.monitor_waveforms = waveforms.monitor.get();
        for (std::size_t i = 0; i < waveforms.deck_windows.size(); ++i) {
            c.deck_window_waveforms[i] = waveforms.deck_windows[i].get();
        }
        c.features = feature_routes;
        // The cue editor: one context its handlers, the controller and its module share.
        cue_editor = std::make_shared<windows::CueEditorContext>();
        cue_editor->windows = &windows;
        cue_editor->cue_list = parts.cue_list;
        cue_editor->live = parts.live;
        cue_editor->editor_waveforms = waveforms.cue_editor.get();
        cue_editor->main_waveforms = waveforms.main.get();
        cue_editor->cache_dir = cache_dir_of(parts);
        cue_editor->workbook = parts.paths.project_ods;
        cue_editor->controller = parts.controller_queue.get();
        cue_editor->reloads = parts.reloads;
        c.cue_editor_link = cue_editor->link;
        c.cue_editor = windows::cue_editor_hooks(cue_editor);
        c.reloads = parts.reloads;
        c.display = parts.display;
        c.routing = routing.get();
        c.net = net.get();
        c.own_queue = parts.controller_queue.get();
        c.mediator = parts.mediator.get();
        c.cache_dir = cache_dir_of(parts);
        c.auto_assign = windows::automatic_bind_from(bind_env);

        controller::DisplayRefreshContext r;
        r.windows = &windows;
        r.live = parts.live;
        r.display = parts.display;
        r.queue = parts.second_controller_queue;
        r.main_waveforms = c.main_waveforms;
        r.fader_levels = c.fader_levels;
        refresh = std::make_unique<controller::DisplayRefresh>(std::move(r));

        deck_handlers = std::make_shared<controller::DeckHandlerContext>();
        auto& d = *deck_handlers;
        d.windows = &windows;
        d.live = parts.live;
        d.controller = parts.controller_queue.get();
        d.display_refresh = parts.second_controller_queue.get();
        d.mediator = parts.mediator.get();
        d.main_waveforms = c.main_waveforms;
        d.monitor_waveforms = c.monitor_waveforms;
        d.deck_window_waveforms = c.deck_window_waveforms;
        d.routing = routing.get();
        d.net = net.get();
        d.reloads = parts.reloads;
        d.retarget_cue_editor = c.cue_editor.retarget;
        if (auto settings = parts.settings) {
            d.settings = {std::shared_ptr<std::mutex>(settings, &settings->mutex),
                          std::shared_ptr<Settings>(settings, &settings->record), parts.paths.settings_json};
        }
    }

    static std::optional<std::filesystem::path> cache_dir_of(const ProgramParts& parts)
    {
        if (!parts.paths.config_dir) {
            return std::nullopt;
        }
        return *parts.paths.config_dir / "cache";
    }
};

namespace {

// The windows are flat 2-D scenes drawn in painter's order with rectangular clips: they need no depth or
// stencil buffer, which would cost every window two more buffers of its size (on a software renderer, in
// this process's memory). Each window's atlas of small images (icons, cue labels) is sized by Qt Quick
// from the window: the main window's 2,048 x 1,024, 8 MiB, though it holds a few icons. 1,024 x 1,024
// still takes the labels of a cue editor showing thousands of cues (a label that does not fit is drawn
// from a texture of its own, the same picture, at more memory and draw calls). Qt Quick reads these
// switches once; one already set is kept.
void set_window_buffer_switches()
{
    for (const auto& [name, value] :
         {std::pair{"QSG_NO_DEPTH_BUFFER", "1"}, std::pair{"QSG_NO_STENCIL_BUFFER", "1"},
          std::pair{"QSG_ATLAS_WIDTH", "1024"}, std::pair{"QSG_ATLAS_HEIGHT", "1024"}}) {
        if (!qEnvironmentVariableIsSet(name)) {
            qputenv(name, value);
        }
    }
}

} // namespace

void use_opengl_window_rendering()
{
    qputenv("QSG_RENDER_LOOP", "basic");
    set_window_buffer_switches();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

QtUi::QtUi() = default;

QtUi::~QtUi()
{
    if (file_work_) {
        file_work_->stop(kFileWorkLimit);
    }
    // Closures the mediator posted and that run late find no windows.
    if (controller_) {
        controller_->windows.detach();
    }
    windows_.reset();
    file_dialogs_.reset();
    controller_.reset();
    ui_engine_.reset();
    if (app_) {
        // Qt Quick takes its animation timer off the application's clock by a queued call once the
        // last animation is gone, and the clock then stops its driver by one more. They run here,
        // while the application still exists: a timer left on that clock would be stepped by the next
        // application made in this process after it is gone.
        // Closures posted to the application itself (the mediator's window updates) are dropped first:
        // they name the controller, gone by now, and the program's threads that post them have ended.
        QCoreApplication::removePostedEvents(app_.get(), QEvent::MetaCall);
        constexpr int kQueuedRounds = 3;
        for (int round = 0; round < kQueuedRounds; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
    }
}

Result<void> QtUi::create_backend()
{
    if (QGuiApplication::instance() != nullptr) {
        return make_error("the GUI application already exists");
    }
    // The windows' contexts share names, so a track's waveform lines live once on the GPU side too.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Where use_opengl_window_rendering did not run first (a test's UI): the program sets these before
    // any thread starts, since changing the environment while another thread reads it (the C library's
    // time zone lookup does) is a crash.
    set_window_buffer_switches();
    app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
    return {};
}

Result<void> QtUi::create_windows(ProgramParts& parts, const Environment& env)
{
    if (!app_) {
        return make_error("the GUI application does not exist");
    }
    auto engine = ui::UiEngine::create();
    if (!engine) {
        return make_error(engine.error());
    }
    ui_engine_ = std::move(engine.value());

    auto bind_env = read_env_utf8(env, "QUILLMARSH_BIND");
    auto wiring = std::make_shared<ControllerWiring>(parts, bind_env);

    file_dialogs_ = std::make_unique<ui::QtFileDialogs>(ui_engine_->engine(), [this]() -> QWindow* {
        return windows_ && windows_->set().main ? windows_->set().main->host().window() : nullptr;
    });
    if (wiring->cue_editor) {
        wiring->cue_editor->dialogs = file_dialogs_.get();
    }
    auto project = std::make_shared<project::ProjectTaskContext>();
    project->cue_list = parts.cue_list;
    project->setlist = wiring->context.setlist;
    project->metadata = parts.metadata ? parts.metadata : std::make_shared<project::ProjectMetadata>();
    project->scripts = parts.services.lua ? parts.services.lua->script_commands() : nullptr;
    project->controller = parts.controller_queue;
    if (auto live = parts.live) {
        project->frame_rate = [live] { return live->configuration().frame_rate; };
    }
    project->workbook = parts.paths.project_ods;
    project->track_log = parts.paths.track_log;
    project->config_dir = parts.paths.config_dir;
    // The dialogs are QtUi's: a task still waiting holds no owning reference to them.
    project->dialogs = std::shared_ptr<project::FileDialogs>(std::shared_ptr<void>(), file_dialogs_.get());

    file_work_ = std::make_shared<controller::FileWork>(controller::qt_ui_poster());

    // One context for every window module.
    controller::ProgramContext program;
    program.live = parts.live;
    program.cue_list = parts.cue_list;
    program.setlist = wiring->context.setlist;
    program.net = wiring->net.get();
    program.mediator = parts.mediator.get();
    program.decks = wiring->deck_handlers;
    program.project = project;
    program.project_files = std::shared_ptr<project::FileTaskRunner>(file_work_, &file_work_->project);
    program.provide<controller::FileWork>(file_work_);
    program.provide<midi::MidiDevices>(parts.services.midi);
    program.provide<windows::CueEditorContext>(wiring->cue_editor);
    program.provide<controller::CueListChanges>(parts.cue_list_changes);
    program.provide<SharedAppState>(parts.app_state);
    program.settings = settings_handler_context(parts);
    // The views of the refresh frame and the shown tracks, for the modules and the features' UI sides.
    const auto views = std::shared_ptr<ui::DisplayViews>(wiring->windows_owner, &wiring->windows.views());
    program.provide<ui::DisplayViews>(views);
    const services::FeatureContext features = feature_context(parts, feature_paths(parts.paths));
    services::UiSideContext ui_side{features, program, *wiring->feature_routes, wiring->feature_stops,
                                    wiring->feature_set_ups};
    parts.features.start_ui(ui_side);

    windows::WindowsDeps deps;
    deps.modules = program_window_modules(program);
    // The chat window's name commits are kept as state.json's chat name.
    if (auto chat = program.find<web::Chat>(); chat && parts.app_state) {
        chat->set_name_store([state = parts.app_state](const std::string& name) {
            std::lock_guard lock(state->mutex);
            state->state.chat_username = name;
        });
    }
    deps.handlers =
        std::make_shared<controller::ControllerWindowHandlers>(wiring->deck_handlers, project, file_work_);
    deps.controller_queue = parts.controller_queue;
    ControllerWiring* w = wiring.get();
    deps.controller_step = [w](AppCommand command) {
        controller::handle_app_command(w->context, std::move(command));
    };
    deps.ui_refresh_tick = [w] { return w->refresh->tick(); };
    deps.display = parts.display;
    // The modules subscribe their windows to what the display refresh and the track handlers show.
    deps.views = views;
    deps.track_log_tick = [w] {
        if (w->context.track_logger != nullptr) {
            controller::flush_track_log_tick(*w->context.track_logger);
        }
    };
    if (parts.settings && parts.app_state) {
        std::scoped_lock lock(parts.settings->mutex, parts.app_state->mutex);
        const AppStateFile state = parts.live
                                       ? feed::with_routing(parts.app_state->state, parts.live->routing())
                                       : parts.app_state->state;
        deps.initial =
            windows::initial_window_state(parts.settings->record, state,
                                          parts.metadata ? project::read_shared_string(*parts.metadata) : "");
    }
    if (auto live = parts.live) {
        deps.live_deck = [live] { return int(live->live().live_deck); };
    }
    deps.bind_env = std::move(bind_env);
    // The windows call the controller from the moment they exist, so it is in place first.
    controller_ = std::move(wiring);
    auto made = windows::create_windows(*ui_engine_, std::move(deps));
    if (!made) {
        controller_.reset();
        return make_error(made.error());
    }
    windows_ = std::move(made.value());
    controller_->windows.attach(std::make_unique<controller::WindowSetDirectory>(windows_->set()));

    windows::WindowWaveformDeps waveform_deps;
    waveform_deps.managers = parts.waveforms;
    waveform_deps.live = parts.live;
    waveform_deps.reloads = parts.reloads;
    if (auto settings = parts.settings) {
        waveform_deps.read_style = [settings] {
            std::lock_guard lock(settings->mutex);
            const Settings& record = settings->record;
            windows::WaveformStyle style;
            style.shader_index = record.waveform_shader.value_or(0);
            if (record.hsv) {
                style.hsv = std::array<float, 3>{record.hsv->h, record.hsv->s, record.hsv->v};
            }
            style.glow = record.glow;
            return style;
        };
    }
    // What the features' UI sides start at every set-up of the main window's scene graph.
    waveform_deps.on_main_set_up = [w = controller_.get()] {
        for (const auto& set_up : w->feature_set_ups) {
            set_up();
        }
    };
    windows::install_window_waveforms(windows_->set(), waveform_deps);
    return {};
}

controller::SettingsHandlerContext QtUi::settings_handler_context(ProgramParts& parts)
{
    controller::SettingsHandlerContext context;
    auto* c = &context;
    if (auto settings = parts.settings) {
        c->with_settings = [settings](const std::function<void(Settings&)>& f) {
            std::lock_guard lock(settings->mutex);
            f(settings->record);
        };
    }
    c->settings_path = parts.paths.settings_json;
    ProgramParts* p = &parts;
    c->restart = [p](const Settings& record) {
        if (p->network && p->live) {
            restart_services(RestartTargets{p->network->commands(), p->network->services(),
                                            feed::live_configuration_sink(*p->live, p->routing),
                                            p->registered},
                             record);
        }
    };
    c->waveform_looks.push_back(controller::waveform_look_of(parts.waveforms.main));
    c->waveform_looks.push_back(controller::waveform_look_of(parts.waveforms.monitor));
    for (const auto& manager : parts.waveforms.deck_windows) {
        c->waveform_looks.push_back(controller::waveform_look_of(manager));
    }
    c->live = parts.live;
    c->mediator = parts.mediator;
    c->reloads = parts.reloads;
    c->interfaces = std::make_shared<io::SystemInterfaces>();
    c->devices = std::make_shared<CachedSettingsDevices>(std::make_shared<audio::AlsaAudioDeviceAccess>(),
                                                         std::make_shared<midi::AlsaMidiPortAccess>(),
                                                         devices::process_device_cache());
    if (auto cell = parts.services.room_code_cell) {
        c->room_code = [cell] { return cell->get(); };
    }
    if (auto store = parts.services.room_code) {
        c->regenerate_room_code = [p, store] {
            auto poster = sharing::make_sharing_poster(p->network ? p->network->commands() : nullptr);
            const auto running = p->network ? p->network->services().running(sharing::kService) : nullptr;
            return sharing::regenerate_room_code(*store, p->services.room_code_cell.get(), running, *poster);
        };
    }
    return context;
}

std::function<void(std::uint32_t, std::string)> QtUi::script_status_sink()
{
    // The lines reach the script editor's module's window while it edits their script.
    return controller::make_script_status_sink(
        controller::qt_ui_poster(), [this]() -> controller::ScriptStatusView* {
            auto* editor = controller::find_script_editor(windows_ ? &windows_->set() : nullptr);
            return editor != nullptr ? editor->status_view() : nullptr;
        });
}

void QtUi::run_event_loop()
{
    if (!app_) {
        return;
    }
    if (windows_) {
        windows_->run_main_window([this] { run_qt_loop(); });
    } else {
        run_qt_loop();
    }
    // What the features' UI sides run beside the loop starts ending now; their release steps wait for it
    // after the saves, so an end that hangs holds up neither them nor the other threads' ends.
    if (controller_) {
        for (const auto& stop : controller_->feature_stops) {
            stop();
        }
    }
    // The shutdown saves come next: what an import read is dropped, and its thread has ended or is left
    // behind.
    if (file_work_) {
        file_work_->stop(kFileWorkLimit);
    }
}

void QtUi::run_qt_loop()
{
    std::unique_ptr<QSocketNotifier> notifier;
    if (const int quit_fd = quit_signal_fd(); quit_fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(quit_fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, app_.get(), [quit_fd] {
            if (const int signal_number = drain_quit_signals(quit_fd); signal_number != 0) {
                log::logger()->info("Received signal {}; shutting down", signal_number);
            } else {
                log::logger()->info("Quit requested; shutting down");
            }
            QCoreApplication::quit();
        });
    }
    log::logger()->info("Quillmarsh Viewer running");
    QGuiApplication::exec();
}

} // namespace qm::app
