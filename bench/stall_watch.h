#pragma once
// The longest time the UI thread's event loop went without running: a 1 ms timer notes the gap
// between its ticks, so anything that holds the loop (building widgets, decoding on the UI
// thread, a text layout) shows as a gap.
#include <QObject>
#include <QTimer>

#include "frame_watch.h"

namespace bench {

class StallWatch : public QObject {
public:
    StallWatch() {
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            longestMs = std::max(longestMs, ms(now - _last));
            _last = now;
        });
        reset();
        _timer.start(1);
    }

    // Starts a new measurement from now.
    void reset() {
        longestMs = 0;
        _last = Clock::now();
    }

    double longestMs = 0;

private:
    QTimer _timer;
    Clock::time_point _last;
};

}  // namespace bench
