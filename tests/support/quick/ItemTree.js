// Item-tree helpers shared by the QML tests.
.pragma library

// Depth-first search of the item tree (Loader items and Repeater rows included) by objectName.
function find(item, name) {
    if (!item)
        return null;
    if (item.objectName === name)
        return item;
    const children = item.children;
    for (let i = 0; i < children.length; ++i) {
        const found = find(children[i], name);
        if (found)
            return found;
    }
    return null;
}
