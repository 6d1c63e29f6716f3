// WindowGlobals: typed access from QML to the globals of the window an object lives in.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/deck_panel_actions.hpp"
#include "ui/popup_service.hpp"
#include "ui/window_globals.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

// Reads one context property of `object`'s QML context (or a context above it) as a `T`; null when
// the object has no context or the property does not hold a `T`.
QObject* window_context_object(const QObject* object, const QString& name);
template <class T> T* window_context_property(const QObject* object, const QString& name)
{
    return qobject_cast<T*>(window_context_object(object, name));
}

// The attached object: each window's own bridge, scale, metrics, palette, popup service and deck panel
// actions, as the
// window's context holds them (see set_window_context_properties). Resolved on first read.
class WindowGlobalsAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qm::ui::AppBridge* app_bridge READ app_bridge CONSTANT)
    Q_PROPERTY(qm::ui::UiScale* ui_scale READ ui_scale CONSTANT)
    Q_PROPERTY(qm::ui::MetricsGlobal* metrics READ metrics CONSTANT)
    Q_PROPERTY(qm::ui::StylePalette* style_palette READ style_palette CONSTANT)
    Q_PROPERTY(qm::ui::PopupService* popups READ popups CONSTANT)
    Q_PROPERTY(qm::ui::DeckPanelActions* deck_actions READ deck_actions CONSTANT)

  public:
    explicit WindowGlobalsAttached(QObject* attachee);

    AppBridge* app_bridge() const;
    UiScale* ui_scale() const;
    MetricsGlobal* metrics() const;
    StylePalette* style_palette() const;
    PopupService* popups() const;
    // The deck panels' actions of a window that shows deck panels (context property "deck_actions");
    // a window without panels has none.
    DeckPanelActions* deck_actions() const;

  private:
    void resolve() const;

    mutable bool resolved_ = false;
    mutable AppBridge* app_bridge_ = nullptr;
    mutable UiScale* ui_scale_ = nullptr;
    mutable MetricsGlobal* metrics_ = nullptr;
    mutable StylePalette* style_palette_ = nullptr;
    mutable PopupService* popups_ = nullptr;
    mutable DeckPanelActions* deck_actions_ = nullptr;
};

// QML: `WindowGlobals.app_bridge.decks`, `WindowGlobals.ui_scale.scale`, ...
class WindowGlobals : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("WindowGlobals only carries attached properties")
    QML_ATTACHED(qm::ui::WindowGlobalsAttached)

  public:
    static WindowGlobalsAttached* qmlAttachedProperties(QObject* object);
};

} // namespace qm::ui
