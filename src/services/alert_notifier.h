#pragma once
// The desktop notification of a batch of new alerts, behind a seam the home page calls.
//
// One notifier serves the process (AlertNotifier::instance()). The application installs its
// own with setInstance() (a tray balloon, then the desktop notification service), and so do
// tests; while none is installed a notification is dropped. Like every platform call, show()
// never throws.
#include <QString>
#include <functional>
#include <memory>

class AlertNotifier {
public:
    using ClickAction = std::function<void()>;

    virtual ~AlertNotifier() = default;

    // Shows one notification; `onClick` (may be empty) runs when the user clicks it, without
    // raising the window.
    virtual void show(const QString& title, const QString& body, ClickAction onClick) = 0;

    static AlertNotifier& instance();
    // Replaces the process's notifier; null leaves none.
    static void setInstance(std::unique_ptr<AlertNotifier> notifier);
};
