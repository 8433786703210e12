#include "services/notifier_service.h"

#include "models/visible_marks.h"
#include "platform/notifier_backend.h"
#include "services/guarded_callback.h"

namespace {

std::unique_ptr<NotifierBackend> platformBackend() {
#ifdef Q_OS_WIN
    return makeToastNotifierBackend();
#else
    return makeDbusNotifierBackend();
#endif
}

}  // namespace

NotifierService& NotifierService::instance() {
    static NotifierService service;
    return service;
}

NotifierService::NotifierService() = default;
NotifierService::~NotifierService() = default;

void NotifierService::setBackend(std::unique_ptr<NotifierBackend> backend) {
    if (_ready) return;
    _backend = std::move(backend);
    _backendChosen = true;
}

void NotifierService::init() {
    if (_ready) return;
    try {
        if (!_backendChosen) {
            _backend = platformBackend();
            _backendChosen = true;
        }
        _ready = _backend && _backend->init(appName);
    } catch (...) {
        _ready = false;
    }
}

void NotifierService::setFallback(std::unique_ptr<NotifierBackend> fallback) {
    _fallback = std::move(fallback);
}

void NotifierService::reset() {
    _fallback.reset();
    _backend.reset();
    _ready = false;
    _backendChosen = false;
}

QString NotifierService::shown(const QString& text, qsizetype max) {
    return visible_marks::markedCut(text, visible_marks::Marked::directionControls, max);
}

void NotifierService::toast(const QString& fullTitle, const QString& fullBody,
                            std::function<void()> onClick) {
    // Without a set-up notification service nothing is shown at all, not even the tray's
    // balloon: a failed set-up means the feature is missing for this run.
    if (!_ready || !_backend) return;
    // Cut before a backend escapes markup, so no entity is ever cut in half.
    const QString title = shown(fullTitle, maxTitleLength);
    const QString body = shown(fullBody, maxBodyLength);
    const std::function<void()> click = guardedCallback(std::move(onClick));
    try {
        // The fallback is looked up when the service refuses, not now: the tray may be gone
        // by then. The service is a process-wide object, so `this` outlives the call.
        auto refused = [this, title, body, click] { _showFallback(title, body, click); };
        if (_backend->show(title, body, click, refused)) return;
        _showFallback(title, body, click);
    } catch (...) {
    }
}

void NotifierService::_showFallback(const QString& title, const QString& body,
                                    std::function<void()> onClick) {
    try {
        if (_fallback) (void)_fallback->show(title, body, std::move(onClick), {});
    } catch (...) {
    }
}
