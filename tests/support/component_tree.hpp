// The component trees of a window as the user interface builds them: each named item that the window
// made on its own (the window), through a Loader (a conditional part), a Repeater or a list view (a
// repeated row) or through its popup service (a popup), with the tree that holds it; and what assistive
// technology sees of them.
#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <vector>

class QQuickWindow;

namespace qm::ui {
class PopupService;
}

namespace qm::test {

enum class TreeKind
{
    window,
    popup,
    conditional,
    repeated,
};

const char* tree_kind_name(TreeKind kind);

struct ComponentTree
{
    // The root item's objectName; for a conditional part without one, its Loader's; empty when neither
    // has one.
    QString name;
    // For a conditional part, its Loader's objectName (the placeholder's).
    QString placeholder;
    TreeKind kind = TreeKind::window;
    QString host; // the name of the tree holding it (for a popup: the window); empty for a window
    QPointer<QQuickItem> item;
    int parent = -1; // index of the tree holding it; -1 for the window
};

// Every tree of `window` in the order of its item tree, the window first (named by the window's own
// objectName), with the popups open in `popups`.
std::vector<ComponentTree> component_trees(QQuickWindow& window, const ui::PopupService* popups);

// The trees of `trees` named `name` (for a conditional part: by its root or by its placeholder).
std::vector<ComponentTree> trees_named(const std::vector<ComponentTree>& trees, const QString& name);

// One element that assistive technology sees.
struct AccessibleElement
{
    int role = 0; // QAccessible::Role
    QString name;
    QString value;
    QString description;
    QStringList actions;
    QPointer<QQuickItem> item;
};

// The elements that assistive technology sees inside `root` (itself included), in the order of the
// window's accessibility tree; turns accessibility on.
std::vector<AccessibleElement> accessible_elements(QQuickItem& root);

} // namespace qm::test
