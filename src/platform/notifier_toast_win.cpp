// Windows toasts for the notifier: the Qt side of toast_win32.cpp. A click arrives on a
// system thread and is handed to the UI thread, where the toast's action runs.
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <string>

#include "platform/notifier_backend.h"
#include "platform/toast_win32.h"

namespace {

class ToastNotifier;

// The one notifier of the process; a click for a notifier that has gone is dropped.
QPointer<QObject> g_receiver;
ToastNotifier* g_notifier = nullptr;

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

class ToastNotifier : public NotifierBackend {
public:
    ToastNotifier() {
        _receiver = new QObject;
        g_receiver = _receiver;
        g_notifier = this;
    }
    ~ToastNotifier() override {
        g_notifier = nullptr;
        delete _receiver;
    }

    bool init(const QString& appName) override {
        const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        return corvaneToastInit(wide(appName).c_str(), wide(appName).c_str(), wide(exe).c_str());
    }

    bool show(const QString& title, const QString& body, std::function<void()> onClick,
              std::function<void()>) override {
        const unsigned long long id = ++_lastId;
        _clicks.insert(id, std::move(onClick));
        // Old entries go: a toast that old has left the screen and its click handler with it.
        _clicks.remove(id - 64);
        if (corvaneToastShow(wide(title).c_str(), wide(body).c_str(), &ToastNotifier::clicked, id))
            return true;
        _clicks.remove(id);
        return false;
    }

private:
    // On a system thread: only the queued hand-over happens here.
    static void clicked(unsigned long long id) {
        QMetaObject::invokeMethod(
            g_receiver.data(),
            [id] {
                if (!g_notifier) return;
                const std::function<void()> click = g_notifier->_clicks.take(id);
                if (click) click();
            },
            Qt::QueuedConnection);
    }

    QObject* _receiver;
    QHash<unsigned long long, std::function<void()>> _clicks;
    unsigned long long _lastId = 0;
};

}  // namespace

std::unique_ptr<NotifierBackend> makeToastNotifierBackend() {
    return std::make_unique<ToastNotifier>();
}
