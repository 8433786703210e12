#pragma once
// What one run made inside private folders, so that when it fails it takes back exactly that:
// never a file that was there before it, never anything through a link.
#include <QList>
#include <QString>

#include "core/private_folder.h"

class CreatedEntries {
public:
    // `path` lies below `root` in folders that `private_folder::ensure` passed; `kind` says
    // how much of it is this run's own.
    void add(const QString& root, const QString& path, private_folder::Removal kind);
    // Removes every entry, the newest first (a file before the folder it lies in), and forgets
    // them all, also those that could not be removed.
    void removeAll();

private:
    struct Entry {
        QString root;
        QString path;
        private_folder::Removal kind;
    };
    QList<Entry> _entries;
};
