// Desktop notifications through the notification service on the session bus
// (org.freedesktop.Notifications): Notify with a "default" action, whose ActionInvoked signal
// is the click.
#include "platform/notifier_backend.h"

#ifdef CORVANE_HAS_DBUS

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QList>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

class DbusNotifier : public QObject, public NotifierBackend {
    Q_OBJECT
public:
    explicit DbusNotifier(QString service) : _service(std::move(service)) {}

    bool init(const QString& appName) override {
        _appName = appName;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return false;
        QDBusConnectionInterface* daemon = bus.interface();
        if (!daemon) return false;
        // Both are answered by the bus itself, at once. A service that is only activatable
        // starts with the first notification.
        const QDBusReply<bool> registered = daemon->isServiceRegistered(_service);
        bool reachable = registered.isValid() && registered.value();
        if (!reachable) {
            const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
            reachable = activatable.isValid() && activatable.value().contains(_service);
        }
        if (!reachable) return false;
        bus.connect(_service, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(_onActionInvoked(uint, QString)));
        bus.connect(_service, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(_onClosed(uint, uint)));
        _askCapabilities(bus);
        return true;
    }

    bool show(const QString& title, const QString& body, std::function<void()> onClick,
              std::function<void()> onFailed) override {
        if (!QDBusConnection::sessionBus().isConnected()) return false;
        Pending pending{title, body, std::move(onClick), std::move(onFailed)};
        // How the body must be written depends on the service's answer; the first
        // notifications wait for it (it comes within one round trip).
        if (_capabilitiesKnown) {
            _notify(std::move(pending));
        } else {
            _waiting.append(std::move(pending));
        }
        return true;
    }

private Q_SLOTS:
    void _onActionInvoked(uint id, const QString& action) {
        if (action != kDefaultAction) return;
        // One click per notification; the service closes it afterwards anyway.
        const std::function<void()> click = _clicks.take(id);
        if (click) click();
    }

    void _onClosed(uint id, uint) { _clicks.remove(id); }

private:
    struct Pending {
        QString title;
        QString body;
        std::function<void()> onClick;
        std::function<void()> onFailed;
    };

    void _askCapabilities(QDBusConnection& bus) {
        const QDBusMessage call = QDBusMessage::createMethodCall(_service, kPath, kInterface,
                                                                 QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    const QDBusPendingReply<QStringList> reply = *done;
                    // Without an answer the body is escaped: shown escaped at worst, never
                    // read as markup.
                    _bodyMarkup =
                        reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                    _capabilitiesKnown = true;
                    for (Pending& pending : std::exchange(_waiting, {}))
                        _notify(std::move(pending));
                });
    }

    void _notify(Pending pending) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage call =
            QDBusMessage::createMethodCall(_service, kPath, kInterface, QStringLiteral("Notify"));
        // The summary is plain text by definition; the body is markup for a service that says
        // so, and an alert text must never be read as tags there.
        const QString body = _bodyMarkup ? pending.body.toHtmlEscaped() : pending.body;
        call << _appName << uint(0) << QString() << pending.title << body
             << QStringList{kDefaultAction, QStringLiteral("查看")} << QVariantMap() << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, onClick = std::move(pending.onClick),
                 onFailed = std::move(pending.onFailed)](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    const QDBusPendingReply<uint> reply = *done;
                    if (reply.isError()) {
                        if (onFailed) onFailed();
                        return;
                    }
                    _clicks.insert(reply.value(), onClick);
                });
    }

    QString _service;
    QString _appName;
    bool _bodyMarkup = true;
    bool _capabilitiesKnown = false;
    QList<Pending> _waiting;
    QHash<uint, std::function<void()>> _clicks;
};

}  // namespace

std::unique_ptr<NotifierBackend> makeDbusNotifierBackend(const QString& service) {
    return std::make_unique<DbusNotifier>(service);
}

#include "notifier_dbus_unix.moc"

#else

std::unique_ptr<NotifierBackend> makeDbusNotifierBackend(const QString&) {
    return nullptr;
}

#endif
