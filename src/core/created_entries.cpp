/*
 * Records paths in the order they are added and undoes them backwards.
 */
#include "core/created_entries.h"

#include <utility>

void CreatedEntries::add(const QString& root, const QString& path, private_folder::Removal kind) {
    _entries.append({root, path, kind});
}

void CreatedEntries::removeAll() {
    // Emptied before the first removal, so a second call finds nothing.
    const QList<Entry> entries = std::exchange(_entries, {});
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        private_folder::remove(it->root, it->path, it->kind);
}
