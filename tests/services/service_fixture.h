#pragma once
// Shared by the service tests: a fresh stand-in backend per test and a way to start calls of
// any result type from one table.
#include <QTest>
#include <functional>
#include <memory>

#include "core/api_client.h"
#include "core/api_config.h"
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

// What a request looked like, as one comparable text: method, raw path, form-decoded query
// items in order, and the body bytes ("-" when the request had none at all).
inline QByteArray describe(const StubRequest& r) {
    QStringList items;
    for (const auto& [k, v] : r.queryItems()) items << k + u'=' + v;
    return r.method + ' ' + r.path.toUtf8() + " ?" + items.join(u'&').toUtf8() + ' ' +
           (r.body.isEmpty() ? QByteArray("-") : r.body);
}

// Base of the service test classes (each declares Q_OBJECT itself).
class ServiceFixture : public QObject {
protected:
    std::unique_ptr<StubBackend> backend;

    ApiClient& client() { return ApiClient::instance(); }

    void startBackend() {
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        ApiConfig::baseUrl = backend->baseUrl();
        client().accessToken = QStringLiteral("tok");
        client().refreshToken.reset();
    }

    template <class T>
    std::shared_ptr<TaskResult<T>> finish(QCoro::Task<T> task) {
        auto r = runTask(std::move(task));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->done, 10000); }();
        return r;
    }

    // Returns once the call ended or the wait gave up; callers check done() themselves.
    void waitFor(const Started& s) { QTRY_VERIFY_WITH_TIMEOUT(s.done(), 10000); }
};

// Checks how a failure surfaced: a DecodeError for a malformed answer, never an ApiException.
inline bool isDecodeError(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const DecodeError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The status of an ApiException, or -1 for no failure or another kind.
inline int apiStatus(const std::exception_ptr& e) {
    if (!e) return -1;
    try {
        std::rethrow_exception(e);
    } catch (const ApiException& a) {
        return a.statusCode;
    } catch (...) {
        return -1;
    }
}
