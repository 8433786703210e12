#pragma once
// Shared by the service tests: a fresh stand-in backend per test, calls of any result type
// started from one table, and the checks of what a call put on the wire.
#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

#include "core/api_client.h"
#include "core/api_config.h"
#include "models/errors.h"
#include "models/json.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"

// A started call with its result type erased, so one data table can hold every operation.
struct Started {
    std::function<bool()> done;
    std::function<std::exception_ptr()> error;
};

template <class T>
Started started(QCoro::Task<T> task) {
    auto r = runTask(std::move(task));
    return {[r] { return r->done; }, [r] { return r->error; }};
}

// Runs the task to its end (or 10 s); the caller checks `done`.
template <class T>
std::shared_ptr<TaskResult<T>> run(QCoro::Task<T> task) {
    auto r = runTask(std::move(task));
    (void)QTest::qWaitFor([&] { return r->done; }, 10000);
    return r;
}

// Returns once the call ended or the wait gave up (a failure recorded); callers check done().
inline void waitFor(const Started& s) {
    QTRY_VERIFY_WITH_TIMEOUT(s.done(), 10000);
}

// One service of each type for the whole run: a call's coroutine may still use its service
// after the statement that started it.
template <class T>
T& service() {
    static T s(ApiClient::instance());
    return s;
}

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

// A malformed answer surfaces as a DecodeError, never as an ApiException.
inline bool isDecodeError(const std::exception_ptr& e) {
    return failureOf(e) == Failure::Decode;
}

// The status of an ApiException, or -1 for no failure or another kind.
inline int apiStatus(const std::exception_ptr& e) {
    int status = -1;
    return failureOf(e, &status) == Failure::Api ? status : -1;
}

// `body` as a JSON answer; an empty one is answered with no body at all.
inline StubReply jsonReply(const QByteArray& body, int status = 200) {
    return body.isEmpty() ? StubReply::empty(status)
                          : StubReply::text(body, status, "application/json");
}

// What a request looked like, as one comparable text: method, raw path, form-decoded query
// items in order, and the body bytes ("-" when the request had none at all).
inline QByteArray describe(const StubRequest& r) {
    QStringList items;
    for (const auto& [k, v] : r.queryItems()) items << k + u'=' + v;
    return r.method + ' ' + r.path.toUtf8() + " ?" + items.join(u'&').toUtf8() + ' ' +
           (r.body.isEmpty() ? QByteArray("-") : r.body);
}

// Base of the service test classes (each declares Q_OBJECT and its init/cleanup slots itself).
class ServiceFixture : public QObject {
protected:
    using ClientCall = std::function<Started(ApiClient&)>;

    std::unique_ptr<StubBackend> backend;

    ApiClient& client() { return ApiClient::instance(); }

    void startBackend() {
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        ApiConfig::baseUrl = backend->baseUrl();
        client().accessToken = QStringLiteral("tok");
        client().refreshToken.reset();
    }

    void stopBackend() {
        client().accessToken.reset();
        client().refreshToken.reset();
        backend.reset();
    }

    // Like run(), and a call that has not ended in time fails the test.
    template <class T>
    std::shared_ptr<TaskResult<T>> finish(QCoro::Task<T> task) {
        auto r = run(std::move(task));
        [&] { QVERIFY2(r->done, "the call did not end within 10 s"); }();
        return r;
    }

    // Answers `route` ("METHOD /raw/path") with `reply` and makes the call; returns once it
    // ended or the wait gave up (a failure recorded).
    Started callAnswered(const ClientCall& call, const QByteArray& route, const StubReply& reply) {
        const QList<QByteArray> parts = route.split(' ');
        backend->on(parts[0], QString::fromLatin1(parts[1]), reply);
        const Started s = call(client());
        waitFor(s);
        return s;
    }

    // Checks that the call succeeded after sending exactly one request, described as `expected`
    // (see describe()).
    void checkRequest(const ClientCall& call, const QByteArray& route, const StubReply& reply,
                      const QByteArray& expected) {
        const Started s = callAnswered(call, route, reply);
        QVERIFY(s.done());
        QCOMPARE(errorMessage(s.error()), QString());
        QCOMPARE(backend->requests().size(), 1);
        QCOMPARE(describe(backend->requests().first()), expected);
    }

    // A request table whose rows name their call in `calls`: the call, the route it must reach,
    // the JSON answer (empty: none, as 204) and the request it must send.
    static void addRequestColumns() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("route");  // method and raw path the call must reach
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected");
    }

    void checkRequestRow(const QMap<QString, ClientCall>& calls) {
        QFETCH(QString, call);
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        checkRequest(calls.value(call), route,
                     reply.isEmpty() ? StubReply::empty(204) : jsonReply(reply), expected);
    }
};

// ---- wire tables: a call per row and exactly the request the backend must have received ----

using WireCall = std::function<Started()>;
Q_DECLARE_METATYPE(WireCall)

// The columns of a wire table: the call, the route it is answered on, the reply body, and what
// the backend must have received. An empty `body` means no body at all; `query` holds the
// decoded query items in the order sent, as a JSON object.
inline void addWireColumns() {
    QTest::addColumn<WireCall>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");
}

inline void addWireRow(const char* name, WireCall call, const QByteArray& method,
                       const QString& path, const QByteArray& reply, const QByteArray& body,
                       const QByteArray& rawQuery = QByteArray(), const QByteArray& query = "{}") {
    QTest::newRow(name) << call << method << path << reply << rawQuery << query << body;
}

// Runs one row of a wire table against `backend`; the token "tok" must be set.
inline void checkWire(StubBackend& backend) {
    QFETCH(WireCall, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);

    backend.on(method, path, StubReply::text(reply, 200, "application/json"));
    const Started s = call();
    waitFor(s);
    if (!s.done()) return;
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
