#pragma once
// Small fixtures shared by the test executables.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <optional>

// Sets an environment variable for the lifetime of the object and restores the previous
// value (or its absence) afterwards, so one test's setting never leaks into the next.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : _name(name) {
        if (qEnvironmentVariableIsSet(name)) _previous = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (_previous) {
            qputenv(_name.constData(), *_previous);
        } else {
            qunsetenv(_name.constData());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray _name;
    std::optional<QByteArray> _previous;
};

// A throw-away user profile: the preferences store and the keychain service follow
// CORVANE_PROFILE_DIR, and the XDG folders point inside it so that caches and data written
// through QStandardPaths land there too. Everything is removed when the object goes.
class TempProfile {
public:
    TempProfile()
        : _profile("CORVANE_PROFILE_DIR", _dir.path().toLocal8Bit()),
          _config("XDG_CONFIG_HOME", sub("config")),
          _data("XDG_DATA_HOME", sub("data")),
          _cache("XDG_CACHE_HOME", sub("cache")) {}

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }
    QString filePath(const QString& name) const { return _dir.filePath(name); }

private:
    QByteArray sub(const char* name) {
        const QString folder = _dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        return folder.toLocal8Bit();
    }

    QTemporaryDir _dir;
    ScopedEnv _profile;
    ScopedEnv _config;
    ScopedEnv _data;
    ScopedEnv _cache;
};
