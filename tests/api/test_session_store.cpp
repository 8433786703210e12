// SessionStore: endpoints in the preferences store, tokens in the credential store.
#include <QSettings>
#include <QtTest>

#include "core/api_client.h"
#include "core/api_config.h"
#include "core/session_store.h"
#include "support/qtest_coro.h"
#include "support/test_helpers.h"

// Drives the SessionStore, ApiClient and ApiConfig singletons through init, save, clear and close
// against an in-memory credential store and a temporary profile. Each test creates its TempProfile
// before it touches SessionStore, then runs the asynchronous calls to completion one at a time.
// Results are read back from the singletons, from the credential map or from preferences.ini.
// Because the singletons outlive a test, cleanup() resets the session between tests.
class TestSessionStore : public QObject {
    Q_OBJECT

    static void finish(QCoro::Task<> task) {
        // The QtTest macros return from the enclosing function, so a timeout or an error here
        // records a failure and leaves finish(), while the calling test carries on with its next
        // line.
        auto r = runTask(std::move(task));
        QTRY_VERIFY(r->done);
        QVERIFY(!r->error);
    }

    static std::unique_ptr<MemoryCredentialStore> store(QHash<QString, QString> entries = {}) {
        auto s = std::make_unique<MemoryCredentialStore>();
        s->entries = std::move(entries);
        return s;
    }

private Q_SLOTS:
    // QtTest runs this after each test, including one that failed early, so tokens set by one test
    // are not seen by the next.
    void cleanup() {
        SessionStore::instance().close();
        ApiClient::instance().accessToken.reset();
        ApiClient::instance().refreshToken.reset();
    }

    void freshProfileGivesTheBuiltInEndpointsAndNoSession() {
        TempProfile profile;
        finish(SessionStore::instance().init(store()));
        QCOMPARE(ApiConfig::baseUrl, ApiConfig::defaultBaseUrl());
        QCOMPARE(ApiConfig::wsUrl, ApiConfig::defaultWsUrl());
        QVERIFY(ApiConfig::baseUrl.startsWith("https://") && ApiConfig::baseUrl.endsWith("/api/v1"));
        QVERIFY(ApiConfig::wsUrl.startsWith("wss://") && ApiConfig::wsUrl.endsWith("/ws"));
        QCOMPARE(ApiConfig::updateBaseUrl, QString());
        QVERIFY(!ApiClient::instance().accessToken);
        QVERIFY(!ApiClient::instance().isSignedIn());
    }

    void roundTripAcrossRuns() {
        TempProfile profile;
        auto first = store();
        // Ownership moves into init(), so this raw pointer is the way to look at the entries
        // afterwards. They are copied before close(), and the second run starts from that copy.
        MemoryCredentialStore* keep = first.get();
        finish(SessionStore::instance().init(std::move(first)));
        SessionStore::instance().saveApiUrl("http://h.example:8080/api/v1///");
        SessionStore::instance().saveUpdateBaseUrl("  https://u.example/dl/  ");
        ApiClient::instance().accessToken = "a";
        ApiClient::instance().refreshToken = "r";
        finish(SessionStore::instance().save());
        const auto saved = keep->entries;
        SessionStore::instance().close();

        // Blanked so that the values compared below must come from the second init() and not from
        // memory left by the first run.
        ApiConfig::baseUrl.clear();
        ApiClient::instance().accessToken.reset();
        finish(SessionStore::instance().init(store(saved)));
        QCOMPARE(ApiConfig::baseUrl, QString("http://h.example:8080/api/v1"));
        QCOMPARE(ApiConfig::wsUrl, QString("ws://h.example:8080/ws"));
        QCOMPARE(ApiConfig::updateBaseUrl, QString("https://u.example/dl"));
        QCOMPARE(*ApiClient::instance().accessToken, QString("a"));
        QCOMPARE(*ApiClient::instance().refreshToken, QString("r"));

        // No token ever reaches the preferences file.
        QFile ini(profile.filePath("preferences.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(text.contains("api_base_url"));
        QVERIFY(!text.contains("access_token") && !text.contains("refresh_token"));
    }

    void storedEmptyValuesAreTakenAsTheyAre() {
        TempProfile profile;
        {
            // The inner scope destroys this QSettings, which writes its pending changes to disk
            // before init() reads the file.
            QSettings ini(profile.filePath("preferences.ini"), QSettings::IniFormat);
            ini.setValue("api_base_url", "");
        }
        finish(SessionStore::instance().init(store({{"access_token", ""}})));
        QCOMPARE(ApiConfig::baseUrl, QString(""));
        // The optional holds a value, an empty string, so dereferencing it is valid; isSignedIn()
        // still reports false for it.
        QCOMPARE(*ApiClient::instance().accessToken, QString(""));
        QVERIFY(!ApiClient::instance().isSignedIn());
    }

    void clearRemovesTokensAndKeepsEndpoints() {
        TempProfile profile;
        auto s = store({{"access_token", "a"}, {"refresh_token", "r"}});
        MemoryCredentialStore* keep = s.get();
        finish(SessionStore::instance().init(std::move(s)));
        SessionStore::instance().saveApiUrl("https://h.example/api/v1");
        finish(SessionStore::instance().clear());
        QVERIFY(keep->entries.isEmpty());
        QCOMPARE(SessionStore::instance().settings()->value("api_base_url").toString(), QString("https://h.example/api/v1"));
    }

    void writesBeforeInitDoNothing() {
        TempProfile profile;
        SessionStore::instance().saveApiUrl("https://h.example/api/v1");
        QCOMPARE(ApiConfig::baseUrl, QString("https://h.example/api/v1"));  // memory still follows
        finish(SessionStore::instance().save());
        finish(SessionStore::instance().clear());
        QVERIFY(!QFile::exists(profile.filePath("preferences.ini")));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "test_session_store.moc"
