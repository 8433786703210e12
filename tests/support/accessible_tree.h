#pragma once
// Reading what screen readers get: the accessible objects under a widget, found by walking
// child() down from it as an assistive tool does, never by looking at the widgets.
#include <QAccessible>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

namespace accessible_tree {

// Every object under `root` (itself excluded) for which `wanted` holds, in the order listed;
// the walk does not go below an object it keeps.
inline QList<QAccessibleInterface*> findAll(
    QAccessibleInterface* root, const std::function<bool(QAccessibleInterface*)>& wanted) {
    QList<QAccessibleInterface*> out;
    if (!root) return out;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child) continue;
        if (wanted(child)) {
            out << child;
        } else {
            out << findAll(child, wanted);
        }
    }
    return out;
}

inline QList<QAccessibleInterface*> findAll(QObject* root, QAccessible::Role role) {
    return findAll(QAccessible::queryAccessibleInterface(root),
                   [role](QAccessibleInterface* a) { return a->role() == role; });
}

// The names of an object's children, in the order listed.
inline QStringList childNames(QAccessibleInterface* parent) {
    QStringList out;
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        out << (child ? child->text(QAccessible::Name) : QStringLiteral("<null>"));
    }
    return out;
}

}  // namespace accessible_tree
