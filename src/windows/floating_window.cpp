// The frameless, on-top windows' drag and hide.
#include "windows/floating_window.hpp"

#include "ui/root_signals.hpp"

namespace qm::windows {

// Passes a window's drag and hide signals on to the window itself. The backend is a child of its
// window, and connect_window must succeed before either signal reaches a slot.
FloatingWindowBackend::FloatingWindowBackend(ProgramWindow& window, const char* drag_refused)
    : QObject(&window), window_(&window), drag_refused_(drag_refused)
{
}

Result<void> FloatingWindowBackend::connect_window()
{
    if (!window_) {
        return make_error("the window has gone");
    }
    return ui::connect_root_signals(window_->window(), *this,
                                    {
                                        {SIGNAL(start_window_drag()), SLOT(start_window_drag())},
                                        {SIGNAL(hide_window()), SLOT(hide_window())},
                                    });
}

void FloatingWindowBackend::start_window_drag()
{
    if (window_) {
        // The text is held as a bare pointer, so it must outlive the backend, as a string literal
        // does.
        window_->start_drag_or_log(drag_refused_);
    }
}

void FloatingWindowBackend::hide_window()
{
    if (window_) {
        window_->hide();
    }
}

} // namespace qm::windows
