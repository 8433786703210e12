/*
 * Puts the application's icon into the tray, builds its menu and sends balloon messages from it.
 * Tray::init() connects the left click, then hands icon, tooltip and menu to a TrayHost before
 * showing it; SystemTrayHost passes those calls on to a QSystemTrayIcon. Icon clicks, menu items
 * and balloon clicks end in runGuarded(), which calls the matching handler. TrayNotifierBackend
 * only borrows its host, and SystemTrayHost refuses balloons until its icon is visible.
 */
#include "app/tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include "theme/app_theme.h"
#include "widgets/kit_icons.h"

namespace {

// Runs a tray handler; nothing may escape from the tray's signals.
void runGuarded(const std::function<void()>& action) {
    try {
        // An unset handler is skipped, as calling an empty std::function would throw.
        if (action) action();
    } catch (...) {
    }
}

}  // namespace

// ---- SystemTrayHost --------------------------------------------------------------------------

SystemTrayHost::SystemTrayHost() : _icon(std::make_unique<QSystemTrayIcon>()) {
    connect(_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A right click opens the context menu by itself.
                if (reason == QSystemTrayIcon::Trigger) emit clicked();
            });
    connect(_icon.get(), &QSystemTrayIcon::messageClicked, this, &TrayHost::messageClicked);
}

SystemTrayHost::~SystemTrayHost() = default;

bool SystemTrayHost::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTrayHost::setIcon(const QIcon& icon) {
    if (icon.isNull()) return false;
    _icon->setIcon(icon);
    return true;
}

bool SystemTrayHost::setToolTip(const QString& text) {
    _icon->setToolTip(text);
    return true;
}

bool SystemTrayHost::setMenu(QMenu* menu) {
    _icon->setContextMenu(menu);
    return true;
}

bool SystemTrayHost::show() {
    _icon->show();
    // QSystemTrayIcon::show() returns nothing, so success is read back from the visibility.
    return _icon->isVisible();
}

bool SystemTrayHost::remove() {
    _icon->hide();
    return !_icon->isVisible();
}

bool SystemTrayHost::showMessage(const QString& title, const QString& body) {
    if (!_icon->isVisible() || !QSystemTrayIcon::supportsMessages()) return false;
    _icon->showMessage(title, body, QSystemTrayIcon::Information);
    return true;
}

// ---- Tray ------------------------------------------------------------------------------------

Tray::Tray(std::unique_ptr<TrayHost> host, Handlers handlers, QObject* parent)
    : QObject(parent), _host(std::move(host)), _handlers(std::move(handlers)) {}

// Members are destroyed in reverse order of declaration, so the menu dies before the host.
Tray::~Tray() {
    // The host may still point at the menu; it goes first.
    if (_host) _host->setMenu(nullptr);
}

QString Tray::iconPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/app_icon.ico");
}

QIcon Tray::icon() {
    const QString path = iconPath();
    if (QFileInfo(path).isFile()) {
        const QIcon fromFile(path);
        // An existing file that yields no image has no sizes; the drawn mark then takes its place.
        if (!fromFile.availableSizes().isEmpty()) return fromFile;
    }
    return kitQIcon(KitIcon::Hub, AppTheme::teal(), 32);
}

bool Tray::init() {
    try {
        if (!_host || !_host->isAvailable()) return false;
        connect(_host.get(), &TrayHost::clicked, this,
                [this] { runGuarded(_handlers.toggleWindow); });
        if (!_host->setIcon(icon())) return false;
        if (!_host->setToolTip(QStringLiteral("Corvane"))) return false;
        if (!refreshMenu()) return false;
        if (!_host->show()) return false;
        // Set last, so isUp() stays false when an earlier step fails or throws.
        _up = true;
        return true;
    } catch (...) {
        return false;
    }
}

// Builds a whole new menu and gives it to the host before the old one is released. If the host
// refuses, the new menu is dropped and _menu keeps the old one.
bool Tray::refreshMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("trayMenu"));
    auto item = [&menu](const QString& key, const QString& label, std::function<void()> action) {
        QAction* entry = menu->addAction(label);
        entry->setObjectName(key);
        entry->setData(key);
        // The connection holds its own copy of the handler and ends with the entry, which the menu
        // owns.
        QObject::connect(entry, &QAction::triggered, entry,
                         [action = std::move(action)] { runGuarded(action); });
    };
    item(QStringLiteral("toggle"), QStringLiteral("显示 / 隐藏主窗口"), _handlers.toggleWindow);
    menu->addSeparator();
    item(QStringLiteral("wall"), QStringLiteral("监控墙"), _handlers.showWall);
    item(QStringLiteral("alerts"), QStringLiteral("告警"), _handlers.showAlerts);
    item(QStringLiteral("quick"), QStringLiteral("快速连接…"), _handlers.quickConnect);
    menu->addSeparator();
    item(QStringLiteral("exit"), QStringLiteral("退出 Corvane"), _handlers.exitApp);
    if (!_host || !_host->setMenu(menu.get())) return false;
    _menu = std::move(menu);
    return true;
}

bool Tray::remove() {
    // Cleared first, so isUp() is false even when the host refuses or throws.
    _up = false;
    try {
        return _host && _host->remove();
    } catch (...) {
        return false;
    }
}

// ---- TrayNotifierBackend -----------------------------------------------------------------------

TrayNotifierBackend::TrayNotifierBackend(TrayHost* host)
    : _host(host), _onClick(std::make_shared<std::function<void()>>()) {
    if (_host) {
        // Connected once: the lambda shares the stored action with show() and looks it up when the
        // click comes.
        _clicked = QObject::connect(_host, &TrayHost::messageClicked, _host,
                                    [click = _onClick] { runGuarded(*click); });
    }
}

TrayNotifierBackend::~TrayNotifierBackend() {
    QObject::disconnect(_clicked);
}

bool TrayNotifierBackend::init(const QString&) {
    return _host != nullptr;
}

bool TrayNotifierBackend::show(const QString& title, const QString& body,
                               std::function<void()> onClick, std::function<void()>) {
    // The QPointer turns null when the host is destroyed; the message is then refused.
    if (!_host) return false;
    *_onClick = std::move(onClick);
    // The action is already stored when the balloon appears; an empty one has cleared the previous
    // message's.
    return _host->showMessage(title, body);
}
