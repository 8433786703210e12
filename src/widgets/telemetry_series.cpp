#include "widgets/telemetry_series.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <limits>

namespace telemetry {

double spotX(const QDateTime& time) {
    return double(time.toMSecsSinceEpoch());
}

QList<double> sampleTimes(const QList<MetricPoint>& points) {
    QList<double> times;
    times.reserve(points.size());
    if (points.isEmpty()) return times;
    // The samples arrive as local times, and each local time -> instant conversion asks the C
    // library about the zone (which even stats the zone file): a full day of samples spent
    // 25 ms on it alone. When the zone keeps one offset over the whole span, the instant is
    // the wall-clock time less that offset; only spans near a change of offset pay in full.
    const auto wall = [](const QDateTime& t) {
        return QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
    };
    bool allLocal = true;
    qint64 lo = std::numeric_limits<qint64>::max();
    qint64 hi = std::numeric_limits<qint64>::min();
    for (const MetricPoint& p : points) {
        if (p.time.timeSpec() != Qt::LocalTime || !p.time.isValid()) {
            allLocal = false;
            break;
        }
        const qint64 w = wall(p.time);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    if (allLocal) {
        const QDateTime& first = points.first().time;
        const qint64 offset = wall(first) - first.toMSecsSinceEpoch();
        constexpr qint64 day = 86'400'000;
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(lo - offset - day, Qt::UTC);
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(hi - offset + day, Qt::UTC);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const bool steady = zone.isValid() && qint64(zone.offsetFromUtc(from)) * 1000 == offset &&
                            qint64(zone.offsetFromUtc(to)) * 1000 == offset &&
                            zone.transitions(from, to).isEmpty();
        if (steady) {
            for (const MetricPoint& p : points) times.append(double(wall(p.time) - offset));
            return times;
        }
    }
    for (const MetricPoint& p : points) times.append(spotX(p.time));
    return times;
}

namespace {

template <class Pick>
Spots direct(const QList<MetricPoint>& points, const QList<double>& times, Pick pick) {
    Q_ASSERT(times.size() == points.size());
    Spots out;
    out.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (const std::optional<double> y = pick(points[i])) out.append(QPointF(times[i], *y));
    }
    return out;
}

}  // namespace

Spots cpuSpots(const QList<MetricPoint>& points, const QList<double>& times) {
    return direct(points, times, [](const MetricPoint& p) { return p.cpuPercent; });
}

Spots memSpots(const QList<MetricPoint>& points, const QList<double>& times) {
    return direct(points, times, [](const MetricPoint& p) -> std::optional<double> {
        if (!p.memUsed || !p.memTotal) return std::nullopt;
        return *p.memUsed / bytesPerGB;
    });
}

Spots diskSpots(const QList<MetricPoint>& points, const QList<double>& times) {
    return direct(points, times, [](const MetricPoint& p) -> std::optional<double> {
        if (!p.diskUsed || !p.diskTotal || !(*p.diskTotal > 0)) return std::nullopt;
        return *p.diskUsed / *p.diskTotal * 100;
    });
}

Spots loadSpots(const QList<MetricPoint>& points, const QList<double>& times) {
    return direct(points, times, [](const MetricPoint& p) { return p.load1; });
}

Spots netSpots(const QList<MetricPoint>& points, const QList<double>& times) {
    Q_ASSERT(times.size() == points.size());
    Spots out;
    out.reserve(points.size());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const MetricPoint& p = points[i - 1];
        const MetricPoint& c = points[i];
        if (!p.netInBytes || !c.netInBytes) continue;
        // Whole seconds, cut toward zero: 59.9 s count as 59, half a second as none.
        const qint64 dt = (qint64(times[i]) - qint64(times[i - 1])) / 1000;
        if (dt <= 0) continue;
        const double rate = (*c.netInBytes - *p.netInBytes) / double(dt) / 1024;
        out.append(QPointF(times[i], std::clamp(rate, 0.0, maxNetRate)));
    }
    return out;
}

Spots cpuSpots(const QList<MetricPoint>& points) {
    return cpuSpots(points, sampleTimes(points));
}
Spots memSpots(const QList<MetricPoint>& points) {
    return memSpots(points, sampleTimes(points));
}
Spots diskSpots(const QList<MetricPoint>& points) {
    return diskSpots(points, sampleTimes(points));
}
Spots loadSpots(const QList<MetricPoint>& points) {
    return loadSpots(points, sampleTimes(points));
}
Spots netSpots(const QList<MetricPoint>& points) {
    return netSpots(points, sampleTimes(points));
}

double maxY(const Spots& spots) {
    double top = 1;
    for (const QPointF& s : spots) top = std::max(top, s.y());
    // × 115 / 100 rather than × 1.15: 1.15 has no exact double, and 100 × 1.15 falls just
    // short of 115, which the axis would then label 114.
    return top * 115 / 100;
}

}  // namespace telemetry
