#pragma once
// What the real executable left in its profile, read back as another program would.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>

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

}  // namespace e2e
