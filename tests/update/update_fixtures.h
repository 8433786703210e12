#pragma once
// Fixtures of the self-update tests: a process runner that records what it was asked, a raw
// HTTP server that trickles its answer (the stand-in backend always answers whole), gzip
// packing, and a throw-away installation with its updates folder.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <zlib.h>

#include "platform/process_runner.h"
#include "services/update_service.h"
#include "support/test_helpers.h"

// ---- process runner ----------------------------------------------------------------------------

struct RunCall {
    QString program;
    QStringList args;
};

class RecordingRunner : public ProcessRunner {
public:
    // Answers every run; the default is a program that started and exited with 0.
    std::function<ProcessResult(const RunCall&)> answer = [](const RunCall&) {
        ProcessResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    };

    QList<RunCall> runs;
    QList<qint64> killed;
    qint64 nextPid = 4242;

    QCoro::Task<ProcessResult> run(QString program, QStringList args) override {
        RunCall call{program, args};
        runs.append(call);
        co_return answer(call);
    }
    std::optional<qint64> startDetached(QString, QStringList, QString) override {
        return nextPid++;
    }
    bool kill(qint64 pid) override {
        killed.append(pid);
        return true;
    }
};

// Installs a RecordingRunner for its lifetime and puts the system runner back afterwards.
class ScopedRunner {
public:
    ScopedRunner() {
        auto owned = std::make_unique<RecordingRunner>();
        runner = owned.get();
        ProcessRunner::setInstance(std::move(owned));
    }
    ~ScopedRunner() { ProcessRunner::setInstance(nullptr); }
    ScopedRunner(const ScopedRunner&) = delete;
    ScopedRunner& operator=(const ScopedRunner&) = delete;

    RecordingRunner* operator->() const { return runner; }
    RecordingRunner* runner;
};

// ---- bytes -------------------------------------------------------------------------------------

inline QByteArray gzipped(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Makes the missing folders of `folder` private to the user, as the client makes its updates
// folder.
inline void makePrivateFolders(const QString& folder) {
    QStringList missing;
    for (QString f = folder; !QFileInfo::exists(f); f = QFileInfo(f).absolutePath())
        missing.prepend(f);
    for (const QString& f : missing)
        QDir().mkdir(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    makePrivateFolders(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under `root` with its bytes; a linked folder is not entered.
inline QMap<QString, QByteArray> tree(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, readBytes(path));
    }
    return out;
}

// ---- installation ------------------------------------------------------------------------------

// A temporary installation folder with a fake executable, and LOCALAPPDATA (Windows) and the
// cache folder (elsewhere) pointing at a temporary profile, so the updates folder lies inside
// the test's own tree.
class TempInstall {
public:
    TempInstall()
        : _local("LOCALAPPDATA", _dir.filePath(QStringLiteral("local")).toLocal8Bit()),
          _cache("XDG_CACHE_HOME", _dir.filePath(QStringLiteral("local")).toLocal8Bit()) {
        // The updates folder as the client makes it: private to the user, so files a test
        // puts there first do not widen it.
        QDir().mkpath(updates());
        for (const QString& folder : {QFileInfo(updates()).absolutePath(), updates()}) {
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QDir().mkpath(install());
        writeBytes(executable(), "old executable");
        UpdateService::executableOverride = executable();
    }
    ~TempInstall() { UpdateService::executableOverride.clear(); }

    QString root() const { return _dir.path(); }
    QString install() const { return _dir.filePath(QStringLiteral("Program Files/Corvane")); }
    QString executable() const { return install() + QStringLiteral("/corvane.exe"); }
    QString updates() const { return _dir.filePath(QStringLiteral("local/Corvane/updates")); }
    bool put(const QString& relative, const QByteArray& bytes) const {
        return writeBytes(install() + QLatin1Char('/') + relative, bytes);
    }

private:
    QTemporaryDir _dir;
    ScopedEnv _local;
    ScopedEnv _cache;
};

// ---- a raw HTTP server -------------------------------------------------------------------------

// Answers every connection with `head` and then the pieces of `body`, one every `gapMs`; it
// closes the connection after the last piece when `closeAtEnd` (how a body without a length
// ends) and otherwise keeps it open.
class TrickleServer : public QObject {
public:
    QByteArray head;
    QList<QByteArray> pieces;
    int gapMs = 50;
    bool closeAtEnd = true;
    int connections = 0;

    bool start() {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool()) return;
                    socket->setProperty("answered", true);
                    socket->write(head);
                    _send(socket, 0);
                });
            }
        });
        return _server.listen(QHostAddress::LocalHost, 0);
    }
    QString origin() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
    }

private:
    void _send(QTcpSocket* socket, int index) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(gapMs, this, [this, guard, index] {
            if (!guard) return;
            if (index >= pieces.size()) {
                if (closeAtEnd) guard->disconnectFromHost();
                return;
            }
            guard->write(pieces[index]);
            _send(guard, index + 1);
        });
    }

    QTcpServer _server;
};
