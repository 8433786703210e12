#pragma once
// The desktop notification of a batch of new alerts, behind a seam the home page calls.
//
// One notifier serves the process (AlertNotifier::instance()). The default shows the message
// as a balloon of a tray icon when the platform has a tray, and nothing otherwise; tests and
// the full notification service install their own with setInstance(). Like every platform
// call, show() never throws.
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

class AlertNotifier {
public:
    using ClickAction = std::function<void()>;

    virtual ~AlertNotifier() = default;

    // Shows one notification; `onClick` (may be empty) runs when the user clicks it, without
    // raising the window.
    virtual void show(const QString& title, const QString& body, ClickAction onClick) = 0;

    static AlertNotifier& instance();
    // Replaces the process's notifier; null brings the default back.
    static void setInstance(std::unique_ptr<AlertNotifier> notifier);
};

// The default: QSystemTrayIcon::showMessage on the given tray icon, or on an icon of its own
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
