// PopupService: creation over the window content, placement inside the window and close policies.
#include "ui/popup_service.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace qm::ui {
namespace {

// All popups share this z, so among themselves the one opened later is drawn on top.
constexpr double kPopupZ = 1e6;

} // namespace

PopupService::PopupService(QObject* parent) : QObject(parent) {}

PopupService::~PopupService()
{
    // Taken out first: deleting an item would otherwise remove it from the map being walked.
    const QMap<int, Popup> open = std::exchange(popups_, {});
    for (const Popup& popup : open) {
        // Nothing is emitted for popups still open here, and their items are deleted at once,
        // where close() defers deletion.
        if (popup.item) {
            disconnect(popup.item, nullptr, this, nullptr);
            delete popup.item.data();
        }
    }
}

void PopupService::attach(QQuickWindow* window)
{
    // The filter moves with the service, so the previous window's presses and keys no longer close
    // popups. A null window detaches, after which open() returns 0.
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        // The application's focus window rather than the window's own active flag: a window counts
        // as active while one of its transient children (a dialog) has the focus.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &PopupService::close_on_focus_change,
                Qt::UniqueConnection);
    }
}

void PopupService::attach_to(QQuickItem* item)
{
    if (item != nullptr && item->window() != window_) {
        attach(item->window());
    }
}

void PopupService::close_on_focus_change(QWindow* focus)
{
    // The focus is null when no window of the application has it, so switching to another program
    // closes these popups too.
    if (window_ && focus != window_) {
        close_where(CloseOnDeactivate, [](const QQuickItem&) { return true; });
    }
}

void PopupService::close_where(int policy, const std::function<bool(const QQuickItem&)>& applies)
{
    // Collected first: closing changes the map.
    QList<int> closing;
    for (auto it = popups_.cbegin(); it != popups_.cend(); ++it) {
        if ((it->close_policy & policy) != 0 && it->item && applies(*it->item)) {
            closing.append(it.key());
        }
    }
    // A handler of closed() may close further popups from this list; close() then returns false
    // for their ids and the loop goes on.
    for (int id : closing) {
        close(id);
    }
}

int PopupService::open(QQmlComponent* component, double x, double y, int close_policy,
                       const QVariantMap& properties)
{
    if (component == nullptr || !window_) {
        spdlog::error("Failed to open popup: {}", component ? "no window" : "no component");
        return 0;
    }
    QQmlContext* context = component->creationContext();
    if (context == nullptr) {
        context = QQmlEngine::contextForObject(window_->contentItem());
    }
    QObject* created = component->createWithInitialProperties(properties, context);
    auto* item = qobject_cast<QQuickItem*>(created);
    if (item == nullptr) {
        spdlog::error("Failed to open popup: {}", component->errorString().toStdString());
        delete created;
        return 0;
    }
    // setParentItem() sets only the visual parent, so without explicit ownership the QML engine
    // could garbage-collect an item that item() has handed to a script.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    QQuickItem* content = window_->contentItem();
    item->setParentItem(content);
    item->setZ(kPopupZ);
    // The window's own size: its content item is only sized once the window has been shown.
    const double max_x = std::max(0.0, window_->width() - item->width());
    const double max_y = std::max(0.0, window_->height() - item->height());
    item->setPosition({std::clamp(x, 0.0, max_x), std::clamp(y, 0.0, max_y)});

    // Ids only grow, so the map's key order is the opening order, which the Escape search and
    // open_ids() rely on.
    const int id = next_id_++;
    if (item->metaObject()->indexOfProperty("popup_id") >= 0) {
        item->setProperty("popup_id", id);
    }
    popups_.insert(id, Popup{item, close_policy});
    // Covers an item destroyed by something other than close(), which removes the entry and this
    // connection itself, so closed() is emitted once per popup.
    connect(item, &QObject::destroyed, this, [this, id] {
        if (popups_.remove(id) > 0) {
            emit closed(id);
            emit open_count_changed();
        }
    });
    emit open_count_changed();
    return id;
}

bool PopupService::close(int id)
{
    const auto it = popups_.find(id);
    if (it == popups_.end()) {
        return false;
    }
    QPointer<QQuickItem> item = it->item;
    // The entry goes before any signal, so handlers already see the popup as closed and a repeated
    // call returns false. The item is hidden now but deleted later, since the call may come from
    // one of its own handlers.
    popups_.erase(it);
    if (item) {
        disconnect(item, &QObject::destroyed, this, nullptr);
        item->setVisible(false);
        item->setParentItem(nullptr);
        item->deleteLater();
    }
    emit closed(id);
    emit open_count_changed();
    return true;
}

void PopupService::close_all()
{
    const QList<int> ids = popups_.keys();
    for (int id : ids) {
        close(id);
    }
}

QQuickItem* PopupService::item(int id) const
{
    const auto it = popups_.find(id);
    return it == popups_.end() ? nullptr : it->item.data();
}

bool PopupService::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
        // The press is not consumed and still reaches what lies beneath. For a popup at (100, 50),
        // a press at (120, 60) becomes (20, 10) in its own coordinates.
        close_where(CloseOnPressOutside,
                    [at](const QQuickItem& item) { return !item.contains(item.mapFromScene(at)); });
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape closes only the newest popup that allows it.
        for (auto it = popups_.cend(); it != popups_.cbegin();) {
            --it;
            if ((it->close_policy & CloseOnEscape) != 0) {
                close(it.key());
                // Consumes the key, so each press closes one popup; the return also ends the walk,
                // as close() has erased the entry under the iterator.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm::ui
