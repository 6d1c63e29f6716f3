// PopupService: one window's popups, shown at a point with a close policy and closed by id.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickWindow;
class QWindow;

namespace qm::ui {

// A popup is an item created from a component over the window's content, at a point in window
// coordinates (moved inside the window when it would stick out). QML reaches the service as
// `WindowGlobals.popups`; a popup item with an int property `popup_id` is told its id.
// Thread-safe: no (UI thread only).
class PopupService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per window")
    Q_PROPERTY(int open_count READ open_count NOTIFY open_count_changed)

  public:
    enum ClosePolicy
    {
        NoAutoClose = 0,
        CloseOnPressOutside = 1,
        CloseOnEscape = 2,
        CloseOnPressOutsideOrEscape = CloseOnPressOutside | CloseOnEscape,
        // Another window takes the focus: a press in another window is a press outside that this
        // window never receives.
        CloseOnDeactivate = 4,
    };
    Q_ENUM(ClosePolicy)

    explicit PopupService(QObject* parent = nullptr);
    ~PopupService() override;

    void attach(QQuickWindow* window);
    // Attaches to the window that shows `item` (for hosts without a WindowHost, such as Qt Quick tests).
    Q_INVOKABLE void attach_to(QQuickItem* item);

    // Returns the popup's id (from 1), or 0 when the component cannot be created.
    Q_INVOKABLE int open(QQmlComponent* component, double x, double y,
                         int close_policy = CloseOnPressOutsideOrEscape, const QVariantMap& properties = {});
    Q_INVOKABLE bool close(int id);
    Q_INVOKABLE void close_all();
    Q_INVOKABLE bool is_open(int id) const { return popups_.contains(id); }
    Q_INVOKABLE QQuickItem* item(int id) const;
    // The ids of the open popups, oldest first.
    QList<int> open_ids() const { return popups_.keys(); }
    int open_count() const { return static_cast<int>(popups_.size()); }

  signals:
    void closed(int id);
    void open_count_changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void close_on_focus_change(QWindow* focus);
    // Closes every popup whose policy holds `policy` and for whose item `applies` is true.
    void close_where(int policy, const std::function<bool(const QQuickItem&)>& applies);

    struct Popup
    {
        QPointer<QQuickItem> item;
        int close_policy = NoAutoClose;
    };

    QPointer<QQuickWindow> window_;
    QMap<int, Popup> popups_;
    int next_id_ = 1;
};

} // namespace qm::ui
