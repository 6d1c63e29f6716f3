// Finding and working a window's Qt Quick items as the user does: by objectName through the item tree,
// a click in an item's middle, text typed over a field's own.
#pragma once

#include <QMetaObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <string>
#include <vector>

namespace qm::test {

// The first item named `name` in the item tree under `item` (the item itself included), or null.
// Loader items and Repeater rows are child items, not child objects, so findChild does not reach them.
inline QQuickItem* find_item(QQuickItem* item, const QString& name)
{
    if (item == nullptr || item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Every item named `name` in the item tree under `item` (the item itself included), depth first.
inline void find_items(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out)
{
    if (item == nullptr) {
        return;
    }
    if (item->objectName() == name) {
        out.push_back(item);
    }
    for (QQuickItem* child : item->childItems()) {
        find_items(child, name, out);
    }
}

// A left click in the middle of an item, as the window system delivers it.
inline void click(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Types `text` over the field's whole text, key by key into its activated window, as the user does;
// returns the text the field shows then.
inline QString type_over(QQuickItem* field, const std::string& text)
{
    QQuickWindow* window = field->window();
    window->requestActivate();
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    for (const char key : text) {
        QTest::keyClick(window, key);
    }
    return field->property("text").toString();
}

} // namespace qm::test
