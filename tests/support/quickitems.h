#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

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

// Whether the item is a MarkupLabel: the kit's one label for markup the client
// writes itself, with every outside part escaped.
inline bool isMarkupLabel(const QObject *item)
{
    for (const QMetaObject *type = item->metaObject(); type; type = type->superClass()) {
        if (QByteArray(type->className()).startsWith("MarkupLabel_QMLTYPE_"))
            return true;
    }
    return false;
}

// The texts below root that would read their text as markup (and load the
// images it names): every Text, Label, control's own label and TextEdit whose
// format is not plain, other than MarkupLabels and the styles' placeholders,
// which show the hints a page writes for its fields. Each as its type, name and
// text, for the failure message.
inline QStringList markupTexts(QQuickItem *root)
{
    QStringList found;
    const bool text = root->inherits("QQuickText") && !root->inherits("QQuickPlaceholderText");
    if ((text || root->inherits("QQuickTextEdit")) && root->property("textFormat").toInt() != Qt::PlainText &&
        !isMarkupLabel(root)) {
        const QQuickItem *named = root;
        while (named && named->objectName().isEmpty())
            named = named->parentItem();
        found.append(QStringLiteral("%1 in \"%2\": %3")
                         .arg(QString::fromLatin1(root->metaObject()->className()),
                              named ? named->objectName() : QString(), root->property("text").toString()));
    }
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found += markupTexts(child);
    return found;
}

// The same over every window of the application, popups included.
inline QStringList markupTextsInWindows()
{
    QStringList found;
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            found += markupTexts(quick->contentItem());
    }
    return found;
}

} // namespace wendox::test
