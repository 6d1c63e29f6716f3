// The changes the updater's worker threads post to the update window, as they see them: each runs later on
// the UI thread, in posting order, and does nothing once the window is gone (updater/ui/ posts them
// through Qt's event loop).
#pragma once

#include <string>

namespace qm::updater {

// Thread-safe: yes (posting only).
class WindowPosts
{
  public:
    virtual ~WindowPosts() = default;
    virtual void post_up_to_date() = 0;
    virtual void post_update_available(std::string display_version, std::string notes, bool has_link) = 0;
    virtual void post_check_error(std::string message) = 0;
    virtual void post_progress(std::string text, float fraction) = 0;
    virtual void post_ready_to_install() = 0;
    virtual void post_install_error(std::string message, bool has_link) = 0;
    // Quits the helper's event loop.
    virtual void post_quit() = 0;
};

} // namespace qm::updater
