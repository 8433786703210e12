#pragma once
// The last good state of each workspace, kept in the preferences store for offline use.
//
// Three entries per workspace: the server list and the monitor wall's rows, written after every
// successful fetch and read back only when a later fetch fails, and the wall's card order.
// Each entry is one text: {"at": local save time, "v": payload}. Unreadable or foreign content
// reads as no snapshot (or an empty order); nothing is ever repaired or deleted, the next
// successful fetch overwrites it.
//
// The agents' credentials never reach the store: a server is written without its agentToken,
// and an "agentToken" member in a wall row's server is dropped before writing.
//
// Everything runs on the UI thread and is synchronous: the store is local and fast, so the
// callers neither wait for a reply nor risk a write outliving a closed page.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "models/json.h"
#include "models/workspace_records.h"

class QSettings;

// A loaded snapshot: the payload and the local time it was saved at.
template <class T>
struct CacheEntry {
    T value;
    QDateTime at;
};

// The preferences store refused a snapshot; what() is text for the user.
class SnapshotWriteError : public std::runtime_error {
public:
    explicit SnapshotWriteError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class SnapshotCache {
public:
    static SnapshotCache& instance();

    // Every save replaces the key's previous text and throws SnapshotWriteError when the store
    // cannot write it.
    void saveServers(const QString& ws, const QList<Server>& servers);
    // Non-object elements are skipped; each object is read by Server::fromJson.
    std::optional<CacheEntry<QList<Server>>> loadServers(const QString& ws);

    void saveOrder(const QString& ws, const QStringList& ids);
    // The saved ids as texts; an empty list when nothing usable is stored.
    QStringList loadOrder(const QString& ws);

    // The monitor wall's rows: a JSON array of objects {"server": serverToMap(...), "metric":
    // the sample's object or null}, built by the wall page. Stored as given (apart from any
    // "agentToken"); a value that is not an array is stored as an empty array.
    void saveWall(const QString& ws, const Json& rows);
    // The object elements of the stored rows, in order.
    std::optional<CacheEntry<QList<Json>>> loadWall(const QString& ws);

    // The stored text: {"at": local "yyyy-MM-ddTHH:mm:ss.zzz", "v": value}.
    static QString encode(const Json& value, const QDateTime& at);
    // The payload and time of a stored text, or nothing when the text is missing, no JSON, no
    // object, or its "at" is no date-time. The payload may be null.
    static std::optional<CacheEntry<Json>> decode(const QString& text);
    // A server under exactly the keys Server::fromJson reads back, in a fixed order; without
    // agentToken.
    static Json serverToMap(const Server& server);
    // "snap_<kind>_<ws>". Path separators and "%" in the id are percent-encoded, because the
    // store would read "/" and "\" as groups and ids "a/b" and "a\b" would share an entry.
    static QString keyFor(const QString& kind, const QString& ws);

    // Drops the store handle; the next use opens the store again (tests switch profiles).
    void close();

    SnapshotCache();
    ~SnapshotCache();

private:
    QSettings& _sp();
    void _write(const QString& key, const Json& value);
    std::optional<CacheEntry<Json>> _read(const QString& key);

    std::unique_ptr<QSettings> _settings;
};
