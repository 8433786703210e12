#pragma once
// Helpers the page benchmarks share: the client's process setup, and the real frames of a shown
// window (the repaint the platform asks for, not a grab()).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>

#include <time.h>

#include "platform/freed_memory.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling (UI) thread.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The process set up as the client's is: local times resolved through the zone file, not
// through a zone name, and the allocator's limits of the client's start.
inline void startAsTheClientDoes() {
    returnFreedMemoryPromptly();
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    tzset();
}

// Benchmarks measure the painting a user's screen gets: xcb unless told otherwise.
inline void useXcbUnlessSet() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
}

// Watches the frames of one top-level window: each UpdateRequest the window handles (the
// incremental repaint of its dirty widgets and the flush to the platform) is timed to its end,
// and the paint events inside it of widgets that `counts` accepts are counted.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget* window, std::function<bool(QObject*)> counts = {})
        : _window(window), _counts(std::move(counts)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FrameWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int frames = 0;
    // Counted widgets painted in the last frame, and in all frames since the last reset().
    int paintedInLastFrame = 0;
    int painted = 0;
    Clock::time_point lastFrameEnd{};
    // The UI thread's CPU time (threadCpuMs) when the last frame ended.
    double lastFrameEndCpu = 0;
    // The end of the last frame in which a counted widget painted.
    Clock::time_point lastCountedFrameEnd{};

    void reset() {
        frames = 0;
        paintedInLastFrame = 0;
        painted = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && _inFrame && (!_counts || _counts(watched))) {
            ++_paintedNow;
        } else if (event->type() == QEvent::UpdateRequest && !_inFrame &&
                   (watched == _window || watched == _window->windowHandle())) {
            _inFrame = true;
            _paintedNow = 0;
            watched->event(event);
            _inFrame = false;
            ++frames;
            paintedInLastFrame = _paintedNow;
            painted += _paintedNow;
            lastFrameEnd = Clock::now();
            lastFrameEndCpu = threadCpuMs();
            if (_paintedNow > 0) lastCountedFrameEnd = lastFrameEnd;
            return true;
        }
        return false;
    }

private:
    QWidget* _window;
    std::function<bool(QObject*)> _counts;
    bool _inFrame = false;
    int _paintedNow = 0;
};

// Runs the event loop until `done` holds or `timeoutMs` pass; false on time-out.
template <class F>
bool spin(F done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop until no frame has come for `quietMs`.
inline void settle(const FrameWatch& watch, int quietMs = 80) {
    int seen = watch.frames;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (watch.frames != seen) {
            seen = watch.frames;
            quiet.restart();
        }
    }
}

struct Stats {
    double min = 0, median = 0, max = 0;
    double p95 = 0;  // the value 95 % of the samples do not exceed
};

template <class V>
Stats stats(V v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t at95 = (v.size() * 95 + 99) / 100 - 1;
    return {v.front(), v[v.size() / 2], v.back(), v[std::min(at95, v.size() - 1)]};
}

}  // namespace bench
