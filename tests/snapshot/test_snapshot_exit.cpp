// Snapshots still being written when the application ends are finished, not lost.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "core/snapshot_cache.h"
#include "support/test_helpers.h"

// Starts saving 5000 servers inside a scope whose end destroys the application, then reads the
// file back and passes only if it decodes to the full list.
int main(int argc, char* argv[]) {
    // Outlives the application, so the profile is still there for the read-back.
    const TempProfile profile;
    QString path;
    constexpr int count = 5000;
    {
        QCoreApplication app(argc, argv);
        QList<Server> servers;
        for (int i = 0; i < count; ++i)
            servers.append(Server::fromJson(Json{{"id", toStd(QString::number(i))}}));
        path = QDir(SnapshotCache::folder()).filePath(SnapshotCache::fileNameFor("servers", "w1"));
        const QFuture<void> save = SnapshotCache::instance().saveServers("w1", servers);
        // A save that finished this early can still pass, but the run then did not exercise a
        // write pending at exit.
        if (save.isFinished()) std::puts("note: the write ended before the application did");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::puts("FAIL: the pending snapshot was lost at exit");
        return 1;
    }
    const auto entry = SnapshotCache::decode(QString::fromUtf8(file.readAll()));
    // The entry is tested before its value is used; an array of 4999 would fail here.
    if (!entry || !entry->value.is_array() || entry->value.size() != count) {
        std::puts("FAIL: the snapshot written at exit is incomplete");
        return 1;
    }
    std::puts("PASS");
    return 0;
}
