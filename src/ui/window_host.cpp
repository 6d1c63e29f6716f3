// WindowHost: context set-up, QML root creation, palette choice and close-to-hide.
#include "ui/window_host.hpp"

#include <QCloseEvent>
#include <QMargins>
#include <QQmlComponent>
#include <QScreen>

#include <algorithm>

namespace qm::ui {

// Owns one QML window together with the globals its context exposes. create() fills the context,
// builds the root object from it and only then attaches the event filter and the popup service. A
// close event passes through that filter, which turns it into a notification and usually a hide,
// so the window and its state last until the host is destroyed.
WindowHost::WindowHost(bool dark_palette)
    : app_bridge_(new AppBridge(this)), ui_scale_(new UiScale(this)), metrics_(new MetricsGlobal(this)),
      style_palette_(new StylePalette(dark_palette || StylePalette::desktop_prefers_dark(), this)),
      popups_(new PopupService(this))
{
}

// The window goes before the host's QObject children, so the context and globals its bindings use
// outlive it. The filter is removed first so that no event reaches a host being torn down.
WindowHost::~WindowHost()
{
    popups_->close_all();
    if (window_) {
        window_->removeEventFilter(this);
        // Hidden while it is still whole: ~QWindow would hide it too, but from a base-class destructor,
        // where what listens to the window's visibility may no longer use it as a Qt Quick window.
        window_->hide();
        delete window_.data();
    }
}

Result<std::unique_ptr<WindowHost>> WindowHost::create(UiEngine& ui, const WindowSpec& spec,
                                                       const PrepareContext& prepare_context)
{
    std::unique_ptr<WindowHost> host(new WindowHost(spec.dark_palette));
    host->context_ = new QQmlContext(ui.engine().rootContext(), host.get());
    set_window_context_properties(*host->context_, *host->app_bridge_, *host->ui_scale_, *host->metrics_,
                                  *host->style_palette_, *host->popups_);
    // Runs before the root is created, so names added here are already present when the bindings
    // are first evaluated.
    if (prepare_context) {
        prepare_context(*host->context_, *host);
    }

    QQmlComponent component(&ui.engine(), spec.source, QQmlComponent::PreferSynchronous);
    if (component.isError()) {
        return Error{"cannot load " + spec.source.toString().toStdString() + ": " +
                     component.errorString().toStdString()};
    }
    QObject* root = component.createWithInitialProperties(spec.initial_properties, host->context_);
    if (root == nullptr) {
        return Error{"cannot create " + spec.source.toString().toStdString() + ": " +
                     component.errorString().toStdString()};
    }
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (window == nullptr) {
        // The window is not yet handed to the host, so the root must be deleted here; the other
        // error returns leave only the host to clean up.
        delete root;
        return Error{"root of " + spec.source.toString().toStdString() + " is not a Window"};
    }
    // Keeps the QML engine's garbage collector from deleting the window, which the destructor
    // deletes.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    host->window_ = window;
    window->installEventFilter(host.get());
    host->popups_->attach(window);
    return host;
}

// Moves the frame back inside the area without resizing it. In an area 1920 wide starting at 0, a
// frame 400 wide at 1800 moves to 1520. One 2000 wide would get -80, but the outer max makes it 0,
// so an oversized frame keeps its top left corner in view.
QPoint position_on_screen(const QRect& frame, const QRect& area)
{
    const int x = std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height()));
    return {x, y};
}

namespace {

void move_onto_its_screen(QQuickWindow& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    // The window system's frame is known once the window has been shown; before that it adds none here.
    const QMargins margins = window.handle() != nullptr ? window.frameMargins() : QMargins();
    const QRect frame = window.geometry().marginsAdded(margins);
    const QPoint moved = position_on_screen(frame, screen->availableGeometry());
    if (moved != frame.topLeft()) {
        // setPosition() takes the position without the frame, so the frame's shift is added to it
        // rather than using the corner itself.
        window.setPosition(window.position() + (moved - frame.topLeft()));
    }
}

} // namespace

void WindowHost::show()
{
    if (window_) {
        // A window already on screen stays where the user put it.
        if (!window_->isVisible()) {
            move_onto_its_screen(*window_);
        }
        window_->show();
    }
}

void WindowHost::hide()
{
    if (window_) {
        popups_->close_all();
        window_->hide();
    }
}

void WindowHost::raise_window()
{
    if (window_) {
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
}

bool WindowHost::is_visible() const
{
    return window_ && window_->isVisible();
}

QVariant WindowHost::root_property(const char* name) const
{
    return window_ ? window_->property(name) : QVariant();
}

bool WindowHost::set_root_property(const char* name, const QVariant& value)
{
    // Without this test setProperty() would create a dynamic property for an undeclared or
    // misspelt name.
    if (!window_ || window_->metaObject()->indexOfProperty(name) < 0) {
        return false;
    }
    return window_->setProperty(name, value);
}

QObject* WindowHost::find(const QString& object_name) const
{
    if (!window_) {
        return nullptr;
    }
    if (QObject* found = window_->findChild<QObject*>(object_name)) {
        return found;
    }
    return window_->contentItem()->findChild<QObject*>(object_name);
}

// Returning true keeps the close event from the window, and ignore() reports the close as refused.
// The window is hidden unless keep_shown_after_close is set and returns true; it is asked only
// after close_requested has been raised.
bool WindowHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        event->ignore();
        close_requested.raise();
        if (!keep_shown_after_close || !keep_shown_after_close()) {
            hide();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm::ui
