// WindowHost: one window instance built from its QML file in its own context with its own globals.
#pragma once

#include "ui/app_bridge.hpp"
#include "ui/callback_slot.hpp"
#include "ui/popup_service.hpp"
#include "ui/ui_engine.hpp"
#include "ui/window_globals.hpp"
#include "util/result.hpp"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRect>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace qm::ui {

struct WindowSpec
{
    QUrl source;              // a QML file whose root is a Window (usually an AppWindow)
    bool dark_palette = true; // every window but the deck windows is dark
    // The root's required properties (a window module's backend object), set as it is created.
    QVariantMap initial_properties{};
};

// Where a window whose frame is `frame` goes to lie wholly inside `area`: moved by as little as it
// takes; a frame wider or higher than the area goes to the area's left or top edge.
QPoint position_on_screen(const QRect& frame, const QRect& area);

// Adds a window's own context objects before its QML is created; `owner` is the host, which may
// parent them.
using PrepareContext = std::function<void(QQmlContext& context, QObject& owner)>;

// The generic half of every window: the QML root, its context and the globals that context holds
// (`app_bridge`, `ui_scale`, `metrics`, `style_palette`, `popups`; QML reads them typed through
// WindowGlobals). A window's C++ interface class (an abstract class of setters, getters, models and
// CallbackSlots) gets two implementations: one that owns a WindowHost and reaches QML only through it
// (root properties, named objects, the bridge), and a recording fake for the program's tests (see
// BridgeRecorder for the bridge side). Closing the native window hides it after the close-request
// handler ran; windows are never destroyed while the program runs. Thread-safe: no (UI thread only).
class WindowHost : public QObject
{
    Q_OBJECT

  public:
    static Result<std::unique_ptr<WindowHost>> create(UiEngine& ui, const WindowSpec& spec,
                                                      const PrepareContext& prepare_context = {});
    ~WindowHost() override;

    AppBridge& app_bridge() { return *app_bridge_; }
    UiScale& ui_scale() { return *ui_scale_; }
    MetricsGlobal& metrics() { return *metrics_; }
    StylePalette& style_palette() { return *style_palette_; }
    PopupService& popups() { return *popups_; }
    QQuickWindow* window() const { return window_; }
    QQmlContext* context() const { return context_; }

    // Shows a hidden window wholly on its screen: where it would reach past the screen's available area
    // (the size its opener gave it grows it from its top left corner), it is moved onto it first.
    void show();
    void hide();
    void raise_window();
    bool is_visible() const;

    // Runs when the user asks to close the window, before it is hidden.
    CallbackSlot<void()> close_requested;
    // Asked after `close_requested`: true keeps the window shown (a save that failed keeps its text on
    // screen). Unset: the window is hidden.
    std::function<bool()> keep_shown_after_close;

    // Root properties and named objects (objectName) of the window's QML.
    QVariant root_property(const char* name) const;
    bool set_root_property(const char* name, const QVariant& value);
    QObject* find(const QString& object_name) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WindowHost(bool dark_palette);

    AppBridge* app_bridge_;
    UiScale* ui_scale_;
    MetricsGlobal* metrics_;
    StylePalette* style_palette_;
    PopupService* popups_;
    QQmlContext* context_ = nullptr;
    QPointer<QQuickWindow> window_;
};

} // namespace qm::ui
