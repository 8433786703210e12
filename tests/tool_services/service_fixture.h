#pragma once
// Shared by the service tests of this folder: a call started from a table row, and the check
// that one call put exactly the expected request on the wire.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/api_client.h"
#include "core/api_config.h"
#include "models/errors.h"
#include "models/json.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"

// Ids that must each stay one path segment: a "/", a blank and a "+".
inline const QString WS = QStringLiteral("w/1");
inline const QString SID = QStringLiteral("s 2");
inline const QString ID = QStringLiteral("id+3");
// Their encoded forms, as the backend sees them in the raw path.
inline const QString W = QStringLiteral("/workspaces/w%2F1");
inline const QString S = QStringLiteral("/workspaces/w%2F1/servers/s%202");
inline const QString I = QStringLiteral("id%2B3");

// A remote path that must reach the backend intact as a query value.
inline const QString ODD_PATH = QStringLiteral("/srv/my dir/a+b&c=d.txt");
inline const QByteArray ODD_PATH_QUERY = "path=%2Fsrv%2Fmy+dir%2Fa%2Bb%26c%3Dd.txt";

// A started call, whatever its result type.
struct Started {
    std::function<bool()> done;
    std::function<std::exception_ptr()> error;
};

template <class T>
Started started(QCoro::Task<T> task) {
    auto r = runTask(std::move(task));
    return {[r] { return r->done; }, [r] { return r->error; }};
}

using Call = std::function<Started()>;
Q_DECLARE_METATYPE(Call)

// What a failed call threw, by kind.
enum class Failure { None, Api, Decode, Other };

inline Failure failureOf(const std::exception_ptr& e, int* status = nullptr) {
    if (!e) return Failure::None;
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& api) {
        if (status) *status = api.statusCode;
        return Failure::Api;
    } catch (const DecodeError&) {
        return Failure::Decode;
    } catch (...) {
        return Failure::Other;
    }
}

// The columns of a wire table: the call, the route it is answered on, the reply body, and what
// the backend must have received. An empty `body` means no body at all; `query` holds the
// decoded query items in the order sent, as a JSON object.
inline void addWireColumns() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");
}

inline void addWireRow(const char* name, Call call, const QByteArray& method, const QString& path,
                       const QByteArray& reply, const QByteArray& body,
                       const QByteArray& rawQuery = QByteArray(), const QByteArray& query = "{}") {
    QTest::newRow(name) << call << method << path << reply << rawQuery << query << body;
}

// Runs one row of a wire table against `backend`; the token "tok" must be set.
inline void checkWire(StubBackend& backend) {
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);

    backend.on(method, path, StubReply::text(reply, 200, "application/json"));
    const Started s = call();
    QTRY_VERIFY_WITH_TIMEOUT(s.done(), 10000);
    if (s.error()) QFAIL(qPrintable(QStringLiteral("call failed: ") + errorText(s.error())));

    QCOMPARE(backend.requests().size(), 1);
    const StubRequest& r = backend.requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    QCOMPARE(r.rawQuery, rawQuery);
    Json items = Json::object();
    for (const auto& [k, v] : r.queryItems()) items[toStd(k)] = toStd(v);
    QCOMPARE(QString::fromUtf8(dumpJson(items)), QString::fromUtf8(dumpJson(parseJson(query))));
    QCOMPARE(r.body, body);
    if (!body.isEmpty()) QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    QCOMPARE(r.header("authorization"), QByteArray("Bearer tok"));
}

// Runs the task to its end (or 10 s); the caller checks `done`.
template <class T>
std::shared_ptr<TaskResult<T>> run(QCoro::Task<T> task) {
    auto r = runTask(std::move(task));
    (void)QTest::qWaitFor([&] { return r->done; }, 10000);
    return r;
}
