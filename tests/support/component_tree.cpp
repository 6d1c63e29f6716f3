// The walk over a window's items that finds its component trees, and the walk over its accessibility tree.
#include "support/component_tree.hpp"

#include "ui/popup_service.hpp"

#include <QAccessible>
#include <QQuickWindow>
#include <QSet>

#include <optional>

namespace qm::test {
namespace {

// Whether `object` is of the Qt Quick class `class_name` or derived from it (QML types derive from it).
bool is_a(const QObject* object, const char* class_name)
{
    for (const QMetaObject* meta = object != nullptr ? object->metaObject() : nullptr; meta != nullptr;
         meta = meta->superClass()) {
        if (qstrcmp(meta->className(), class_name) == 0) {
            return true;
        }
    }
    return false;
}

// The items a Repeater made (its own count) or a list view made (the rows of its model), found once
// per parent item.
QSet<const QQuickItem*> made_rows(const QQuickItem& parent)
{
    QSet<const QQuickItem*> rows;
    const auto add_from = [&rows](QObject* maker, const char* at_name) {
        const int count = maker->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* row = nullptr;
            if (QMetaObject::invokeMethod(maker, at_name, Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i)) &&
                row != nullptr) {
                rows.insert(row);
            }
        }
    };
    for (QQuickItem* child : parent.childItems()) {
        if (is_a(child, "QQuickRepeater")) {
            add_from(child, "itemAt");
        }
    }
    // A list view's rows are children of its content item.
    QQuickItem* view = parent.parentItem();
    if (view != nullptr && is_a(view, "QQuickItemView") &&
        view->property("contentItem").value<QQuickItem*>() == &parent) {
        add_from(view, "itemAtIndex");
    }
    return rows;
}

// Whether `object`'s QML type is `type_name` (a QML type's C++ class is named "<type>_QMLTYPE_<n>").
bool is_qml_type(const QObject* object, const QString& type_name)
{
    const QString prefix = type_name + QStringLiteral("_QML");
    for (const QMetaObject* meta = object != nullptr ? object->metaObject() : nullptr; meta != nullptr;
         meta = meta->superClass()) {
        if (QString::fromLatin1(meta->className()).startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// Trees whose root keeps an objectName of its own, by which other tests find it: the name the inventory
// gives them, by the start of the objectName and the root's QML type (the first match counts).
struct TreeAlias
{
    const char* name_start;
    const char* qml_type;
    const char* tree;
};
constexpr TreeAlias kTreeAliases[] = {
    // The main window's deck rows go by their deck number ("deck_panel_3"): compact in the stacked
    // layout, grid panels in the grid.
    {"deck_panel_", "DeckPanelCompact", "MainWindowDeckRowB"},
    {"deck_panel_", "DeckPanel", "MainWindowDeckRowA"},
};

QString tree_name(const QQuickItem& item, const QString& placeholder)
{
    const QString own = item.objectName();
    for (const TreeAlias& alias : kTreeAliases) {
        if (own.startsWith(QLatin1String(alias.name_start)) &&
            is_qml_type(&item, QString::fromLatin1(alias.qml_type))) {
            return QString::fromLatin1(alias.tree);
        }
    }
    return own.isEmpty() ? placeholder : own;
}

struct Walk
{
    QSet<const QQuickItem*> popups;
    std::vector<ComponentTree> trees;

    void visit(QQuickItem& item, int host, const QSet<const QQuickItem*>& siblings_made)
    {
        int inner_host = host;
        std::optional<TreeKind> kind;
        QQuickItem* parent = item.parentItem();
        if (popups.contains(&item)) {
            kind = TreeKind::popup;
        } else if (parent != nullptr && is_a(parent, "QQuickLoader") &&
                   parent->property("item").value<QObject*>() == &item) {
            kind = TreeKind::conditional;
        } else if (siblings_made.contains(&item)) {
            kind = TreeKind::repeated;
        }
        if (kind) {
            // A conditional part whose root is unnamed goes by its placeholder's name.
            const QString placeholder = *kind == TreeKind::conditional ? parent->objectName() : QString();
            const QString name = tree_name(item, placeholder);
            trees.push_back({name, placeholder, *kind, trees[std::size_t(host)].name, &item, host});
            inner_host = int(trees.size()) - 1;
        }
        const QSet<const QQuickItem*> made = made_rows(item);
        for (QQuickItem* child : item.childItems()) {
            visit(*child, inner_host, made);
        }
    }
};

void collect_accessible(QAccessibleInterface* iface, QQuickItem& root, std::vector<AccessibleElement>& found,
                        int depth)
{
    if (iface == nullptr || depth > 64) {
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child == nullptr) {
            continue;
        }
        auto* item = qobject_cast<QQuickItem*>(child->object());
        if (item != nullptr && (item == &root || root.isAncestorOf(item))) {
            QAccessibleActionInterface* actions = child->actionInterface();
            found.push_back({int(child->role()), child->text(QAccessible::Name),
                             child->text(QAccessible::Value), child->text(QAccessible::Description),
                             actions != nullptr ? actions->actionNames() : QStringList(), item});
        }
        collect_accessible(child, root, found, depth + 1);
    }
}

} // namespace

const char* tree_kind_name(TreeKind kind)
{
    switch (kind) {
    case TreeKind::window:
        return "window";
    case TreeKind::popup:
        return "popup";
    case TreeKind::conditional:
        return "conditional";
    case TreeKind::repeated:
        return "repeated";
    }
    return "?";
}

std::vector<ComponentTree> component_trees(QQuickWindow& window, const ui::PopupService* popups)
{
    Walk walk;
    if (popups != nullptr) {
        for (int id : popups->open_ids()) {
            if (QQuickItem* item = popups->item(id)) {
                walk.popups.insert(item);
            }
        }
    }
    walk.trees.push_back(
        {window.objectName(), QString(), TreeKind::window, QString(), window.contentItem(), -1});
    QQuickItem* content = window.contentItem();
    const QSet<const QQuickItem*> made = made_rows(*content);
    for (QQuickItem* child : content->childItems()) {
        walk.visit(*child, 0, made);
    }
    return walk.trees;
}

std::vector<ComponentTree> trees_named(const std::vector<ComponentTree>& trees, const QString& name)
{
    std::vector<ComponentTree> named;
    for (const ComponentTree& tree : trees) {
        if (tree.name == name || (!tree.placeholder.isEmpty() && tree.placeholder == name)) {
            named.push_back(tree);
        }
    }
    return named;
}

std::vector<AccessibleElement> accessible_elements(QQuickItem& root)
{
    std::vector<AccessibleElement> found;
    if (root.window() == nullptr) {
        return found;
    }
    QAccessible::setActive(true);
    collect_accessible(QAccessible::queryAccessibleInterface(root.window()), root, found, 0);
    return found;
}

} // namespace qm::test
