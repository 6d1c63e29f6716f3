// The settings line edits' and sliders' accessible interfaces. Qt's own writes a set-value request
// straight into the `text` or `value` property, which raises no textEdited and passes no slider's
// request, so the field's edit handler would never hear of it and the form would keep the old value
// while the field showed the new one. These answer as Qt's do and turn a set value into an edit, which
// for a line edit skips its input type (what typing and pasting go through).
#include "ui/line_edit_accessible.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace qm::ui {
namespace {

bool asks_for_typed_edits(QObject* object)
{
    return object != nullptr && object->isQuickItemType() &&
           object->property(kSetValueAsTypedProperty).toBool();
}

// What both interfaces answer alike: one element in the window's accessibility tree, with no children
// of its own.
class QuickItemAccessible : public QAccessibleObject
{
  public:
    explicit QuickItemAccessible(QQuickItem* item) : QAccessibleObject(item), item_(item) {}

    QWindow* window() const override { return item_ ? item_->window() : nullptr; }

    // The nearest ancestor that assistive technology sees, or the window below the content item.
    QAccessibleInterface* parent() const override
    {
        if (!item_) {
            return nullptr;
        }
        QQuickWindow* window = item_->window();
        QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
        for (QQuickItem* up = item_->parentItem(); up != nullptr; up = up->parentItem()) {
            if (up == content) {
                return QAccessible::queryAccessibleInterface(window);
            }
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up)) {
                return iface;
            }
        }
        return nullptr;
    }

    // One element: a field's frame, placeholder and cursor, a slider's track and handle are not shown
    // on their own.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QRect rect() const override
    {
        if (!item_ || item_->window() == nullptr) {
            return {};
        }
        const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
        const QPoint origin = item_->window()->mapToGlobal(QPoint(0, 0));
        return scene.toRect().translated(origin);
    }

  protected:
    bool hidden() const
    {
        const QQuickWindow* window = item_ ? item_->window() : nullptr;
        return window == nullptr || !window->isVisible() || !item_->isVisible() ||
               qFuzzyIsNull(item_->opacity());
    }

    // The state of a control that takes the keyboard focus: invalid once its item is gone.
    QAccessible::State focusable_state() const
    {
        QAccessible::State state;
        if (!item_) {
            state.invalid = true;
            return state;
        }
        state.invisible = hidden();
        state.focusable = true;
        state.focused = item_->hasActiveFocus();
        state.disabled = !item_->isEnabled();
        return state;
    }

    QPointer<QQuickItem> item_;
};

class TypedLineEditAccessible final : public QuickItemAccessible
{
  public:
    using QuickItemAccessible::QuickItemAccessible;

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state = focusable_state();
        if (state.invalid) {
            return state;
        }
        state.editable = true;
        state.selectableText = true;
        state.readOnly = item_->property("readOnly").toBool();
        state.passwordEdit = item_->property("echoMode").toInt() != 0;
        return state;
    }

    // Value: the text (what a password field shows instead, for such a field); Description: the
    // placeholder, as Qt's text field gives it.
    QString text(QAccessible::Text kind) const override
    {
        if (!item_) {
            return {};
        }
        switch (kind) {
        case QAccessible::Value:
            return item_->property(state().passwordEdit ? "displayText" : "text").toString();
        case QAccessible::Description:
            return item_->property("placeholderText").toString();
        default:
            return {};
        }
    }

    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (kind != QAccessible::Value || !item_ || !item_->isEnabled() ||
            item_->property("readOnly").toBool()) {
            return;
        }
        // The field's input type is not asked: any text reaches the field's edit handler this way,
        // which holds it as it holds a typed one.
        if (item_->property("text").toString() == text) {
            return;
        }
        item_->setProperty("text", text);
        QMetaObject::invokeMethod(item_, "textEdited");
    }
};

// A slider: increment and decrement step it as its arrow keys do, and a set value is passed to its
// `request(value)`, the one rule its pointer and keys go through (held in range, announced by `changed`).
class RequestSliderAccessible final : public QuickItemAccessible,
                                      public QAccessibleActionInterface,
                                      public QAccessibleValueInterface
{
  public:
    using QuickItemAccessible::QuickItemAccessible;

    QAccessible::Role role() const override { return QAccessible::Slider; }

    QAccessible::State state() const override { return focusable_state(); }

    QString text(QAccessible::Text kind) const override
    {
        if (!item_ || (kind != QAccessible::Name && kind != QAccessible::Value)) {
            return {};
        }
        return QString::number(item_->property("value").toDouble());
    }
    void setText(QAccessible::Text, const QString&) override {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QuickItemAccessible::interface_cast(type);
    }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        if (!item_) {
            return;
        }
        if (action == increaseAction() || action == decreaseAction()) {
            QMetaObject::invokeMethod(item_, "step_by",
                                      Q_ARG(QVariant, QVariant(action == increaseAction() ? 1 : -1)));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return item_ ? item_->property("value") : QVariant(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (item_ && item_->isEnabled()) {
            QMetaObject::invokeMethod(item_, "request", Q_ARG(QVariant, QVariant(value.toDouble())));
        }
    }
    QVariant maximumValue() const override { return item_ ? item_->property("maximum") : QVariant(); }
    QVariant minimumValue() const override { return item_ ? item_->property("minimum") : QVariant(); }
    QVariant minimumStepSize() const override { return item_ ? item_->property("step") : QVariant(); }
};

QAccessibleInterface* typed_line_edit_factory(const QString&, QObject* object)
{
    if (!asks_for_typed_edits(object)) {
        return nullptr;
    }
    return new TypedLineEditAccessible(static_cast<QQuickItem*>(object));
}

QAccessibleInterface* request_slider_factory(const QString&, QObject* object)
{
    if (object == nullptr || !object->isQuickItemType() ||
        !object->property(kSetValueByRequestProperty).toBool()) {
        return nullptr;
    }
    return new RequestSliderAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void install_line_edit_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&typed_line_edit_factory);
        QAccessible::installFactory(&request_slider_factory);
        return true;
    }();
    (void)installed;
}

} // namespace qm::ui
