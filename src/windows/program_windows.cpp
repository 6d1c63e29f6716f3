// Window operations over the QML windows, and the deck window's root-signal relays.
#include "windows/program_windows.hpp"

#include <QMetaMethod>
#include <QQuickWindow>

#include <functional>
#include <string>

namespace qm::windows {

ProgramWindow::~ProgramWindow() = default;

void ProgramWindow::raise_window()
{
    QQuickWindow* w = window();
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
        w->update();
    }
}

bool ProgramWindow::start_drag()
{
    QQuickWindow* w = window();
    return w != nullptr && w->handle() != nullptr && w->startSystemMove();
}

bool ProgramWindow::start_resize(Qt::Edges edges)
{
    QQuickWindow* w = window();
    return w != nullptr && w->handle() != nullptr && w->startSystemResize(edges);
}

bool ProgramWindow::is_maximized() const
{
    QQuickWindow* w = window();
    return w != nullptr && (w->windowStates() & Qt::WindowMaximized);
}

void ProgramWindow::set_maximized(bool maximized)
{
    if (QQuickWindow* w = window()) {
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

void ActionsWindow::set_track_history_range(const QDateTime& start, const QDateTime& end)
{
    set_root_property("track_history_start", start);
    set_root_property("track_history_end", end);
}

// Relays the deck window's QML root signals (which have no compile-time type) to C++ functions.
class DeckWindowSignalRelay : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

    std::function<void()> on_drag;
    std::function<void()> on_hide;
    std::function<void(double, double)> on_resize_to;
    std::function<void(int)> on_resize_requested;

  public slots:
    void drag() { on_drag(); }
    void hide() { on_hide(); }
    void resize_to(double width, double height) { on_resize_to(width, height); }
    void resize_requested(int edge) { on_resize_requested(edge); }
};

Result<void> DeckWindow::connect_root_signals()
{
    QQuickWindow* w = window();
    auto* relay = new DeckWindowSignalRelay(this);
    relay->on_drag = [this] { callbacks.start_drag.raise(); };
    relay->on_hide = [this] { callbacks.hide_window.raise(); };
    relay->on_resize_to = [this](double width, double height) { callbacks.resize_to.raise(width, height); };
    relay->on_resize_requested = [this](int edge) { callbacks.resize_requested.raise(edge); };
    const std::pair<const char*, const char*> links[] = {
        {"start_drag()", "drag()"},
        {"hide_window()", "hide()"},
        {"resize_to(double,double)", "resize_to(double,double)"},
        {"resize_requested(int)", "resize_requested(int)"},
    };
    const QMetaObject* meta = w->metaObject();
    const QMetaObject* relay_meta = relay->metaObject();
    for (const auto& [signal, slot] : links) {
        const int signal_index = meta->indexOfSignal(signal);
        const int slot_index = relay_meta->indexOfSlot(slot);
        if (signal_index < 0 || slot_index < 0 ||
            !QObject::connect(w, meta->method(signal_index), relay, relay_meta->method(slot_index))) {
            return Error{std::string("cannot connect deck window signal ") + signal};
        }
    }
    return {};
}

} // namespace qm::windows

#include "program_windows.moc"
