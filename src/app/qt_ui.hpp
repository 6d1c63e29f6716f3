// The program's UI side as start-up sees it: the GUI back end and its event loop.
#pragma once

#include <memory>

#include "util/result.hpp"

class QGuiApplication;

namespace qm::app {

class Ui
{
  public:
    virtual ~Ui() = default;
    // Creates the GUI back end on the main thread; an error ends start-up.
    virtual Result<void> create_backend() = 0;
    // Runs the event loop on the main thread until it quits.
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
    void run_event_loop() override;

  private:
    std::unique_ptr<QGuiApplication> app_;
};

} // namespace qm::app
