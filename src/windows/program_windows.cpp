// Window operations over the QML windows.
#include "windows/program_windows.hpp"

#include <QQuickWindow>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <string>
#include <utility>

namespace qm::windows {

ProgramWindow::~ProgramWindow() = default;

void ProgramWindow::raise_window()
{
    QQuickWindow* w = window();
    // `handle()` is null until the platform window has been created, so a window that was never
    // shown is left alone.
    if (w == nullptr || w->handle() == nullptr) {
        return;
    }
    w->raise();
    w->requestActivate();
}

void ProgramWindow::resize(int width, int height)
{
    if (QQuickWindow* w = window()) {
        w->resize(width, height);
    }
}

QSize ProgramWindow::size() const
{
    QQuickWindow* w = window();
    // A default `QSize` is -1 by -1, so `isValid()` tells a missing window from a real size.
    return w != nullptr ? w->size() : QSize();
}

void ProgramWindow::move_by(int dx, int dy)
{
    if (QQuickWindow* w = window()) {
        w->setPosition(w->position() + QPoint(dx, dy));
    }
}

void ProgramWindow::request_redraw()
{
    if (QQuickWindow* w = window()) {
        // Schedules a frame and returns; nothing has been drawn yet at that point.
        w->update();
    }
}

bool ProgramWindow::start_drag()
{
    QQuickWindow* w = window();
    // The system move acts on the platform window, hence the handle test first. False therefore
    // covers a missing window as well as a refusal.
    return w != nullptr && w->handle() != nullptr && w->startSystemMove();
}

void ProgramWindow::start_drag_or_log(const char* message)
{
    if (!start_drag()) {
        // `fmt::runtime` is needed because the format string arrives as an argument, so its
        // placeholder is checked when the line is logged and not at compile time.
        spdlog::debug(fmt::runtime(message), "the window system refused the request");
    }
}

bool ProgramWindow::start_resize(Qt::Edges edges)
{
    QQuickWindow* w = window();
    return w != nullptr && w->handle() != nullptr && w->startSystemResize(edges);
}

bool ProgramWindow::is_maximized() const
{
    QQuickWindow* w = window();
    // The states are a bit mask, so a window that is both minimised and maximised still counts as
    // maximised.
    return w != nullptr && (w->windowStates() & Qt::WindowMaximized);
}

void ProgramWindow::set_maximized(bool maximized)
{
    if (QQuickWindow* w = window()) {
        // `showNormal()` clears every window state, so passing false also ends full screen. Both
        // calls make a hidden window visible.
        maximized ? w->showMaximized() : w->showNormal();
    }
}

bool ProgramWindow::is_full_screen() const
{
    QQuickWindow* w = window();
    return w != nullptr && (w->windowStates() & Qt::WindowFullScreen);
}

void ProgramWindow::set_full_screen(bool full_screen)
{
    if (QQuickWindow* w = window()) {
        full_screen ? w->showFullScreen() : w->showNormal();
    }
}

} // namespace qm::windows
