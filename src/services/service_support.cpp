#include "services/service_support.h"

#include <QNetworkRequest>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/api_config.h"

QString seg(const QString& value) {
    if (value.isEmpty() || value == u"." || value == u"..") throw InvalidIdError(value);
    return encodeSegment(value);
}

QString _workspacePath(const QString& ws, const QString& suffix) {
    return QStringLiteral("/workspaces/") + seg(ws) + suffix;
}

QString _serverPath(const QString& ws, const QString& sid, const QString& suffix) {
    return _workspacePath(ws, QStringLiteral("/servers/") + seg(sid) + suffix);
}

QString _apiUrl(const QString& path) {
    return stripTrailingSlashes(ApiConfig::baseUrl) + path;
}

HeaderList _authHeaders() {
    HeaderList headers;
    const std::optional<QString>& token = ApiClient::instance().accessToken;
    if (token && !token->isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
    return headers;
}

QCoro::Task<RemoteFile> _downloadRaw(QString path, QString name, std::optional<QueryMap> query) {
    QByteArray url = _apiUrl(path).toUtf8();
    if (query) {
        const QByteArray encoded = encodeQuery(*query);
        if (!encoded.isEmpty()) url += '?' + encoded;
    }
    // The path is already percent-encoded segment by segment; parsing it as encoded text keeps
    // an id's "%2F" from turning back into a separator.
    QNetworkRequest request(QUrl::fromEncoded(url));
    ApiClient::applyCommonAttributes(request);
    for (const auto& [header, value] : _authHeaders()) request.setRawHeader(header, value);

    // No renewal on 401 and no time limit: an export may take long, and a failed one is final.
    const HttpAnswer answer =
        co_await ApiClient::instance().send(request, QByteArrayLiteral("GET"), std::nullopt, 0);
    if (answer.status != 200)
        throw ApiException(answer.status, QStringLiteral("下载失败 (HTTP %1)").arg(answer.status));
    co_return RemoteFile{name, answer.body};
}

namespace decode {

void giveBackPages(const char* begin, const char* end) {
#ifdef Q_OS_UNIX
    static const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr first = (quintptr(begin) + page - 1) / page * page;
    const quintptr last = quintptr(end) / page * page;
    // A private mapping's pages given up read back as zeros; the allocator's own words lie
    // outside the body's bytes.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    Q_UNUSED(begin);
    Q_UNUSED(end);
#endif
}

void failNonObjectElement() {
    throw DecodeError(QStringLiteral("数据格式错误：列表元素应为对象"));
}

void requireStrictList(JsonView reply) {
    if (reply.is_null()) return;
    if (!reply.is_array()) throw DecodeError(QStringLiteral("数据格式错误：应为列表"));
    for (const JsonView e : reply)
        if (!e.is_object()) failNonObjectElement();
}

void requireObject(JsonView reply) {
    if (!reply.is_object()) throw DecodeError(QStringLiteral("数据格式错误：应为对象"));
}

Json rawMap(JsonView reply) {
    if (reply.is_null()) return Json::object();
    requireObject(reply);
    return reply.toJson();
}

}  // namespace decode
