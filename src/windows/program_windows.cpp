// Window operations over the QML windows, and the relay of their QML root signals.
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

namespace {

// Takes any signal it is connected to, through the dynamic slot index 0 past QObject's own methods,
// and hands the arguments on as variants: QML root signals have no compile-time type to connect to.
class RootSignalRelay final : public QObject
{
  public:
    RootSignalRelay(QObject* owner, QMetaMethod signal, std::function<void(const QVariantList&)> handler)
        : QObject(owner), signal_(std::move(signal)), handler_(std::move(handler))
    {
    }

    static int slot_index() { return QObject::staticMetaObject.methodCount(); }

    int qt_metacall(QMetaObject::Call call, int id, void** args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) {
            return id;
        }
        if (id == 0) {
            QVariantList values;
            values.reserve(signal_.parameterCount());
            for (int i = 0; i < signal_.parameterCount(); ++i) {
                const QMetaType type = signal_.parameterMetaType(i);
                values.append(type.id() == QMetaType::QVariant ? *static_cast<const QVariant*>(args[i + 1])
                                                               : QVariant(type, args[i + 1]));
            }
            handler_(values);
        }
        return id - 1;
    }

  private:
    QMetaMethod signal_;
    std::function<void(const QVariantList&)> handler_;
};

} // namespace

Result<void> relay_root_signal_to(QObject& window, const char* signature, QObject& owner,
                                  std::function<void(const QVariantList&)> handler)
{
    const QMetaObject* meta = window.metaObject();
    const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
    if (index < 0) {
        return Error{std::string("the window has no signal ") + signature};
    }
    auto* relay = new RootSignalRelay(&owner, meta->method(index), std::move(handler));
    if (!QMetaObject::connect(&window, index, relay, RootSignalRelay::slot_index(), Qt::DirectConnection)) {
        delete relay;
        return Error{std::string("cannot connect the window signal ") + signature};
    }
    return {};
}

Result<void> DeckWindow::connect_root_signals()
{
    for (auto r : {relay_root_signal(*this, "start_drag()", callbacks.start_drag),
                   relay_root_signal(*this, "hide_window()", callbacks.hide_window),
                   relay_root_signal(*this, "resize_to(double,double)", callbacks.resize_to),
                   relay_root_signal(*this, "resize_requested(int)", callbacks.resize_requested)}) {
        if (!r) {
            return r;
        }
    }
    return {};
}

Result<void> ControlWindow::connect_root_signals()
{
    return relay_root_signal(*this, "deck_command(QString,int,int)", callbacks.deck_command);
}

} // namespace qm::windows
