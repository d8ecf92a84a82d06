#pragma once

#include <QQuickItem>

namespace wendox::test {

// The first item named `name` below `root`. Delegates of a Repeater are found
// through the item tree, not the object tree.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace wendox::test
