// Start-up in its fixed order, the event loop and the shutdown.
#include "app/program.hpp"

#include <chrono>
#include <iostream>

#include "app/overrides.hpp"
#include "app/quit_signals.hpp"
#include "app/services.hpp"
#include "logging/crash_report.hpp"
#include "logging/log.hpp"
#include "logging/panic.hpp"
#include "logging/pipeline.hpp"
#include "state/atomic_file.hpp"

namespace qm::app {

namespace {

// How long the shutdown waits for the control messages queued before it.
constexpr std::chrono::milliseconds kControlMessagesLimit{5000};

void note(const StepObserver& on_step, std::string_view step)
{
    if (on_step) {
        on_step(step);
    }
}

ConfigEnvironment config_environment(const ProgramSeams& seams)
{
    const Environment* env = seams.env;
    ConfigEnvironment config;
    config.get_env = [env](const char* name) { return env->get(name); };
    config.password_home =
        seams.password_home ? seams.password_home : system_config_environment().password_home;
    return config;
}

} // namespace

ProgramSeams program_seams(const updater::BuiltInUpdateValues& update_values)
{
    static const io::SystemInterfaces system_interfaces;
    ProgramSeams seams;
    seams.env = &process_environment();
    seams.interfaces = &system_interfaces;
    seams.password_home = system_config_environment().password_home;
    seams.services = make_program_services(update_values);
    seams.ui = std::make_unique<QtUi>();
    seams.err = &std::cerr;
    seams.own_quit_signals = true;
    return seams;
}

int run_program(ProgramSeams& seams)
{
    const Environment& env = *seams.env;
    std::ostream& err = seams.err ? *seams.err : std::cerr;
    auto& services = seams.services;

    if (seams.own_quit_signals) {
        // Blocked since main began; the helper keeps their default actions.
        unblock_quit_signals();
    }
    auto features = make_program_features(services);
    if (auto status = features.before_start({env, err})) {
        return *status;
    }
    // From here on SIGINT and SIGTERM only ask the event loop to quit, so the shutdown saves run; one
    // that arrives during start-up waits in the pipe and ends the loop as soon as it starts.
    if (seams.own_quit_signals) {
        install_quit_signals();
    }

    auto crash_guard = crash::start_crash_reporting(crash::crash_report_options_from_env(env));
    note(seams.on_step, "crash reporting");
    auto live = std::make_shared<feed::LiveDeckState>();

    const auto config_env = config_environment(seams);
    const auto paths = compute_config_paths(config_env);
    create_config_folders(paths);
    note(seams.on_step, "folders");
    install_panic_hook(paths.panic_log);
    auto log_guard = log::init_logging(paths.logs_dir);
    note(seams.on_step, "logging");
    // Before anything loads or saves there, so no save of this run can be mistaken for one.
    for (const auto& folder : saving_folders(paths)) {
        remove_interrupted_save_temporaries(folder);
    }

    // Its result is not used: the certificate code logs its own failures and start-up goes on.
    (void)services.web_certificate->ensure_web_certificate(paths.config_dir);

    auto loaded = load_settings_at_start(paths.settings_json);
    if (!loaded) {
        log::logger()->error("Failed to load settings: {}", loaded.error());
        err << "Error: " << loaded.error() << '\n';
        return 1;
    }
    note(seams.on_step, "settings");
    Settings settings = std::move(loaded).value();
    static const io::FixedInterfaces no_interfaces({});
    apply_bind_override(settings, paths.settings_json, env,
                        seams.interfaces ? *seams.interfaces : no_interfaces);
    apply_layout_override(settings, paths.settings_json, env);
    note(seams.on_step, "overrides");

    auto shared_settings = std::make_shared<SharedSettings>();
    shared_settings->record = settings_clone(settings);
    // Start-up's readers of project.ods (metadata, lists, stored scripts) share one read of it; the
    // parsed workbook is let go before the event loop.
    auto project_read = services.project->share_reads(paths.project_ods);
    auto metadata = services.project->load_project_metadata(paths.project_ods);

    auto parts = start_stores_and_engines(
        {shared_settings, live, paths, services, std::move(features), seams.on_step, metadata});

    if (auto backend = seams.ui->create_backend(); !backend) {
        parts.reset();
        err << "Error: " << backend.error() << '\n';
        return 1;
    }
    note(seams.on_step, "gui backend");
    if (auto windows = seams.ui->create_windows(*parts, env); !windows) {
        log::logger()->error("Failed to create the windows: {}", windows.error());
        parts.reset();
        err << "Error: " << windows.error() << '\n';
        return 1;
    }
    if (auto sink = seams.ui->script_status_sink()) {
        services.lua->set_status_sink(std::move(sink));
    }
    project_read.reset();
    note(seams.on_step, "event loop");
    seams.ui->run_event_loop();
    log::logger()->info("Shutting down");

    // What the control inputs asked for before the end (a recorded cue, a setlist entry) is part of
    // what the saves write: the mediator handles its queue first, with a bound so a stuck handler
    // cannot keep the saves from running.
    if (parts->mediator && !parts->mediator->finish(kControlMessagesLimit)) {
        log::logger()->warn("Control messages not handled within {} s of the shutdown were dropped",
                            std::chrono::duration_cast<std::chrono::seconds>(kControlMessagesLimit).count());
    }
    std::size_t failures = 0;
    {
        // A save that does not end (a stalled disk, a file far too slow to write) cannot hold the exit
        // up: past its time the process ends with status 1, and the atomic save keeps the old file.
        ShutdownWatchdog watchdog(seams.shutdown_save_limit,
                                  seams.on_shutdown_overrun
                                      ? seams.on_shutdown_overrun
                                      : exit_on_shutdown_overrun(1, seams.shutdown_save_limit));
        failures = run_shutdown_saves(shutdown_saves(*parts, config_env), {},
                                      [&](const ShutdownSave& save) { watchdog.step(save.what); });
        watchdog.idle();
    }
    if (failures > 0) {
        log::logger()->error("{} of the shutdown saves failed", failures);
    }
    // A save that failed means the operator's data did not reach the disk: whoever started the program
    // must be able to tell from the exit status.
    const int status = failures > 0 ? 1 : 0;
    {
        // The data is safe from here on; what is left only ends threads, and none may hold the exit up:
        // they share one limit, so two that never end cost no more than one. The UI's own threads began
        // to end with the event loop and are waited for last.
        ShutdownWatchdog watchdog(seams.shutdown_release_limit,
                                  seams.on_shutdown_overrun
                                      ? seams.on_shutdown_overrun
                                      : exit_on_shutdown_overrun(status, seams.shutdown_release_limit),
                                  ShutdownWatchdog::Limit::kAllSteps);
        parts->release([&](std::string_view step) { watchdog.step(step); });
        for (const auto& release : parts->features.releases()) {
            watchdog.step(release.what);
            release.run();
        }
        note(seams.on_step, "released");
        watchdog.step("releasing the program's parts");
        parts.reset();
        watchdog.idle();
    }
    return status; // the log guard writes out the queued lines, then the crash-report guard goes
}

int program_main(const updater::BuiltInUpdateValues& update_values)
{
    // Before the seams' services start any thread: every thread inherits the block, and only the
    // receiver install_quit_signals starts takes the signals.
    block_quit_signals();
    auto seams = program_seams(update_values);
    const int status = run_program(seams);
    // Qt's application object goes before the process's static objects.
    seams.ui.reset();
    return status;
}

} // namespace qm::app
