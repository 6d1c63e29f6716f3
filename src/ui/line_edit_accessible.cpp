// The settings line edits' accessible interface: Qt's own writes a set-value request into the `text`
// property, which raises no textEdited, so the field's edit handler would never hear of it and the form
// would keep the old value while the field showed the new one. This one answers as Qt's does for a
// text input and turns a set value into an edit.
#include "ui/line_edit_accessible.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QValidator>

namespace qm::ui {
namespace {

bool asks_for_typed_edits(QObject* object)
{
    return object != nullptr && object->isQuickItemType() &&
           object->property(kSetValueAsTypedProperty).toBool();
}

class TypedLineEditAccessible final : public QAccessibleObject
{
  public:
    explicit TypedLineEditAccessible(QQuickItem* item) : QAccessibleObject(item), item_(item) {}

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

    // The field is one element: its frame, placeholder and cursor are not shown on their own.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!item_) {
            state.invalid = true;
            return state;
        }
        const QQuickWindow* window = item_->window();
        state.invisible = window == nullptr || !window->isVisible() || !item_->isVisible() ||
                          qFuzzyIsNull(item_->opacity());
        state.focusable = true;
        state.focused = item_->hasActiveFocus();
        state.editable = true;
        state.selectableText = true;
        state.readOnly = item_->property("readOnly").toBool();
        state.disabled = !item_->isEnabled();
        state.passwordEdit = item_->property("echoMode").toInt() != 0;
        return state;
    }

    QRect rect() const override
    {
        if (!item_ || item_->window() == nullptr) {
            return {};
        }
        const QRectF scene = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
        const QPoint origin = item_->window()->mapToGlobal(QPoint(0, 0));
        return scene.toRect().translated(origin);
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
        // A text the field's input type refuses is refused here too, as a paste of it would be.
        if (auto* validator = item_->property("validator").value<QValidator*>()) {
            QString copy = text;
            int position = int(copy.size());
            if (validator->validate(copy, position) == QValidator::Invalid) {
                return;
            }
        }
        if (item_->property("text").toString() == text) {
            return;
        }
        item_->setProperty("text", text);
        QMetaObject::invokeMethod(item_, "textEdited");
    }

  private:
    QPointer<QQuickItem> item_;
};

QAccessibleInterface* typed_line_edit_factory(const QString&, QObject* object)
{
    if (!asks_for_typed_edits(object)) {
        return nullptr;
    }
    return new TypedLineEditAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void install_line_edit_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&typed_line_edit_factory);
        return true;
    }();
    (void)installed;
}

} // namespace qm::ui
