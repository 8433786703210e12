#include "core/snapshot_cache.h"

#include <QSettings>

#include "core/preferences.h"
#include "models/json_readers.h"

namespace {

Json optionalText(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

// Whatever the wall hands over, a stored row never carries an agent's credential.
Json withoutCredentials(const Json& rows) {
    if (!rows.is_array()) return Json::array();
    Json out = rows;
    for (Json& row : out) {
        if (!row.is_object()) continue;
        row.erase("agentToken");
        auto server = row.find("server");
        if (server != row.end() && server->is_object()) server->erase("agentToken");
    }
    return out;
}

}  // namespace

SnapshotCache::SnapshotCache() = default;
SnapshotCache::~SnapshotCache() = default;

SnapshotCache& SnapshotCache::instance() {
    static SnapshotCache cache;
    return cache;
}

QSettings& SnapshotCache::_sp() {
    if (!_settings) _settings = Preferences::open();
    return *_settings;
}

void SnapshotCache::close() {
    _settings.reset();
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

QString SnapshotCache::encode(const Json& value, const QDateTime& at) {
    Json stored = Json::object();
    stored["at"] = toStd(at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    stored["v"] = value;
    return QString::fromUtf8(dumpJson(stored));
}

std::optional<CacheEntry<Json>> SnapshotCache::decode(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    try {
        Json stored = parseJson(text.toUtf8());
        if (!stored.is_object()) return std::nullopt;
        const std::optional<QDateTime> at =
            parseIsoDateTime(models::_s(models::member(stored, "at")));
        if (!at) return std::nullopt;
        return CacheEntry<Json>{std::move(stored["v"]), *at};
    } catch (...) {
        return std::nullopt;
    }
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

void SnapshotCache::_write(const QString& key, const Json& value) {
    QSettings& store = _sp();
    store.setValue(key, encode(value, QDateTime::currentDateTime()));
    store.sync();
    if (store.status() != QSettings::NoError) {
        const QString where = store.fileName();
        // The handle keeps its error for good; a fresh one lets the next save try again.
        _settings.reset();
        throw SnapshotWriteError(QStringLiteral("无法保存离线快照：") + where);
    }
}

std::optional<CacheEntry<Json>> SnapshotCache::_read(const QString& key) {
    const QVariant stored = _sp().value(key);
    // Only a text is ours; anything else under the key is foreign.
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return decode(stored.toString());
}

void SnapshotCache::saveServers(const QString& ws, const QList<Server>& servers) {
    Json payload = Json::array();
    for (const Server& server : servers) payload.push_back(serverToMap(server));
    _write(keyFor(QStringLiteral("servers"), ws), payload);
}

std::optional<CacheEntry<QList<Server>>> SnapshotCache::loadServers(const QString& ws) {
    std::optional<CacheEntry<Json>> entry = _read(keyFor(QStringLiteral("servers"), ws));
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

void SnapshotCache::saveOrder(const QString& ws, const QStringList& ids) {
    Json payload = Json::array();
    for (const QString& id : ids) payload.push_back(toStd(id));
    _write(keyFor(QStringLiteral("order"), ws), payload);
}

QStringList SnapshotCache::loadOrder(const QString& ws) {
    const std::optional<CacheEntry<Json>> entry = _read(keyFor(QStringLiteral("order"), ws));
    QStringList ids;
    if (!entry || !entry->value.is_array()) return ids;
    for (const Json& id : entry->value) ids.append(textForm(id));
    return ids;
}

void SnapshotCache::saveWall(const QString& ws, const Json& rows) {
    _write(keyFor(QStringLiteral("wall"), ws), withoutCredentials(rows));
}

std::optional<CacheEntry<QList<Json>>> SnapshotCache::loadWall(const QString& ws) {
    std::optional<CacheEntry<Json>> entry = _read(keyFor(QStringLiteral("wall"), ws));
    if (!entry || !entry->value.is_array()) return std::nullopt;
    return CacheEntry<QList<Json>>{asMapList(entry->value), entry->at};
}
