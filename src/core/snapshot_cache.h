#pragma once
// The last good state of each workspace, kept in the profile's data folder for offline use.
//
// Three entries per workspace: the server list and the monitor wall's rows, written after every
// successful fetch and read back only when a later fetch fails, and the wall's card order.
// Each entry is one file, named after its key (keyFor, made safe for any file system by
// fileNameFor), holding one text: {"at": local save time, "v": payload}. Unreadable or foreign
// content reads as no snapshot (or an empty order); nothing is ever repaired or deleted, the
// next successful fetch overwrites it. A snapshot left in the preferences store by an earlier
// build is read when its key has no file yet and then moved into one.
//
// The agents' credentials never reach the disk: a server is written without its agentToken,
// and an "agentToken" member in a wall row's server is dropped before writing.
//
// A snapshot can be megabytes, so a save only copies its (implicitly shared) input and queues
// it: encoding and writing run on a worker thread, through QSaveFile, so a crash never leaves a
// half-written file. The writes of one key run one after the other and a save queued behind a
// newer one of the same key is skipped, so the last save of a key always wins. A save's future
// ends when the file holds that save's text or a newer one; it carries SnapshotWriteError when
// that write failed. A load waits for the key's queued writes first, so it always reads the
// newest save. Writes still queued at exit are finished when the application object goes.
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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

// A snapshot could not be written; what() is text for the user.
class SnapshotWriteError : public std::runtime_error {
public:
    explicit SnapshotWriteError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class SnapshotCache {
public:
    static SnapshotCache& instance();

    // Every save replaces the key's previous text. The returned future may be dropped.
    QFuture<void> saveServers(const QString& ws, const QList<Server>& servers);
    // The same with the stored servers (a JSON array of serverToMap objects) built on the
    // worker thread: `servers` must own copies of what it reads.
    QFuture<void> saveServerMaps(const QString& ws, std::function<Json()> servers);
    // Non-object elements are skipped; each object is read by Server::fromJson.
    std::optional<CacheEntry<QList<Server>>> loadServers(const QString& ws);

    QFuture<void> saveOrder(const QString& ws, const QStringList& ids);
    // The saved ids as texts; an empty list when nothing usable is stored.
    QStringList loadOrder(const QString& ws);

    // The monitor wall's rows: a JSON array of objects {"server": serverToMap(...), "metric":
    // the sample's object or null}, built by the wall page. Stored as given (apart from any
    // "agentToken"); a value that is not an array is stored as an empty array.
    QFuture<void> saveWall(const QString& ws, const Json& rows);
    // The same with rows built on the worker thread: `rows` must own copies of what it reads.
    QFuture<void> saveWall(const QString& ws, std::function<Json()> rows);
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
    // preferences store reads "/" and "\" as groups and ids "a/b" and "a\b" would share an entry.
    static QString keyFor(const QString& kind, const QString& ws);
    // The key's file name: "snap_<kind>_<ws>.json", where every character of the id but ASCII
    // lower-case letters, digits, "-" and "_" is percent-encoded as UTF-8 (upper-case hex).
    // Names stay inside the folder, valid on Windows and distinct even where case is not; an
    // id too long for a file name is replaced by "~" and its SHA-256.
    static QString fileNameFor(const QString& kind, const QString& ws);
    // The folder of the snapshot files: "snapshots" in the profile folder or, for the user's
    // own profile, in the application's local data folder. Empty when there is none.
    static QString folder();

    // How many saves of `kind` ("servers", "wall", "order") for `ws` this process has asked
    // for: a caller that wrote a snapshot can tell whether anyone has written it since.
    quint64 savesOf(const QString& kind, const QString& ws) const;

    // Blocks until every queued write has ended.
    void waitForWrites();
    // Waits for the queued writes and drops the preferences store's handle and what was read
    // from it; the next use starts afresh (tests switch profiles).
    void close();

    SnapshotCache();
    ~SnapshotCache();

private:
    struct Writer;

    QSettings& _sp();
    QFuture<void> _write(const QString& kind, const QString& ws, std::function<Json()> payload);
    std::optional<CacheEntry<Json>> _read(const QString& kind, const QString& ws);
    std::optional<CacheEntry<Json>> _readLegacy(const QString& kind, const QString& ws);

    std::unique_ptr<Writer> _writer;
    std::unique_ptr<QSettings> _settings;
    // Keys whose old store entry was read and found unusable: it is not read again.
    QSet<QString> _legacyChecked;
    QHash<QString, quint64> _saves;  // by key
};
