#include "core/snapshot_cache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <array>
#include <ostream>
#include <streambuf>
#include <vector>

#include "core/preferences.h"
#include "models/json_readers.h"

namespace {

// How long the application's end waits for the snapshots still being written.
constexpr int kExitWaitMs = 10000;
// Longer encoded ids are named by their hash, well below every file system's name limit.
constexpr qsizetype kMaxEncodedId = 160;

Json optionalText(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

// Whatever the wall hands over, a stored row never carries an agent's credential. Taken by
// value: rows built for the save are cleaned in place, not copied (they may hold megabytes).
Json withoutCredentials(Json rows) {
    if (!rows.is_array()) return Json::array();
    Json out = std::move(rows);
    for (Json& row : out) {
        if (!row.is_object()) continue;
        row.erase("agentToken");
        auto server = row.find("server");
        if (server != row.end() && server->is_object()) server->erase("agentToken");
    }
    return out;
}

// Takes the payload by value: a payload built for the save moves in instead of being copied.
Json storedValue(Json value, const QDateTime& at) {
    Json stored = Json::object();
    stored["at"] = toStd(at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    stored["v"] = std::move(value);
    return stored;
}

QByteArray encodeBytes(Json value, const QDateTime& at) {
    return dumpJson(storedValue(std::move(value), at));
}

// Passes what the JSON writer writes on to a file a block at a time.
class DeviceBuffer : public std::streambuf {
public:
    explicit DeviceBuffer(QIODevice& device) : _device(device) {
        setp(_block.data(), _block.data() + _block.size());
    }
    ~DeviceBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override {
        const qint64 length = pptr() - pbase();
        if (length > 0 && _device.write(pbase(), length) != length) return -1;
        setp(_block.data(), _block.data() + _block.size());
        return 0;
    }

private:
    QIODevice& _device;
    std::array<char, 64 * 1024> _block;
};

// The stored text of `value` written straight into `device`, as encodeBytes has it: a long
// snapshot is never held as text as well. False when the device refused a block.
bool writeEncoded(QIODevice& device, Json value, const QDateTime& at) {
    const Json stored = storedValue(std::move(value), at);
    DeviceBuffer buffer(device);
    std::ostream out(&buffer);
    // The stream's writer is dump(-1, ' ', false, strict): invalid UTF-8 throws, as it does there.
    out << stored;
    out.flush();
    return bool(out) && buffer.pubsync() == 0;
}

std::optional<CacheEntry<Json>> decodeBytes(const QByteArray& text) {
    if (text.isEmpty()) return std::nullopt;
    try {
        ParsedJson document;
        if (!document.parse(text)) return std::nullopt;
        const JsonView stored = document.root();
        if (!stored.is_object()) return std::nullopt;
        const std::optional<QDateTime> at =
            parseIsoDateTime(models::_s(models::member(stored, "at")));
        if (!at) return std::nullopt;
        return CacheEntry<Json>{models::member(stored, "v").toJson(), *at};
    } catch (...) {
        return std::nullopt;
    }
}

bool isPlainNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

QString encodedForFileName(const QString& text) {
    QString out;
    out.reserve(text.size());
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char byte : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80 && isPlainNameChar(char16_t(b))) {
            out += QChar(b);
        } else {
            out += u'%';
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 0xF]);
        }
    }
    return out;
}

}  // namespace

// ---- the worker -----------------------------------------------------------------------------

// The queued writes, one queue per file. Only the queue table is shared between the threads,
// under the mutex; a job belongs to whoever holds it.
struct SnapshotCache::Writer {
    struct Job {
        QString path;
        QString legacyKey;
        QDateTime at;
        std::function<Json()> payload;  // built on the worker
        QByteArray text;                // or the stored text as it is (moved from the old store)
        // Every save this write answers: its own and those of the skipped ones before it.
        std::vector<QPromise<void>> promises;
    };
    struct Queue {
        bool running = false;
        std::shared_ptr<Job> next;  // the newest save queued while one is being written
        QFuture<void> last;         // ends when the newest queued save has been answered
    };

    QThreadPool pool;
    QMutex mutex;
    QHash<QString, Queue> queues;

    Writer() {
        pool.setMaxThreadCount(2);
        // Kept for the process: starting a thread would cost the saving thread more than the
        // save itself.
        pool.setExpiryTimeout(-1);
        pool.setObjectName(QStringLiteral("snapshot-writer"));
    }
    ~Writer() { pool.waitForDone(); }

    QFuture<void> enqueue(std::shared_ptr<Job> job) {
        QPromise<void> promise;
        promise.start();
        QFuture<void> future = promise.future();
        job->promises.push_back(std::move(promise));
        QMutexLocker lock(&mutex);
        Queue& queue = queues[job->path];
        queue.last = future;
        if (queue.running) {
            // Superseded before it started: its callers learn the outcome of the newer text,
            // which is what the file will hold.
            if (queue.next) {
                for (QPromise<void>& p : queue.next->promises)
                    job->promises.push_back(std::move(p));
            }
            queue.next = std::move(job);
            return future;
        }
        queue.running = true;
        lock.unlock();
        pool.start([this, job = std::move(job)]() mutable { run(std::move(job)); });
        return future;
    }

