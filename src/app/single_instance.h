#pragma once
// One main process per profile. A second start of the main process hands over to the running
// one, which shows, restores and raises its window, and then ends with code 0; wall processes
// never take part.
//
// The running process holds a lock file in the profile's own folder (a lock left by a crashed
// process is stale and taken over: QLockFile checks whether its owner still lives) and listens
// on a local socket only this user can reach. Platform calls never throw.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `profileKey` names the profile (the credential service of Preferences); `lockFolder`
    // is where the lock file goes.
    SingleInstance(const QString& profileKey, const QString& lockFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // How long a second start waits for the running one to take the hand-over.
    static inline int handOverTimeoutMs = 3000;

    // True when this process may run as the main process of its profile: it then listens and
    // calls `onActivate` for every later start. False when another live process holds the
    // profile and took the hand-over: this process should end with code 0. When the holder
    // does not answer, this process runs on (a hung client must not lock the user out).
    bool claim(std::function<void()> onActivate);

    QString serverName() const { return _name; }

private:
    bool _handOver();
    void _listen();

    QString _name;
    QLockFile _lock;
    QLocalServer* _server = nullptr;
    std::function<void()> _onActivate;
};

// The lock folder and key of the current profile.
std::unique_ptr<SingleInstance> makeProfileInstance(QObject* parent = nullptr);
