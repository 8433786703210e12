// The real keychain through QtKeychain over the desktop's Secret Service. Skipped when the
// session bus offers none (scripts/test starts one under dbus-run-session).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <QtTest>

#include "core/credential_store.h"
#include "support/qtest_coro.h"

class TestKeychain : public QObject {
    Q_OBJECT

    template <class T>
    static std::shared_ptr<TaskResult<T>> finish(QCoro::Task<T> task) {
        auto r = runTask(std::move(task));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->done, 20000); }();
        return r;
    }

private Q_SLOTS:
    void initTestCase() {
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered("org.freedesktop.secrets"))
            QSKIP("no Secret Service on the session bus");
    }

    void writeReadRemove() {
        const QString service = QStringLiteral("Corvane-test-%1").arg(QCoreApplication::applicationPid());
        auto store = makeKeychainCredentialStore(service);
        QVERIFY(*finish(store->write("access_token", QStringLiteral("令牌-1")))->value);
        auto read = finish(store->read("access_token"));
        QVERIFY(read->value && read->value->has_value());
        QCOMPARE(**read->value, QStringLiteral("令牌-1"));
        QVERIFY(*finish(store->remove("access_token"))->value);
        auto gone = finish(store->read("access_token"));
        QVERIFY(gone->value && !gone->value->has_value());
        QVERIFY(*finish(store->remove("access_token"))->value);  // removing what is gone is fine
    }

    // The keychain's round trips go on while the caller's thread is busy (a window painting
    // its first frames): once it is free, the answer is there within a turn or two of its
    // event loop, not a turn per round trip.
    void aReadGoesOnWhileTheCallerIsBusy() {
        const QString service =
            QStringLiteral("Corvane-test-busy-%1").arg(QCoreApplication::applicationPid());
        auto store = makeKeychainCredentialStore(service);
        QVERIFY(*finish(store->write("access_token", QStringLiteral("令牌-2")))->value);
        auto read = runTask(store->read("access_token"));
        QThread::msleep(1500);
        for (int turn = 0; turn < 3 && !read->done; ++turn) QCoreApplication::processEvents();
        QVERIFY(read->done);
        QVERIFY(read->value && read->value->has_value());
        QCOMPARE(**read->value, QStringLiteral("令牌-2"));
        QVERIFY(*finish(store->remove("access_token"))->value);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