    // The newest save of `path` has been answered once this returns.
    void waitFor(const QString& path) {
        QFuture<void> last;
        {
            QMutexLocker lock(&mutex);
            const auto it = queues.constFind(path);
            if (it == queues.constEnd()) return;
            last = it->last;
        }
        try {
            last.waitForFinished();
        } catch (...) {
            // A failed write leaves what the file held before.
        }
    }

    void run(std::shared_ptr<Job> job) {
        for (;;) {
            const std::exception_ptr failure = write(*job);
            for (QPromise<void>& p : job->promises) {
                if (failure) p.setException(failure);
                p.finish();
            }
            QMutexLocker lock(&mutex);
            const auto it = queues.find(job->path);
            if (it->next) {
                job = std::move(it->next);
                continue;
            }
            queues.erase(it);
            return;
        }
    }

    static std::exception_ptr write(Job& job) {
        try {
            const QFileInfo target(job.path);
            if (!QDir().mkpath(target.absolutePath())) throw std::runtime_error("no folder");
            const bool fresh = !target.exists() && !target.isSymLink();
            QSaveFile file(job.path);
            if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("not written");
            const bool written = job.payload ? writeEncoded(file, job.payload(), job.at)
                                             : file.write(job.text) == job.text.size();
            if (!written || !file.commit()) throw std::runtime_error("not written");
            // The first file of a key makes a copy an earlier build left in the preferences
            // store (megabytes in the registry, on Windows) useless.
            if (fresh) dropLegacy(job.legacyKey);
            return {};
        } catch (...) {
            return std::make_exception_ptr(
                SnapshotWriteError(QStringLiteral("无法保存离线快照：") + job.path));
        }
    }

    static void dropLegacy(const QString& key) {
        const std::unique_ptr<QSettings> store = Preferences::open();
        if (!store->contains(key)) return;
        store->remove(key);
        store->sync();
    }
};

// ---- the cache ------------------------------------------------------------------------------

SnapshotCache::SnapshotCache() : _writer(std::make_unique<Writer>()) {}
SnapshotCache::~SnapshotCache() = default;

SnapshotCache& SnapshotCache::instance() {
    // Never destroyed: the application object's end, not the order of static destructors,
    // decides when the last writes are waited for.
    static SnapshotCache* const cache = [] {
        auto* made = new SnapshotCache;
        qAddPostRoutine([] { instance()._writer->pool.waitForDone(kExitWaitMs); });
        return made;
    }();
    return *cache;
}

QSettings& SnapshotCache::_sp() {
    if (!_settings) _settings = Preferences::open();
    return *_settings;
}

void SnapshotCache::waitForWrites() {
    _writer->pool.waitForDone();
}

void SnapshotCache::close() {
    waitForWrites();
    _settings.reset();
    _legacyChecked.clear();
}

QString SnapshotCache::keyFor(const QString& kind, const QString& ws) {
    QString id;
    id.reserve(ws.size());
    for (const QChar c : ws) {
        if (c == u'%')
            id += QStringLiteral("%25");
        else if (c == u'/')
            id += QStringLiteral("%2F");
        else if (c == u'\\')
            id += QStringLiteral("%5C");
        else
            id += c;
    }
    return QStringLiteral("snap_") + kind + u'_' + id;
}

