#pragma once
// The seam over desktop notifications: one message with a title and a body that the user can
// click.
//
// Title and body are plain text; a backend whose service reads markup escapes them itself, so
// an alert message from the backend can never turn into markup. No call throws.
#include <QString>
#include <functional>
#include <memory>

class NotifierBackend {
public:
    virtual ~NotifierBackend() = default;

    // Sets the service up for the application `appName`. False when there is none to use.
    virtual bool init(const QString& appName) = 0;
    // Shows one notification; `onClick` runs on the UI thread if the user clicks it. False when
    // it could not be handed to the service. A service that refuses it only later calls
    // `onFailed` instead (on the UI thread), so the caller can still try another way.
    virtual bool show(const QString& title, const QString& body, std::function<void()> onClick,
                      std::function<void()> onFailed) = 0;
};

// The platform's native backends; each gives null where it cannot work in this build.
// Toast notifications (Windows builds only).
std::unique_ptr<NotifierBackend> makeToastNotifierBackend();
// The desktop notification service on the session bus (builds with Qt D-Bus only).
// `service` is the bus name to talk to; tests name a stand-in of their own.
std::unique_ptr<NotifierBackend> makeDbusNotifierBackend(
    const QString& service = QStringLiteral("org.freedesktop.Notifications"));
