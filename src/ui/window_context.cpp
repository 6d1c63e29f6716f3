// Typed per-window globals for QML, read from the object's QML context.
#include "ui/window_context.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QVariant>

namespace qm::ui {

// Lets QML reach the objects that a window's context holds by name, as typed pointers. Each
// attached object looks the names up in its attachee's context on the first read of a getter and
// caches the results, so later reads cost only a flag test.
QObject* window_context_object(const QObject* object, const QString& name)
{
    const QQmlContext* context = object != nullptr ? qmlContext(object) : nullptr;
    if (context == nullptr) {
        return nullptr;
    }
    return context->contextProperty(name).value<QObject*>();
}

WindowGlobalsAttached::WindowGlobalsAttached(QObject* attachee) : QObject(attachee) {}

// The bridge stands for the whole set: once it is found the lookup is not repeated, and a name
// that was null then stays null. Until then every read looks all the names up again.
void WindowGlobalsAttached::resolve() const
{
    if (resolved_) {
        return;
    }
    // The constructor made the attachee the parent, so no separate pointer is kept.
    const QObject* attachee = parent();
    app_bridge_ = window_context_property<AppBridge>(attachee, QStringLiteral("app_bridge"));
    ui_scale_ = window_context_property<UiScale>(attachee, QStringLiteral("ui_scale"));
    metrics_ = window_context_property<MetricsGlobal>(attachee, QStringLiteral("metrics"));
    style_palette_ = window_context_property<StylePalette>(attachee, QStringLiteral("style_palette"));
    popups_ = window_context_property<PopupService>(attachee, QStringLiteral("popups"));
    deck_actions_ = window_context_property<DeckPanelActions>(attachee, QStringLiteral("deck_actions"));
    // An object read before it has a context (none of ours) tries again on the next read.
    resolved_ = app_bridge_ != nullptr;
}

AppBridge* WindowGlobalsAttached::app_bridge() const
{
    resolve();
    return app_bridge_;
}

UiScale* WindowGlobalsAttached::ui_scale() const
{
    resolve();
    return ui_scale_;
}

MetricsGlobal* WindowGlobalsAttached::metrics() const
{
    resolve();
    return metrics_;
}

StylePalette* WindowGlobalsAttached::style_palette() const
{
    resolve();
    return style_palette_;
}

PopupService* WindowGlobalsAttached::popups() const
{
    resolve();
    return popups_;
}

WindowGlobalsAttached* WindowGlobals::qmlAttachedProperties(QObject* object)
{
    // The attachee owns the result through the parent link, and the two are destroyed together.
    return new WindowGlobalsAttached(object);
}

DeckPanelActions* WindowGlobalsAttached::deck_actions() const
{
    resolve();
    return deck_actions_;
}

} // namespace qm::ui
