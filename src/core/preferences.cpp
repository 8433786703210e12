/*
 * Chooses where preferences live and what the keychain service is called, both from one
 * environment variable read afresh on each call.
 */
#include "core/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>

namespace Preferences {

QString profileDir() { return qEnvironmentVariable("CORVANE_PROFILE_DIR"); }

std::unique_ptr<QSettings> open() {
    const QString dir = profileDir();
    if (dir.isEmpty()) return std::make_unique<QSettings>(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    // The ini file sits directly inside the profile folder, which is created here with any missing
    // parents.
    QDir().mkpath(dir);
    return std::make_unique<QSettings>(QDir(dir).filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
}

QString credentialService() {
    const QString dir = profileDir();
    if (dir.isEmpty()) return QStringLiteral("Corvane");
    // One keychain service per profile folder, so profiles never share tokens.
    const QByteArray digest =
        QCryptographicHash::hash(QDir(dir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    // Hashing the absolute path gives a relative and an absolute spelling of one folder the same
    // name; 12 hex digits keep 48 bits of the digest.
    return QStringLiteral("Corvane-profile-") + QString::fromLatin1(digest);
}

}  // namespace Preferences
