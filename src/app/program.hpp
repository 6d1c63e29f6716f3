// The program's entry point: helper mode or the normal start-up, event loop and shutdown.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/qt_ui.hpp"
#include "app/services.hpp"
#include "app/shutdown_watchdog.hpp"
#include "app/startup.hpp"
#include "io/interfaces.hpp"
#include "logging/environment.hpp"

namespace qm::app {

// What the program reads of the world and drives; tests hand in their own.
struct ProgramSeams
{
    const Environment* env = &process_environment();
    const io::InterfaceSource* interfaces = nullptr;
    // The password database's home directory (used when HOME is unset).
    std::function<std::optional<std::string>()> password_home;
    Services services;
    std::unique_ptr<Ui> ui;
    std::ostream* err = nullptr; // where "Error: ..." and the updater's key line go
    // Take SIGINT and SIGTERM over once helper mode is ruled out (the helper keeps the default actions).
    bool own_quit_signals = false;
    StepObserver on_step;
    // After the saves, the release as a whole gets this long; then `on_shutdown_overrun` is told the
    // name of the step under way on the watchdog's thread. Unset: the program's own, which logs and ends
    // the process with the saves' status.
    std::chrono::milliseconds shutdown_release_limit = kShutdownReleaseLimit;
    // Each shutdown save gets this long; then `on_shutdown_overrun` is told the save's name. Unset: the
    // program's own, which logs and ends the process with status 1.
    std::chrono::milliseconds shutdown_save_limit = kShutdownSaveLimit;
    std::function<void(std::string_view step)> on_shutdown_overrun;
};

// The seams of the real program: process environment, system interfaces, this build's services, Qt,
// standard error, SIGINT and SIGTERM.
ProgramSeams program_seams(const updater::BuiltInUpdateValues& update_values = {});

// Runs the program and returns its exit status: the helper's status in helper mode; 1 when start-up
// ends with an error ("Error: " and the error on `err`); after the event loop 0 when every shutdown save
// succeeded, else 1.
int run_program(ProgramSeams& seams);

// run_program with the real seams, SIGINT and SIGTERM blocked first in every thread but the one that
// receives them (install_quit_signals). Reads no command-line arguments.
int program_main(const updater::BuiltInUpdateValues& update_values = {});

} // namespace qm::app
