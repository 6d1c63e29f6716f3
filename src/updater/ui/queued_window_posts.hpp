// The worker threads' changes to the update window, queued to the UI thread's event loop: each runs in
// posting order and does nothing once the window is gone, or on another thread than the window's.
#pragma once

#include <QPointer>
#include <QThread>

#include <functional>

#include "updater/ui/updater_window.hpp"
#include "updater/window_posts.hpp"

namespace qm::updater::ui {

// Made on the UI thread with the window; then thread-safe: yes (posting only). Without an application
// object a change is dropped unposted.
class QueuedWindowPosts final : public WindowPosts
{
  public:
    explicit QueuedWindowPosts(UpdaterWindow& window);

    void post_up_to_date() override;
    void post_update_available(std::string display_version, std::string notes, bool has_link) override;
    void post_check_error(std::string message) override;
    void post_progress(std::string text, float fraction) override;
    void post_ready_to_install() override;
    void post_install_error(std::string message, bool has_link) override;
    void post_quit() override;

  private:
    void post(std::function<void(UpdaterWindow&)> change);

    UpdaterWindow* window_;
    QPointer<QObject> context_; // read on the UI thread only, inside the posted change
    QThread* window_thread_;
};

} // namespace qm::updater::ui
