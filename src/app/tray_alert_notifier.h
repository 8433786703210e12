#pragma once
// The application's first notifier of new alerts, before the desktop shell brings the
// notification service: a balloon of a tray icon.
#include <memory>

#include "services/alert_notifier.h"

class QSystemTrayIcon;

// QSystemTrayIcon::showMessage on the given tray icon, or on an icon of its own
// made at the first message, when the platform has a system tray. Without a tray it does
// nothing. Only the latest message's click action is kept, as a balloon replaces the last one.
class TrayAlertNotifier : public AlertNotifier {
public:
    // `icon` stays owned by its maker; the notifier only borrows it while it lives.
    explicit TrayAlertNotifier(QSystemTrayIcon* icon = nullptr);
    ~TrayAlertNotifier() override;

    void show(const QString& title, const QString& body, ClickAction onClick) override;

private:
    QSystemTrayIcon* _icon();

    struct State;
    std::unique_ptr<State> _state;
};
