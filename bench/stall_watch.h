#pragma once
// The longest time the UI thread's event loop went without running: a 1 ms timer notes the gap
// between its ticks, so anything that holds the loop (building widgets, decoding on the UI
// thread, a text layout) shows as a gap. The UI thread's own CPU time over the same gaps is
// noted too: on a machine whose cores are shared, a gap also holds the time the thread waited
// for a core, and its CPU time is what the work itself took.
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
            const double cpu = threadCpuMs();
            longestMs = std::max(longestMs, ms(now - _last));
            longestCpuMs = std::max(longestCpuMs, cpu - _lastCpu);
            _last = now;
            _lastCpu = cpu;
        });
        reset();
        _timer.start(1);
    }

    // Starts a new measurement from now.
    void reset() {
        longestMs = 0;
        longestCpuMs = 0;
        _last = Clock::now();
        _lastCpu = threadCpuMs();
    }

    double longestMs = 0;
    double longestCpuMs = 0;

private:
    QTimer _timer;
    Clock::time_point _last;
    double _lastCpu = 0;
};

}  // namespace bench
