#pragma once
// What every REST service class shares: the path rules, the ways an answer is decoded into
// records, and the raw download that bypasses ApiClient for exported files.
//
// A service holds only `client` and keeps nothing between calls; it catches nothing, so a
// failure reaches the page that started the action.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/json_readers.h"
#include "models/remote_file.h"

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// "/workspaces/{ws}" + suffix, the id encoded as one segment.
QString _workspacePath(const QString& ws, const QString& suffix = QString());
// "/workspaces/{ws}/servers/{sid}" + suffix, both ids encoded as one segment each.
QString _serverPath(const QString& ws, const QString& sid, const QString& suffix = QString());
// The REST base URL without trailing "/" followed by `path`.
QString _apiUrl(const QString& path);
// "Authorization: Bearer <token>" when a token is held; nothing otherwise. No Content-Type.
HeaderList _authHeaders();

// One GET with the bearer token only: no renewal on 401, no time limit. 200 gives the body;
// any other status fails with ApiException "下载失败 (HTTP n)".
QCoro::Task<RemoteFile> _downloadRaw(QString path, QString name,
                                     std::optional<QueryMap> query = std::nullopt);

// One id as one percent-encoded segment; every id reaches a path through here. An empty id,
// "." or ".." would be dropped or resolved as a dot segment and send the request to another
// resource, so those throw InvalidIdError before anything is sent.
QString seg(const QString& value);

namespace decode {

// A JSON array of objects only, or null (an empty list); anything else throws DecodeError.
void requireStrictList(const Json& reply);
// A JSON object; anything else throws DecodeError.
void requireObject(const Json& reply);

template <class T>
QList<T> strictList(const Json& reply) {
    requireStrictList(reply);
    QList<T> out;
    if (reply.is_null()) return out;
    out.reserve(qsizetype(reply.size()));
    for (const Json& e : reply) out.append(T::fromJson(e));
    return out;
}

template <class T>
QList<T> lenientList(const Json& reply) {
    QList<T> out;
    for (const Json& e : asMapList(reply)) out.append(T::fromJson(e));
    return out;
}

template <class T>
T strictObject(const Json& reply) {
    requireObject(reply);
    return T::fromJson(reply);
}

// An object, or null read as {}; any other value throws DecodeError.
Json rawMap(const Json& reply);

template <class T>
T objectOrEmpty(const Json& reply) {
    return T::fromJson(rawMap(reply));
}

}  // namespace decode