QString SnapshotCache::fileNameFor(const QString& kind, const QString& ws) {
    QString id = encodedForFileName(ws);
    if (id.size() > kMaxEncodedId) {
        // "~" is always encoded, so a hashed name never equals an encoded one.
        id = u'~' + QString::fromLatin1(
                        QCryptographicHash::hash(ws.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    return QStringLiteral("snap_") + encodedForFileName(kind) + u'_' + id + QStringLiteral(".json");
}

QString SnapshotCache::folder() {
    QString base = Preferences::profileDir();
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) return {};
    return QDir(base).absoluteFilePath(QStringLiteral("snapshots"));
}

QString SnapshotCache::encode(const Json& value, const QDateTime& at) {
    return QString::fromUtf8(encodeBytes(value, at));
}

std::optional<CacheEntry<Json>> SnapshotCache::decode(const QString& text) {
    return decodeBytes(text.toUtf8());
}

Json SnapshotCache::serverToMap(const Server& server) {
    Json o = Json::object();
    o["id"] = toStd(server.id);
    o["name"] = toStd(server.name);
    o["host"] = toStd(server.host);
    o["ip"] = optionalText(server.ip);
    o["region"] = optionalText(server.region);
    o["os"] = optionalText(server.os);
    o["status"] = toStd(server.status);
    o["online"] = server.online;
    o["agentHost"] = optionalText(server.agentHost);
    o["agentPort"] = server.agentPort ? Json(*server.agentPort) : Json(nullptr);
    o["hostInfo"] = server.hostInfo ? *server.hostInfo : Json(nullptr);
    o["expiresAt"] = optionalText(server.expiresAt);
    return o;
}

quint64 SnapshotCache::savesOf(const QString& kind, const QString& ws) const {
    return _saves.value(keyFor(kind, ws));
}

QFuture<void> SnapshotCache::_write(const QString& kind, const QString& ws,
                                    std::function<Json()> payload) {
    ++_saves[keyFor(kind, ws)];
    const QString dir = folder();
    if (dir.isEmpty()) {
        QPromise<void> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(
            SnapshotWriteError(QStringLiteral("无法保存离线快照：没有数据文件夹"))));
        promise.finish();
        return promise.future();
    }
    auto job = std::make_shared<Writer::Job>();
    job->path = QDir(dir).filePath(fileNameFor(kind, ws));
    job->legacyKey = keyFor(kind, ws);
    job->at = QDateTime::currentDateTime();
    job->payload = std::move(payload);
    return _writer->enqueue(std::move(job));
}

std::optional<CacheEntry<Json>> SnapshotCache::_read(const QString& kind, const QString& ws) {
    const QString dir = folder();
    if (dir.isEmpty()) return _readLegacy(kind, ws);
    const QString path = QDir(dir).filePath(fileNameFor(kind, ws));
    _writer->waitFor(path);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return _readLegacy(kind, ws);
    QFile file(path);
    // Anything there that cannot be read as a file is no snapshot, and no reason to look
    // for an older one.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeBytes(file.readAll());
}

std::optional<CacheEntry<Json>> SnapshotCache::_readLegacy(const QString& kind, const QString& ws) {
    const QString key = keyFor(kind, ws);
    if (_legacyChecked.contains(key)) return std::nullopt;
    const QVariant stored = _sp().value(key);
    // Only a text is ours; anything else under the key is foreign.
    std::optional<CacheEntry<Json>> entry;
    if (stored.typeId() == QMetaType::QString) entry = decode(stored.toString());
    if (!entry) {
        _legacyChecked.insert(key);
        return std::nullopt;
    }
    const QString dir = folder();
    if (!dir.isEmpty()) {
        // Moved as it is; the old entry goes only once the file exists.
        auto job = std::make_shared<Writer::Job>();
        job->path = QDir(dir).filePath(fileNameFor(kind, ws));
        job->legacyKey = key;
        job->text = stored.toString().toUtf8();
        _writer->enqueue(std::move(job));
    }
    return entry;
}

QFuture<void> SnapshotCache::saveServers(const QString& ws, const QList<Server>& servers) {
    return saveServerMaps(ws, std::function<Json()>([servers] {
                              Json payload = Json::array();
                              for (const Server& server : servers)
                                  payload.push_back(serverToMap(server));
                              return payload;
                          }));
}

QFuture<void> SnapshotCache::saveServerMaps(const QString& ws, std::function<Json()> servers) {
    return _write(QStringLiteral("servers"), ws, std::move(servers));
}

std::optional<CacheEntry<QList<Server>>> SnapshotCache::loadServers(const QString& ws) {
    std::optional<CacheEntry<Json>> entry = _read(QStringLiteral("servers"), ws);
    if (!entry || !entry->value.is_array()) return std::nullopt;
    QList<Server> servers;
    try {
        for (const Json& o : asMapList(entry->value)) servers.append(Server::fromJson(o));
    } catch (const std::exception&) {
        // Damaged content counts as no snapshot, never as a failure of the offline fallback.
        return std::nullopt;
    }
    return CacheEntry<QList<Server>>{std::move(servers), entry->at};
}

QFuture<void> SnapshotCache::saveOrder(const QString& ws, const QStringList& ids) {
    return _write(QStringLiteral("order"), ws, [ids] {
        Json payload = Json::array();
        for (const QString& id : ids) payload.push_back(toStd(id));
        return payload;
    });
}

QStringList SnapshotCache::loadOrder(const QString& ws) {
    const std::optional<CacheEntry<Json>> entry = _read(QStringLiteral("order"), ws);
    QStringList ids;
    if (!entry || !entry->value.is_array()) return ids;
    for (const Json& id : entry->value) ids.append(textForm(id));
    return ids;
}

QFuture<void> SnapshotCache::saveWall(const QString& ws, const Json& rows) {
    return saveWall(ws, std::function<Json()>([rows] { return rows; }));
}

QFuture<void> SnapshotCache::saveWall(const QString& ws, std::function<Json()> rows) {
    return _write(QStringLiteral("wall"), ws,
                  [rows = std::move(rows)] { return withoutCredentials(rows()); });
}

std::optional<CacheEntry<QList<Json>>> SnapshotCache::loadWall(const QString& ws) {
    std::optional<CacheEntry<Json>> entry = _read(QStringLiteral("wall"), ws);
    if (!entry || !entry->value.is_array()) return std::nullopt;
    return CacheEntry<QList<Json>>{asMapList(entry->value), entry->at};
}
