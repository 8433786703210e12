#pragma once
// What the page benchmarks set up alike: their command-line numbers, the client signed in to
// the stand-in backend, the main window as a user has it, and the moment of the first frame
// that paints what a load brought.
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "support/stub_backend.h"

#include "frame_watch.h"

namespace bench {

// The number after `name` on the command line, `fallback` when it is not given.
inline int option(const QStringList& args, const char* name, int fallback) {
    const int at = int(args.indexOf(QString::fromLatin1(name)));
    return at >= 0 ? args.value(at + 1).toInt() : fallback;
}

// Starts the stand-in and points the client at it, signed in.
inline void useStandIn(StubBackend& backend) {
    backend.start();
    ApiConfig::baseUrl = backend.baseUrl();
    ApiClient::instance().accessToken = QStringLiteral("t");
}

// The main window at 1440x900, shown and on screen.
inline void showWindow(MainWindow& window) {
    window.resize(1440, 900);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
}

inline WindowSpec windowSpec() {
    return WindowSpec{"window_bounds", {1440, 900}, {1080, 680}, QStringLiteral("b")};
}

// Notes when the first frame in which a widget that `counts` accepts paints, after it is
// armed, has painted: the moment its last widget began to paint. Work queued behind the frame
// is not counted: the user already sees it. Installed on the application.
class FirstPaintWatch : public QObject {
public:
    bool armed = false;
    std::optional<Clock::time_point> painted;
    std::function<bool(QObject*)> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        if (_inFrame) {
            _last = Clock::now();
        } else if (armed && !painted && counts && counts(watched)) {
            armed = false;
            _inFrame = true;
            _last = Clock::now();
            // A zero timer runs once this frame's painting has ended.
            QTimer::singleShot(0, this, [this] {
                _inFrame = false;
                painted = _last;
            });
        }
        return false;
    }

private:
    bool _inFrame = false;
    Clock::time_point _last;
};

}  // namespace bench
