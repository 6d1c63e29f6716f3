// Qt's application object and the event loop that SIGINT and SIGTERM end.
#include "app/qt_ui.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>

#include "app/quit_signals.hpp"
#include "logging/log.hpp"

namespace qm::app {

namespace {

// Qt keeps references to argc and argv for the application's lifetime.
int g_argc = 1;
char g_arg0[] = "quillmarsh";
char* g_argv[] = {g_arg0, nullptr};

} // namespace

QtUi::QtUi() = default;

QtUi::~QtUi() = default;

Result<void> QtUi::create_backend()
{
    if (QGuiApplication::instance() != nullptr) {
        return make_error("the GUI application already exists");
    }
    app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
    return {};
}

void QtUi::run_event_loop()
{
    if (!app_) {
        return;
    }
    std::unique_ptr<QSocketNotifier> notifier;
    if (const int quit_fd = quit_signal_fd(); quit_fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(quit_fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, app_.get(), [quit_fd] {
            const int signal_number = drain_quit_signals(quit_fd);
            log::logger()->info("Received signal {}; shutting down", signal_number);
            QCoreApplication::quit();
        });
    }
    log::logger()->info("Quillmarsh Viewer running");
    QGuiApplication::exec();
}

} // namespace qm::app
