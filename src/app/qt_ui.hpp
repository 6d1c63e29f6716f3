// The program's UI side as start-up sees it: the GUI back end and its event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controller/settings_handlers.hpp"
#include "util/result.hpp"

class QGuiApplication;

namespace qm {
class Environment;
namespace ui {
class UiEngine;
class QtFileDialogs;
} // namespace ui
namespace windows {
class Windows;
}
namespace controller {
struct FileWork;
}
} // namespace qm

namespace qm::app {

class ProgramParts;

// Windows render with OpenGL 3.3 core on Qt Quick's basic render loop, so that the waveform rendering
// callbacks run on the UI thread with the window's context current, and without depth or stencil
// buffers. It sets environment variables: call it before any other thread starts and before the GUI
// application object exists (the program does, first thing; a test that wants the program's rendering
// does too).
void use_opengl_window_rendering();

class Ui
{
  public:
    virtual ~Ui() = default;
    // Creates the GUI back end on the main thread; an error ends start-up.
    virtual Result<void> create_backend() = 0;
    // Creates every window of the program once the back end exists; an error ends start-up. A UI
    // without windows has nothing to create.
    virtual Result<void> create_windows(ProgramParts& parts, const Environment& env)
    {
        (void)parts;
        (void)env;
        return {};
    }
    // Where the scripts' status lines go once the windows exist: (script id, line), called on any
    // thread. Empty: nowhere.
    virtual std::function<void(std::uint32_t, std::string)> script_status_sink() { return {}; }
    // Runs the event loop on the main thread until it quits; what the features' UI sides run beside it
    // is told to end then, without waiting for it (their release steps wait, after the saves).
    virtual void run_event_loop() = 0;
};

// Qt's GUI application; its loop runs until SIGINT or SIGTERM (through the quit-signal pipe, when
// install_quit_signals has run) quits it. No command-line argument reaches Qt.
// Thread-safe: no (the main thread only).
class QtUi final : public Ui
{
  public:
    QtUi();
    ~QtUi() override;

    Result<void> create_backend() override;
    Result<void> create_windows(ProgramParts& parts, const Environment& env) override;
    // Posts each line to the event loop, for the script editor while it edits that script.
    std::function<void(std::uint32_t, std::string)> script_status_sink() override;
    // With windows: shows the main window and runs until the loop quits (closing the main window
    // quits it too), then hides it and stops the UI timers and the controller pump. The features' UI
    // sides' stops run. An import or export still running then gets kFileWorkLimit before it is left
    // behind; its result is dropped.
    void run_event_loop() override;

    windows::Windows* windows() { return windows_.get(); }

    static constexpr std::chrono::milliseconds kFileWorkLimit{2000};

    // The controller, the display refresh and the handlers behind the windows.
    struct ControllerWiring;

  private:
    void run_qt_loop();
    controller::SettingsHandlerContext settings_handler_context(ProgramParts& parts);

    // Destroyed in reverse: the windows, then the controller they call, then the QML engine, then
    // the application object.
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<ui::UiEngine> ui_engine_;
    std::shared_ptr<ControllerWiring> controller_;
    // The list windows' and the project's imports and exports; stopped before the windows go.
    std::shared_ptr<controller::FileWork> file_work_;
    // The project's dialogs over the main window; they go after the windows, answering any still open
    // as cancelled.
    std::unique_ptr<ui::QtFileDialogs> file_dialogs_;
    std::unique_ptr<windows::Windows> windows_;
};

} // namespace qm::app
