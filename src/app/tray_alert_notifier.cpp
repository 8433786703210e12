/*
 * Shows alerts as tray balloons and runs the latest one's action when it is clicked. Each show()
 * asks _icon() for the borrowed icon or one of its own, stores the action in State, and connects
 * the click if needed.
 */
#include "app/tray_alert_notifier.h"

#include <QPointer>
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include "services/notifier_service.h"

struct TrayAlertNotifier::State {
    // Turns null when its owner deletes the icon; _icon() then falls back to an icon of its own.
    QPointer<QSystemTrayIcon> borrowed;
    std::unique_ptr<QSystemTrayIcon> own;
    QMetaObject::Connection clicked;
    ClickAction onClick;
};

TrayAlertNotifier::TrayAlertNotifier(QSystemTrayIcon* icon) : _state(std::make_unique<State>()) {
    _state->borrowed = icon;
}

TrayAlertNotifier::~TrayAlertNotifier() {
    // A borrowed icon may outlive the notifier, and the click lambda holds a raw pointer to State.
    QObject::disconnect(_state->clicked);
}

QSystemTrayIcon* TrayAlertNotifier::_icon() {
    if (_state->borrowed) return _state->borrowed;
    if (_state->own) return _state->own.get();
    // QSystemTrayIcon needs a QApplication; under a plain QCoreApplication the cast gives null and
    // the message is dropped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        !QSystemTrayIcon::isSystemTrayAvailable()) {
        return nullptr;
    }
    auto icon = std::make_unique<QSystemTrayIcon>();
    QIcon image = QApplication::windowIcon();
    if (image.isNull()) image = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    icon->setIcon(image);
    icon->setToolTip(QStringLiteral("Corvane"));
    _state->own = std::move(icon);
    return _state->own.get();
}

void TrayAlertNotifier::show(const QString& title, const QString& body, ClickAction onClick) {
    QSystemTrayIcon* icon = _icon();
    if (!icon) return;
    _state->onClick = std::move(onClick);
    // The connection tests false once its icon is destroyed, so the next message connects to the
    // icon then in use.
    if (!_state->clicked) {
        State* state = _state.get();
        _state->clicked = QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [state] {
            if (!state->onClick) return;
            // Runs a copy, as the action may call show() and replace the stored one.
            const ClickAction action = state->onClick;
            try {
                action();
            } catch (...) {
                // A click handler never lets a failure out of the tray's signal.
            }
        });
    }
    // A balloon needs a visible icon; an icon of our own appears with the first message.
    if (!icon->isVisible()) icon->show();
    // Plain text like any notification, shown as the notifier service shows it.
    icon->showMessage(NotifierService::shown(title, NotifierService::maxTitleLength),
                      NotifierService::shown(body, NotifierService::maxBodyLength),
                      QSystemTrayIcon::Warning);
}
