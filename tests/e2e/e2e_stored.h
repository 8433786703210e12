#pragma once
// What the real executable left in its profile, read back as another program would.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTest>

#include "e2e_app.h"

namespace e2e {

// The stored text of the workspace's server list snapshot (one file per snapshot).
inline QString storedSnapshot(const QString& profile, const QString& ws = QStringLiteral("ws1")) {
    QFile file(QDir(profile).filePath(QStringLiteral("snapshots/snap_servers_") + ws +
                                      QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

inline QString storedBaseUrl(const QString& profile) {
    QSettings settings(QDir(profile).filePath(QStringLiteral("preferences.ini")),
                       QSettings::IniFormat);
    return settings.value(QStringLiteral("api_base_url")).toString();
}

// The probe's texts as one line, short enough for a failure message.
inline QString shown(const App& app) {
    return app.texts().join(QStringLiteral(" | ")).left(2000);
}

// Signed in, with web-01 and db-01 listed and their snapshot stored.
inline void signInWithSnapshot(App& app, const Session& session) {
    signIn(app);
    QTRY_VERIFY_WITH_TIMEOUT(storedSnapshot(session.profile()).contains("web-01"), kWaitMs);
}

// The process still answers: the search filters the list, and closing ends it cleanly with the
// preferences and the snapshot in place.
inline void expectAliveAndIntact(App& app, Session& session, int searchMs = kWaitMs) {
    QVERIFY(app.running());
    app.type("serverSearch", "db-01");
    QTRY_VERIFY2_WITH_TIMEOUT(!app.texts().contains("web-01") && app.texts().contains("db-01"),
                              qPrintable(shown(app)), searchMs);
    app.close();
    QCOMPARE(app.waitExit(), 0);
    QCOMPARE(storedBaseUrl(session.profile()), session.backend().baseUrl());
    QVERIFY(storedSnapshot(session.profile()).contains("db-01"));
}

}  // namespace e2e
