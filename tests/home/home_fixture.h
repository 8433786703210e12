#pragma once
// What the home page tests share: a signed-in session in a throw-away profile, the stand-in
// backend with workspaces and servers, a real main window, and a notifier that records what
// would have popped up on the desktop.
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/credential_store.h"
#include "core/session_store.h"
#include "core/snapshot_cache.h"
#include "pages/home/home_page.h"
#include "pages/server/server_detail_page.h"
#include "pages/home/server_card.h"
#include "services/alert_notifier.h"
#include "services/alert_monitor.h"
#include "services/realtime_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/snack_bar.h"

struct ShownNotification {
    QString title;
    QString body;
    AlertNotifier::ClickAction onClick;
};

class RecordingNotifier : public AlertNotifier {
public:
    explicit RecordingNotifier(QList<ShownNotification>* log) : _log(log) {}
    void show(const QString& title, const QString& body, ClickAction onClick) override {
        _log->append({title, body, std::move(onClick)});
    }

private:
    QList<ShownNotification>* _log;
};

// One server as the backend sends it. `extra` adds or overrides members.
inline Json serverJson(const QString& id, const QString& name, const QString& host,
                       Json extra = Json::object()) {
    Json o = {{"id", toStd(id)}, {"name", toStd(name)}, {"host", toStd(host)}, {"isOnline", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

inline Json serverList(int n, const QString& prefix = QStringLiteral("srv")) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        list.push_back(serverJson(QStringLiteral("%1-%2").arg(prefix).arg(i),
                                  QStringLiteral("%1-%2").arg(prefix).arg(i),
                                  QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250)));
    }
    return list;
}

inline Json workspacesJson(const QList<std::pair<QString, QString>>& items) {
    Json list = Json::array();
    for (const auto& [id, name] : items) list.push_back({{"id", toStd(id)}, {"name", toStd(name)}});
    return list;
}

inline QString serversPath(const QString& ws) {
    return QStringLiteral("/workspaces/") + ws + QStringLiteral("/servers");
}

// The shared set-up; each test class owns one and calls setUp()/tearDown() from init()/cleanup().
class HomeFixture {
public:
    std::unique_ptr<TempProfile> profile;
    std::unique_ptr<StubBackend> backend;
    std::unique_ptr<MainWindow> window;
    MemoryCredentialStore* credentials = nullptr;
    QList<ShownNotification> notifications;

    void setUp() {
        HomePage::autoUpdateDelayMs = 3600000;
        AlertMonitor::pollIntervalMs = 3600000;
        RealtimeService::retryBaseMs = 20;
        profile = std::make_unique<TempProfile>();
        auto store = std::make_unique<MemoryCredentialStore>();
        store->entries.insert(QStringLiteral("access_token"), QStringLiteral("t-access"));
        store->entries.insert(QStringLiteral("refresh_token"), QStringLiteral("t-refresh"));
        credentials = store.get();
        auto ready = runTask(SessionStore::instance().init(std::move(store)));
        QTRY_VERIFY(ready->done);
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        ApiConfig::baseUrl = backend->baseUrl();
        ApiConfig::wsUrl = backend->wsUrl();
        // An update check, should one run, asks the stand-in (404: nothing to offer).
        ApiConfig::updateBaseUrl = backend->origin() + QStringLiteral("/updates");
        ApiClient::instance().accessToken = QStringLiteral("t-access");
        ApiClient::instance().refreshToken = QStringLiteral("t-refresh");
        backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(Json::array()));
        backend->on("GET", "/workspaces/ws2/alert-events", StubReply::json(Json::array()));
        notifications.clear();
        AlertNotifier::setInstance(std::make_unique<RecordingNotifier>(&notifications));
        window = std::make_unique<MainWindow>(
            WindowSpec{"window_bounds", {1440, 900}, {1080, 680}, QStringLiteral("t")});
        window->resize(1440, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void tearDown() {
        window.reset();
        AlertMonitor::instance().stop();
        RealtimeService::instance().reset();
        AlertNotifier::setInstance(nullptr);
        backend.reset();
        SnapshotCache::instance().close();
        SessionStore::instance().close();
        ApiClient::instance().accessToken.reset();
        ApiClient::instance().refreshToken.reset();
        profile.reset();
    }

    // Opens the home page as the only page of the window.
    HomePage* openHome() {
        auto* page = new HomePage;
        window->stack()->replaceAll(page, PageTransition::none());
        return page;
    }

    QWidget* currentPage() const { return window->stack()->current(); }

    SnackBarHost* snack() const { return window->snackBar(); }

    // The dialog of that object name that is open now, or null.
    template <class T = QDialog>
    static T* openDialog(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w); d && d->objectName() == name && d->isVisible())
                return d;
        }
        return nullptr;
    }
};

// The server page on top of the stack: its workspace and server.
struct OpenedServer {
    QString workspaceId;
    QString serverId;
    QString name;
};

inline std::optional<OpenedServer> openedServer(QWidget* page) {
    if (auto* p = qobject_cast<ServerDetailPage*>(page))
        return OpenedServer{p->workspaceId(), p->server().id, p->server().name};
    return std::nullopt;
}

// Types text as key events, one per character, so Chinese text arrives like typed text.
inline void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

inline void clearField(QLineEdit* field) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
}

// What one part of a card shows (its accessible name is the text it paints).
inline QString cardPart(ServerCard* card, const char* part) {
    QWidget* w = card->findChild<QWidget*>(QString::fromLatin1(part));
    if (!w || !w->isVisibleTo(card)) return QStringLiteral("<hidden>");
    return w->accessibleName();
}

// The names on the cards in view, in list order.
inline QStringList cardNames(ServerGrid* grid) {
    QStringList names;
    for (ServerCard* card : grid->visibleCards()) names.append(cardPart(card, "serverName"));
    return names;
}
