#pragma once
// The tray icon of the main process and its menu.
//
// The icon itself sits behind TrayHost: the system's (QSystemTrayIcon) normally, a recording
// one in tests, since a headless display has no tray host at all. Tray owns what is the
// application's own: the menu with its keys, labels and order, what a click does, and the
// icon's file.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/notifier_backend.h"

class QMenu;
class QSystemTrayIcon;

// The seam over the tray icon. No call throws; each reports success.
class TrayHost : public QObject {
    Q_OBJECT
public:
    // Whether the desktop has a tray to put an icon into.
    virtual bool isAvailable() const = 0;
    virtual bool setIcon(const QIcon& icon) = 0;
    virtual bool setToolTip(const QString& text) = 0;
    // The menu a right click opens; it stays owned by the caller.
    virtual bool setMenu(QMenu* menu) = 0;
    virtual bool show() = 0;
    // Takes the icon out of the tray.
    virtual bool remove() = 0;
    // A balloon message from the icon; the click on it arrives as messageClicked().
    virtual bool showMessage(const QString& title, const QString& body) = 0;

Q_SIGNALS:
    // A left click on the icon.
    void clicked();
    void messageClicked();
};

// The system's tray icon.
class SystemTrayHost : public TrayHost {
    Q_OBJECT
public:
    SystemTrayHost();
    ~SystemTrayHost() override;

    bool isAvailable() const override;
    bool setIcon(const QIcon& icon) override;
    bool setToolTip(const QString& text) override;
    bool setMenu(QMenu* menu) override;
    bool show() override;
    bool remove() override;
    bool showMessage(const QString& title, const QString& body) override;

    QSystemTrayIcon* icon() const { return _icon.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> _icon;
};

class Tray : public QObject {
    Q_OBJECT
public:
    // What the menu items and the icon's click do.
    struct Handlers {
        std::function<void()> toggleWindow;
        std::function<void()> showWall;
        std::function<void()> showAlerts;
        std::function<void()> quickConnect;
        std::function<void()> exitApp;
    };

    Tray(std::unique_ptr<TrayHost> host, Handlers handlers, QObject* parent = nullptr);
    ~Tray() override;

    // Puts the icon into the tray: click handling, icon, tooltip "Corvane", the menu. False at
    // the first step that fails (the rest is skipped).
    bool init();
    // (Re)builds the menu.
    bool refreshMenu();
    // Removes the icon; false when the host refused.
    bool remove();

    // The icon file: in the executable's folder, its data folder's "assets".
    static QString iconPath();
    // The icon shown: the file when it is there, else a drawn mark, so the tray never shows
    // an empty slot the user could not find the window by.
    static QIcon icon();

    TrayHost* host() const { return _host.get(); }
    QMenu* menu() const { return _menu.get(); }
    bool isUp() const { return _up; }

private:
    std::unique_ptr<TrayHost> _host;
    Handlers _handlers;
    std::unique_ptr<QMenu> _menu;
    bool _up = false;
};

// Notifications as balloon messages of the tray icon: the way left when the platform's
// notification service is missing or refuses. Only the latest message's click is kept, as a
// new balloon replaces the one showing.
class TrayNotifierBackend : public NotifierBackend {
public:
    explicit TrayNotifierBackend(TrayHost* host);
    ~TrayNotifierBackend() override;

    bool init(const QString& appName) override;
    bool show(const QString& title, const QString& body, std::function<void()> onClick,
              std::function<void()> onFailed) override;

private:
    QPointer<TrayHost> _host;
    QMetaObject::Connection _clicked;
    std::shared_ptr<std::function<void()>> _onClick;
};
