// Ids from the backend become path segments byte for byte, except the few that would leave
// their segment: those are refused before anything is sent.
#include <QtTest>

#include "services/alert_service.h"
#include "services/workspace_service.h"
#include "support/service_fixture.h"

// Follows an id from a service call to the path the backend receives. The table pairs two ids with
// either the expected path or, where that is empty, a refusal. One test runs the rows through the
// metrics call, the other repeats the refusal for a delete. QtTest runs init and cleanup around
// each data row too, so recorded requests start from zero in every row.
class TestPathIds : public ServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { startBackend(); }
    void cleanup() { stopBackend(); }

    void idsStayInTheirSegment_data() {
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");  // what reaches the backend; empty: refused
        // The id quoted in the refusal message. It is empty for the empty-id rows, so the message
        // then has nothing between its brackets.
        QTest::addColumn<QString>("refusedId");
        const QString ok = QStringLiteral("/workspaces/ws1/servers/s1/metrics");
        QTest::newRow("plain") << "ws1"
                               << "s1" << ok << QString();
        QTest::newRow("workspace empty") << ""
                                         << "s1" << QString() << QString();
        QTest::newRow("workspace dot") << "."
                                       << "s1" << QString() << ".";
        QTest::newRow("workspace dot-dot") << ".."
                                           << "s1" << QString() << "..";
        QTest::newRow("server empty") << "ws1"
                                      << "" << QString() << QString();
        QTest::newRow("server dot-dot") << "ws1"
                                        << ".." << QString() << "..";
        // Sent bare, "a/b" would become two segments and shift everything after it.
        QTest::newRow("slash") << "a/b"
                               << "s1"
                               << "/workspaces/a%2Fb/servers/s1/metrics" << QString();
        // An id that already looks encoded is still literal text: its "%" becomes "%25", so one
        // decoding gives back "%2F" and not a slash.
        QTest::newRow("encoded slash") << "%2F"
                                       << "s1"
                                       << "/workspaces/%252F/servers/s1/metrics" << QString();
        // A bare "?" would start the query and cut "/metrics" off the path.
        QTest::newRow("query") << "ws1"
                               << "?x"
                               << "/workspaces/ws1/servers/%3Fx/metrics" << QString();
        QTest::newRow("fragment") << "#"
                                  << "s1"
                                  << "/workspaces/%23/servers/s1/metrics" << QString();
        // Only "." and ".." have a special meaning in path resolution; three dots are an ordinary
        // name.
        QTest::newRow("three dots") << "..."
                                    << "s1"
                                    << "/workspaces/.../servers/s1/metrics" << QString();
        // Two characters of three UTF-8 bytes each, hence six escapes.
        QTest::newRow("chinese") << "生产"
                                 << "s1"
                                 << "/workspaces/%E7%94%9F%E4%BA%A7/servers/s1/metrics"
                                 << QString();
    }

    void idsStayInTheirSegment() {
        QFETCH(QString, workspace);
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, refusedId);
        // Refused rows get no route, as no request may arrive for them.
        if (!path.isEmpty()) backend->on("GET", path, StubReply::json(Json::array()));
        auto r = finish(
            service<ServerService>().metrics(workspace, server, QDateTime::currentDateTimeUtc()));
        if (path.isEmpty()) {
            QVERIFY(r->error);
            try {
                // Rethrowing is how the stored exception's type is tested: an InvalidIdError
                // reaches the first handler, anything else fails the row.
                std::rethrow_exception(r->error);
            } catch (const InvalidIdError& e) {
                QCOMPARE(errorText(r->error),
                         QStringLiteral("无效的 ID「%1」：不能用作请求路径").arg(refusedId));
            } catch (...) {
                QFAIL("refused with another kind of failure");
            }
            QCOMPARE(backend->requests().size(), 0);
            return;
        }
        QVERIFY2(!r->error, qPrintable(errorText(r->error)));
        QCOMPARE(backend->requests().size(), 1);
        QCOMPARE(backend->requests().first().path, path);
    }

    // The delete of a rule named ".." would otherwise be a delete of the workspace itself.
    void aDestructiveCallWithADotIdSendsNothing() {
        // The workspace id is valid, so the refusal can only come from the second id.
        auto r = finish(service<AlertService>().del(QStringLiteral("ws1"), QStringLiteral("..")));
        QVERIFY(r->error);
        QCOMPARE(backend->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPathIds)
#include "test_path_ids.moc"
