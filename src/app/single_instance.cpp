#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "core/preferences.h"

namespace {

constexpr char kActivate[] = "activate\n";

QString userName() {
    const QString name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? qEnvironmentVariable("USER") : name;
}

QString serverNameFor(const QString& profileKey) {
    const QByteArray digest = QCryptographicHash::hash((userName() + u'\n' + profileKey).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    return QStringLiteral("corvane-main-") + QString::fromLatin1(digest);
}

}  // namespace

SingleInstance::SingleInstance(const QString& profileKey, const QString& lockFolder,
                               QObject* parent)
    : QObject(parent),
      _name(serverNameFor(profileKey)),
      _lock(QDir(lockFolder).filePath(_name + QStringLiteral(".lock"))) {
    QDir().mkpath(lockFolder);
    // Only a dead owner makes a lock stale, however old it is: the client runs for days.
    _lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (_server) _server->close();
}

bool SingleInstance::claim(std::function<void()> onActivate) {
    _onActivate = std::move(onActivate);
    if (_lock.tryLock(0)) {
        _listen();
        return true;
    }
    if (_handOver()) return false;
    // Nobody answered: the lock names a process id that was reused, or its owner hangs. Run
    // on, and take the profile over when the lock can be removed.
    if (_lock.removeStaleLockFile() && _lock.tryLock(0)) _listen();
    return true;
}

bool SingleInstance::_handOver() {
    // The running process may still be starting and not listen yet: try until the deadline.
    QDeadlineTimer deadline(handOverTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(_name);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kActivate);
            if (!socket.waitForBytesWritten(1000)) return false;
            // The running process answers once it has acted, so the hand-over is known to land.
            const bool answered = socket.waitForReadyRead(1000) && socket.readAll() == "ok\n";
            socket.disconnectFromServer();
            return answered;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::_listen() {
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed process would make listen() fail; we hold the lock, so
    // whatever is there is stale.
    QLocalServer::removeServer(_name);
    if (!_server->listen(_name)) return;
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() != kActivate) return;
                try {
                    if (_onActivate) _onActivate();
                } catch (...) {
                }
                socket->write("ok\n");
                socket->flush();
            });
        }
    });
}

std::unique_ptr<SingleInstance> makeProfileInstance(QObject* parent) {
    QString folder = Preferences::profileDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return std::make_unique<SingleInstance>(Preferences::credentialService(), folder, parent);
}
