// Posting the workers' changes to the update window.
#include "updater/ui/queued_window_posts.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace qm::updater::ui {

QueuedWindowPosts::QueuedWindowPosts(UpdaterWindow& window)
    : window_(&window), context_(window.context()), window_thread_(QThread::currentThread())
{
}

void QueuedWindowPosts::post(std::function<void(UpdaterWindow&)> change)
{
    // The application object outlives every window; queued to it, the changes keep their order.
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [window = window_, context = context_, thread = window_thread_, change = std::move(change)] {
            if (!context || QThread::currentThread() != thread) {
                return;
            }
            change(*window);
        },
        Qt::QueuedConnection);
}

void QueuedWindowPosts::post_up_to_date()
{
    post([](UpdaterWindow& window) { set_page(window, kPageUpToDate); });
}

void QueuedWindowPosts::post_update_available(std::string display_version, std::string notes, bool has_link)
{
    post([display_version = std::move(display_version), notes = std::move(notes),
          has_link](UpdaterWindow& window) {
        window.set_new_version(QString::fromStdString(display_version));
        window.set_release_notes(QString::fromStdString(notes));
        window.set_has_download_page(has_link);
        set_page(window, kPageUpdateAvailable);
        (void)window.show();
    });
}

void QueuedWindowPosts::post_check_error(std::string message)
{
    post([message = std::move(message)](UpdaterWindow& window) { show_error(window, message, false); });
}

void QueuedWindowPosts::post_progress(std::string text, float fraction)
{
    post([text = std::move(text), fraction](UpdaterWindow& window) {
        window.set_progress(fraction);
        window.set_progress_text(QString::fromStdString(text));
    });
}

void QueuedWindowPosts::post_ready_to_install()
{
    post([](UpdaterWindow& window) { set_page(window, kPageReadyToInstall); });
}

void QueuedWindowPosts::post_install_error(std::string message, bool has_link)
{
    post([message = std::move(message), has_link](UpdaterWindow& window) {
        show_error(window, message, has_link);
    });
}

void QueuedWindowPosts::post_quit()
{
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

} // namespace qm::updater::ui
