// The server detail page and its telemetry charts.
//
// The series maths and the chart helpers are checked as plain functions over tables of
// samples; the page is driven as a user would, in a real window with its page stack, against
// the stand-in backend: clicking ranges, tabs, refresh and retry, hovering a chart, and
// reading back what it shows.
#include <QAbstractButton>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QtTest>
#include <cmath>

#include "detail_fixtures.h"
#include "pages/server/server_detail_page.h"
#include "support/live_objects.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/chart_curve.h"
#include "widgets/chart_helpers.h"
#include "widgets/kit_states.h"
#include "widgets/polygon_scan_fill.h"
#include "widgets/telemetry_charts.h"

using namespace detail_fixtures;

Q_DECLARE_METATYPE(StubReply)
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(QList<MetricPoint>)
Q_DECLARE_METATYPE(Spots)

namespace {

// g++ 12 warns about every member a designated initializer leaves out; here leaving them out
// is the point (an absent reading).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// A sample by field name; what is left out is absent.
struct S {
    // Initialisers that name members must follow the order of declaration, so moving a field here
    // breaks the tables below.
    qint64 ms = 0;
    std::optional<double> cpu, memUsed, memTotal, diskUsed, diskTotal, netIn, load;
};

// The reading between netIn and load is passed as absent, as the tables have no use for it. Times
// are built in UTC, so the rows do not depend on the machine's zone.
MetricPoint mp(const S& s) {
    return MetricPoint(QDateTime::fromMSecsSinceEpoch(s.ms, Qt::UTC), s.cpu, s.memUsed, s.memTotal,
                       s.diskUsed, s.diskTotal, s.netIn, std::nullopt, s.load);
}

QList<MetricPoint> mps(std::initializer_list<S> samples) {
    QList<MetricPoint> out;
    for (const S& s : samples) out.append(mp(s));
    return out;
}

constexpr qint64 T0 = 1'700'000'000'000;  // a whole second
// 2^30 bytes. The memory series divides by the same figure, so 8 * GB is expected as 8.0.
constexpr double GB = 1073741824.0;

// A name other than the four tested here gives the net series, so a misspelt name in a row would
// check the wrong function.
Spots seriesOf(const QString& name, const QList<MetricPoint>& points) {
    if (name == "cpu") return telemetry::cpuSpots(points);
    if (name == "mem") return telemetry::memSpots(points);
    if (name == "disk") return telemetry::diskSpots(points);
    if (name == "load") return telemetry::loadSpots(points);
    return telemetry::netSpots(points);
}

// Times must match exactly, because they are whole milliseconds that a double holds without loss.
// Values come out of divisions and get a tolerance of 1e-9.
bool sameSpots(const Spots& a, const Spots& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || std::abs(a[i].y() - b[i].y()) > 1e-9) return false;
    }
    return true;
}

// The time is written without an exponent; the default format keeps six digits and would print
// neighbouring samples alike, as 1.7e+12.
QString describe(const Spots& spots) {
    QStringList parts;
    for (const QPointF& s : spots)
        parts << QStringLiteral("(%1, %2)").arg(s.x(), 0, 'f', 0).arg(s.y());
    return parts.join(", ");
}

}  // namespace

// ---- the series --------------------------------------------------------------------------

class TestTelemetrySeries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void series_data() {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QList<MetricPoint>>("points");
        QTest::addColumn<Spots>("expected");

        // An absent reading is dropped, while a reading of 0 is kept: the two must not be
        // confused.
        QTest::newRow("cpu skips samples without a value")
            << "cpu"
            << mps({{.ms = T0, .cpu = 12.5}, {.ms = T0 + 10'000}, {.ms = T0 + 20'000, .cpu = 0}})
            << Spots{{double(T0), 12.5}, {double(T0 + 20'000), 0}};
        QTest::newRow("x is the sample's time in ms")
            << "load" << mps({{.ms = T0 + 1'234, .load = 0.5}}) << Spots{{double(T0 + 1'234), 0.5}};
        // A total of 0 is enough for a spot, since the series shows used memory and does not
        // divide by the total. The second sample lacks the total and the fourth the used value, so
        // both are dropped.
        QTest::newRow("memory in GB of 2^30, total only has to be there")
            << "mem"
            << mps({{.ms = T0, .memUsed = 8 * GB, .memTotal = 0},
                    {.ms = T0 + 10'000, .memUsed = 8 * GB},
                    {.ms = T0 + 20'000, .memUsed = 1.5 * GB, .memTotal = 16 * GB},
                    {.ms = T0 + 30'000, .memTotal = 16 * GB}})
            << Spots{{double(T0), 8.0}, {double(T0 + 20'000), 1.5}};
        // 30 of 120 gives 25 %. Here the total is a divisor, so 0 drops the sample. A share above
        // 100 is kept as it is: 150 of 100 gives 150.
        QTest::newRow("disk needs a used value and a total above 0")
            << "disk"
            << mps({{.ms = T0, .diskUsed = 30, .diskTotal = 120},
                    {.ms = T0 + 10'000, .diskUsed = 30, .diskTotal = 0},
                    {.ms = T0 + 20'000, .diskUsed = 30},
                    {.ms = T0 + 30'000, .diskTotal = 120},
                    {.ms = T0 + 40'000, .diskUsed = 150, .diskTotal = 100}})
            << Spots{{double(T0), 25.0}, {double(T0 + 40'000), 150.0}};

        // 6,144,000 / 60 is 102,400 bytes a second, and divided by 1024 that is 100. The rate
        // belongs to a pair of samples, and its spot sits at the later one.
        QTest::newRow("net: 6,144,000 bytes over 60 s is 100 KB/s")
            << "net"
            << mps({{.ms = T0, .netIn = 1e6}, {.ms = T0 + 60'000, .netIn = 1e6 + 6'144'000}})
            << Spots{{double(T0 + 60'000), 100.0}};
        // The gap is counted in whole seconds, cut down. The bytes are chosen to give exactly 10
        // over 59 seconds; over 59.9 they would give about 9.85.
        QTest::newRow("net: 59.9 s count as 59")
            << "net"
            << mps({{.ms = T0, .netIn = 0}, {.ms = T0 + 59'900, .netIn = 59 * 1024.0 * 10}})
            << Spots{{double(T0 + 59'900), 10.0}};
        QTest::newRow("net: exactly one second is enough")
            << "net" << mps({{.ms = T0, .netIn = 0}, {.ms = T0 + 1'000, .netIn = 2048}})
            << Spots{{double(T0 + 1'000), 2.0}};
        // Half a second counts as 0 whole seconds, which cannot be divided by, so the pair is
        // skipped.
        QTest::newRow("net: half a second apart gives nothing")
            << "net" << mps({{.ms = T0, .netIn = 0}, {.ms = T0 + 500, .netIn = 4096}}) << Spots{};
        // A gap of -5 seconds is skipped like one of 0; without that, a growing counter would give
        // a negative rate.
        QTest::newRow("net: samples out of order give nothing")
            << "net" << mps({{.ms = T0 + 5'000, .netIn = 0}, {.ms = T0, .netIn = 4096}}) << Spots{};
        QTest::newRow("net: 1.5 s backwards truncates to -1 and is skipped")
            << "net" << mps({{.ms = T0 + 1'500, .netIn = 0}, {.ms = T0, .netIn = 4096}}) << Spots{};
        // The counter falls from 5,000,000 to 1,000, which would make the rate negative. Unlike a
        // bad time gap this still yields a spot, held at 0, so the line has no hole after a
        // restart of the counter.
        QTest::newRow("net: a counter reset gives 0")
            << "net" << mps({{.ms = T0, .netIn = 5'000'000}, {.ms = T0 + 10'000, .netIn = 1'000}})
            << Spots{{double(T0 + 10'000), 0.0}};
        // 1e15 bytes in one second is about 9.8e11 KB/s, far above the limit, so the limit itself
        // is the value.
        QTest::newRow("net: a huge jump is clamped to 1e9")
            << "net" << mps({{.ms = T0, .netIn = 0}, {.ms = T0 + 1'000, .netIn = 1e15}})
            << Spots{{double(T0 + 1'000), 1e9}};
        // A pair needs the counter on both sides and is made of neighbours only: the gap is not
        // bridged from the first sample to the third. What remains is 10,240 bytes over 10
        // seconds, or 1 KB/s.
        QTest::newRow("net: a sample without the counter breaks both its pairs")
            << "net"
            << mps({{.ms = T0, .netIn = 0},
                    {.ms = T0 + 10'000},
                    {.ms = T0 + 20'000, .netIn = 10240},
                    {.ms = T0 + 30'000, .netIn = 20480}})
            << Spots{{double(T0 + 30'000), 1.0}};
        QTest::newRow("net: one sample gives nothing")
            << "net" << mps({{.ms = T0, .netIn = 1}}) << Spots{};
    }

    void series() {
        QFETCH(QString, series);
        QFETCH(QList<MetricPoint>, points);
        QFETCH(Spots, expected);
        const Spots got = seriesOf(series, points);
        QVERIFY2(sameSpots(got, expected), qPrintable(describe(got) + " vs " + describe(expected)));
    }

    // The top is the largest value, taken as at least 1, times 1.15. So 100 gives 115, and an
    // empty, all-zero or negative series gives 1.15, which keeps the axis from having no height.
    void maxY_data() {
        QTest::addColumn<Spots>("spots");
        QTest::addColumn<double>("top");
        QTest::newRow("empty") << Spots{} << 1.15;
        QTest::newRow("all zero") << Spots{{0, 0}, {1, 0}} << 1.15;
        QTest::newRow("below 1 counts as 1") << Spots{{0, 0.5}} << 1.15;
        QTest::newRow("cpu at 100") << Spots{{0, 20}, {1, 100}, {2, 40}} << 115.0;
        QTest::newRow("negative values") << Spots{{0, -5}} << 1.15;
        QTest::newRow("large") << Spots{{0, 2000}} << 2300.0;
    }

    void maxY() {
        QFETCH(Spots, spots);
        QFETCH(double, top);
        QCOMPARE(telemetry::maxY(spots), top);
    }

    // Labels are cut toward zero and not rounded: 28.75 reads 28 and -3.7 reads -3.
    void axisLabels_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("a quarter of 115") << 28.75 << "28";
        // In doubles this product comes out just below 115, so a plain cut would read 114. The
        // label has to absorb that tiny error and still read 114.9 as 114, as the last row
        // demands.
        QTest::newRow("the top of 100 × 1.15") << 100 * 1.15 << "115";
        QTest::newRow("grid of an all-zero series") << 0.2875 << "0";
        QTest::newRow("top of an all-zero series") << 1.15 << "1";
        QTest::newRow("negative cuts toward zero") << -3.7 << "-3";
        QTest::newRow("just below a whole number stays below") << 114.9 << "114";
    }

    void axisLabels() {
        QFETCH(double, value);
        QFETCH(QString, label);
        QCOMPARE(chartValueLabel(value), label);
    }

    // Five ticks at quarters of the top, where a tick whose label would repeat the one before is
    // left blank. For 2.3 the ticks are 0, 0.575, 1.15, 1.725 and 2.3; they cut to 0, 0, 1, 1 and
    // 2, so the second and fourth are blank.
    void valueAxisLabelsNeverRepeat_data() {
        QTest::addColumn<double>("top");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("a CPU axis") << 115.0 << QStringList{"0", "28", "57", "86", "115"};
        QTest::newRow("a load of 2.3") << 2.3 << QStringList{"0", "", "1", "", "2"};
        QTest::newRow("an all-zero series") << 1.15 << QStringList{"0", "", "", "", "1"};
        QTest::newRow("a top of 4") << 4.0 << QStringList{"0", "1", "2", "3", "4"};
    }

    void valueAxisLabelsNeverRepeat() {
        QFETCH(double, top);
        QFETCH(QStringList, labels);
        QCOMPARE(valueAxisLabels(top), labels);
    }

    // The times are built in the machine's own zone, so the test holds in any zone. The seconds
    // are dropped, not rounded: 09:05:59.999 still reads 09:05.
    void timeLabelIsLocalHoursAndMinutes() {
        const QDateTime morning(QDate(2024, 3, 7), QTime(9, 5, 59, 999));
        QCOMPARE(chartTimeLabel(double(morning.toMSecsSinceEpoch())), QStringLiteral("09:05"));
        const QDateTime night(QDate(2024, 3, 7), QTime(23, 0));
        QCOMPARE(chartTimeLabel(double(night.toMSecsSinceEpoch())), QStringLiteral("23:00"));
    }

    // The instants of local sample times, taken by the shortcut where the zone's offset holds
    // and one by one near a change of offset; the tests run in Europe/Berlin for the changes.
    void sampleTimesAreInstants_data() {
        QTest::addColumn<qint64>("startUtc");
        QTest::addColumn<int>("stepSeconds");
        QTest::addColumn<int>("count");
        // Start times are given in UTC, so each row names one instant even on the nights when a
        // local hour is missing or comes twice.
        const auto utc = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toMSecsSinceEpoch();
        };
        QTest::newRow("a summer day") << utc(2024, 7, 10, 0, 0) << 10 << 8640;
        // 1080 samples 10 s apart run for three hours from 00:00 UTC, so the change at 01:00 UTC
        // falls inside the series, with samples on both sides. The row for October does the same.
        QTest::newRow("clocks go forward") << utc(2024, 3, 31, 0, 0) << 10 << 1080;
        QTest::newRow("clocks go back (an hour twice)") << utc(2024, 10, 27, 0, 0) << 10 << 1080;
        QTest::newRow("one sample") << utc(2024, 1, 5, 12, 0) << 10 << 1;
    }

    void sampleTimesAreInstants() {
        QFETCH(qint64, startUtc);
        QFETCH(int, stepSeconds);
        QFETCH(int, count);
        QList<MetricPoint> points;
        for (int i = 0; i < count; ++i) {
            // The extra 123 ms would be lost by a conversion that works in whole seconds, and the
            // comparison below would then fail.
            const qint64 ms = startUtc + qint64(i) * stepSeconds * 1000 + 123;
            points.append(mp({.ms = ms, .cpu = 1}));
            points.last().time = points.last().time.toLocalTime();  // as the records hold it
        }
        const QList<double> times = telemetry::sampleTimes(points);
        QCOMPARE(times.size(), points.size());
        for (int i = 0; i < count; ++i) {
            // Compared as whole milliseconds with no tolerance: an error of one hour at a change
            // of offset, or of one millisecond, fails alike.
            QCOMPARE(qint64(times[i]), startUtc + qint64(i) * stepSeconds * 1000 + 123);
        }
    }

    // A chart needs two different times, not just two spots, since a time axis without width
    // cannot place anything.
    void chartCardNeedsASpan_data() {
        QTest::addColumn<Spots>("spots");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::newRow("none") << Spots{} << false << 0.0 << 0.0;
        QTest::newRow("one") << Spots{{1000, 5}} << false << 0.0 << 0.0;
        QTest::newRow("two at one instant") << Spots{{1000, 5}, {1000, 7}} << false << 0.0 << 0.0;
        QTest::newRow("two") << Spots{{1000, 5}, {61000, 7}} << true << 1000.0 << 61000.0;
        // The axis runs from the smallest to the largest time, 1000 to 5000 here, and not from the
        // first spot to the last.
        QTest::newRow("out of order")
            << Spots{{5000, 1}, {1000, 2}, {3000, 3}} << true << 1000.0 << 5000.0;
    }

    void chartCardNeedsASpan() {
        QFETCH(Spots, spots);
        QFETCH(bool, drawn);
        QFETCH(double, first);
        QFETCH(double, last);
        QWidget window;
        // The card starts out with a series it can draw, so each row checks the change made by
        // setSpots, including the step from a chart back to the note.
        auto* card = new ChartCard(QStringLiteral("CPU 使用率"), {{0, 1}, {9000, 2}},
                                   AppTheme::teal(), QStringLiteral("%"), &window);
        card->setGeometry(0, 0, 500, ChartCard::cardHeight);
        // Without a shown window isVisible() is false for the labels, and the note below would
        // never be found.
        window.show();
        card->setSpots(spots);  // a change from a drawn series
        QCOMPARE(card->showsChart(), drawn);
        bool note = false;
        for (QLabel* l : card->findChildren<QLabel*>())
            note |= l->isVisible() && l->text() == QStringLiteral("数据不足");
        // The note and the chart exclude each other: exactly one of them is on screen.
        QCOMPARE(note, !drawn);
        if (drawn) {
            QCOMPARE(card->axisFirstX(), first);
            QCOMPARE(card->axisLastX(), last);
            QCOMPARE(card->axisTop(), telemetry::maxY(spots));
        }
    }

    // What the charts draw must look like the series: a long series is reduced, but not at the
    // cost of its peaks, and the curve passes through every point it is given.
    void displayGeometryKeepsWhatTheUserSees() {
        Spots spots;
        for (int i = 0; i < 8640; ++i)
            spots.append({double(i) * 10'000, 40 + 10 * std::sin(i / 50.0)});
        spots[4321].setY(99.5);  // a one-sample spike
        spots[6000].setY(-1);    // a one-sample dip
        const Spots reduced = decimateForDisplay(spots, 500);
        // 500 stands for the plot's width in pixels: the bound allows two points for each, plus
        // two more, whatever the length of the series.
        QVERIFY(reduced.size() <= 2 * 500 + 2);
        QCOMPARE(reduced.first(), spots.first());
        QCOMPARE(reduced.last(), spots.last());
        // The spike and the dip are single samples among 8640, so a reduction that averaged or
        // took every n-th sample would lose them.
        QVERIFY(reduced.contains(spots[4321]));
        QVERIFY(reduced.contains(spots[6000]));
        // Strictly rising times: a point kept for two reasons, say as both an end and a peak, must
        // not appear twice.
        for (qsizetype i = 1; i < reduced.size(); ++i) QVERIFY(reduced[i].x() > reduced[i - 1].x());

        const Spots shortSeries{{0, 1}, {10, 5}, {20, 2}};
        // A series already short enough comes back unchanged, so nothing is lost where there is
        // nothing to gain.
        QCOMPARE(decimateForDisplay(shortSeries, 500), shortSeries);

        const Spots curve = smoothCurve(shortSeries, 0.25, 300);
        QVERIFY(curve.size() > shortSeries.size());
        for (const QPointF& p : shortSeries) QVERIFY(curve.contains(p));
        // A smoothness of 0 adds no points at all, which gives straight lines between the samples.
        QCOMPARE(smoothCurve(shortSeries, 0, 300), shortSeries);
    }

    // The area's picture is filled by scanFillPolygon: it must set the pixels the painter sets
    // without antialiasing, to the last one, or the area's edge would show beside the line.
    void scanFillMatchesThePainter_data() {
        QTest::addColumn<QPolygonF>("curve");
        QTest::addColumn<qreal>("ratio");
        // A size that is not whole puts the plot's edges between pixels, where two fill methods
        // are most likely to disagree about the last pixel.
        const QSizeF plot(509.4, 190.6);
        QPolygonF wave;  // a day of samples, reduced and smoothed as a chart draws them
        Spots day;
        for (int k = 0; k < 8640; ++k)
            day.append({double(k), 38 + std::sin(k / 37.0) * 18 + std::sin(k / 5.0) * 4});
        // Turns sample numbers 0 to 8639 into the plot's width and values of 0 to 72 into its
        // height, with y growing downward. The wave stays between 16 and 60, so it keeps clear of
        // both edges.
        for (const QPointF& p : smoothCurve(decimateForDisplay(day, 571), 0.25, 1142))
            wave.append({p.x() / 8639 * plot.width(), plot.height() * (1 - p.y() / 72)});
        QPolygonF halves;  // flat runs and vertices right on pixel centres and edges
        QPolygonF back;    // x going back a little, as a curve between uneven spots can
        for (int i = 0; i <= 400; ++i) {
            // Rounding and then halving leaves only whole and half y values, which is where pixel
            // centres and edges lie at a ratio of 1.
            halves.append({i * plot.width() / 400, std::round(std::fmod(i * 7.3, 180)) / 2});
            // Points are about 1.27 apart, and each third one is moved back by 2.6, so x runs
            // backwards by about 1.3 there.
            back.append(
                {i * plot.width() / 400 + (i % 3 == 1 ? -2.6 : 0), 95 + 60 * std::sin(i / 3.0)});
        }
        // The fractional ratios matter because logical positions then fall on uneven parts of
        // device pixels. The ratio is part of the row's name, which keeps the names distinct.
        for (qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
            const QByteArray at = "@" + QByteArray::number(ratio);
            QTest::newRow("noisy day" + at) << wave << ratio;
            QTest::newRow("half pixels" + at) << halves << ratio;
            QTest::newRow("x going back" + at) << back << ratio;
        }
    }

    void scanFillMatchesThePainter() {
        QFETCH(QPolygonF, curve);
        QFETCH(qreal, ratio);
        const QSizeF plot(509.4, 190.6);
        QPolygonF shape = curve;
        // Two corners at the plot's foot close the curve into the area beneath it.
        shape.prepend({curve.first().x(), plot.height()});
        shape.append({curve.last().x(), plot.height()});
        QLinearGradient gradient(0, 10, 0, plot.height());
        gradient.setColorAt(0, AppTheme::alpha(AppTheme::teal(), 0.28));
        gradient.setColorAt(1, AppTheme::alpha(AppTheme::teal(), 0.02));
        // The width is in device pixels, and the ratio set on the image makes a painter work in
        // logical units. The fill is needed because a new QImage holds undefined pixels.
        const auto blank = [&](int width) {
            QImage image(width, (plot * ratio).toSize().height(),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        QImage painted = blank((plot * ratio).toSize().width());
        QPainter painter(&painted);
        // An outline would colour pixels beyond the filled area, and the comparison is about the
        // fill alone.
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPolygon(shape);
        painter.end();

        // A strip one pixel wide, holding the gradient's colour for each row. The gradient runs
        // straight down, so one column describes it fully and the fill can take its colours from
        // there.
        QImage rows = blank(1);
        painter.begin(&rows);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(rows.size())), gradient);
        painter.end();
        QImage scanned = blank(painted.width());
        // The painter scales the shape through the image's ratio; here that has to be done by
        // hand, as the fill gets device pixels. The colours come from the same gradient, so a
        // difference can only lie in which pixels are set.
        scanFillPolygon(scanned, QTransform::fromScale(ratio, ratio).map(shape), rows);
        // Exact equality of the images, without tolerance.
        QCOMPARE(scanned, painted);
    }

    // The chart's line is drawn by ChartCurve, not by a line series: it must set the pixels the
    // series would set, along the plot's edges too, where the series clips its line.
    void curveDrawsTheLineOfASeries_data() {
        QTest::addColumn<Spots>("curve");
        QTest::addColumn<qreal>("ratio");
        Spots day;  // a day of noisy samples, as a chart draws them on a plot 580 wide
        for (int k = 0; k < 8640; ++k)
            day.append({T0 + k * 10'000.0, 38 + std::sin(k / 37.0) * 18 + std::sin(k / 5.0) * 4});
        // Reduced and smoothed once for the width of 580, so both ways of drawing get the same
        // points.
        const Spots drawn = displayCurve(day, 0.25, 580);
        Spots edges;  // runs along the foot and the top of the plot, and steps between them
        // Ten points at 0, then ten at 115, by turns. The axis below tops out at 115, so the line
        // lies right on the plot's edges and half its width has to be clipped.
        for (int i = 0; i <= 60; ++i) edges.append({T0 + i * 1000.0, i % 20 < 10 ? 0.0 : 115.0});
        for (qreal ratio : {1.0, 2.0}) {
            const QByteArray at = "@" + QByteArray::number(ratio);
            QTest::newRow("noisy day" + at) << drawn << ratio;
            QTest::newRow("plot edges" + at) << edges << ratio;
        }
    }

    void curveDrawsTheLineOfASeries() {
        QFETCH(Spots, curve);
        QFETCH(qreal, ratio);
        const QPen pen = chartLinePen(AppTheme::teal(), 2.2);
        // One chart as the telemetry cards set it up, painted into a picture of its own size.
        const auto paint = [&](bool bySeries) {
            QGraphicsScene scene;
            auto* chart = new QChart;
            // The scene takes ownership of the chart and deletes it together with its axes and
            // series at the end of the lambda.
            scene.addItem(chart);
            prepareChart(chart);
            auto* x = new QDateTimeAxis;
            auto* y = new QCategoryAxis;
            // Axes and series must belong to the chart before attachAxis can join them, which
            // fixes the order of these steps.
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            styleTimeAxis(x, curve.first().x(), curve.last().x());
            styleValueAxis(y, 115, QStringLiteral("%"));
            auto* series = new QLineSeries;
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
            series->setPen(pen);
            chart->resize(617.5, 221.5);
            // Forces the layout now instead of waiting for the event loop, so the plot has its
            // final place before points are mapped onto it.
            chart->layout()->activate();
            // The series stays in the chart in both cases but is left empty when ChartCurve draws,
            // so the line is not painted twice.
            if (bySeries) {
                series->replace(curve);
            } else {
                // The area's colour is transparent, because a line series paints no area and the
                // pictures are to be compared.
                auto* drawn = new ChartCurve(chart, x, y, pen, Qt::transparent, 0, 0, 0);
                drawn->setPoints(curve);
            }
            QImage image((chart->size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(AppTheme::surface());
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Source and target are the same rectangle, so nothing is scaled apart from the device
            // pixel ratio.
            scene.render(&painter, chart->rect(), chart->rect());
            return image;
        };
        const QImage bySeries = paint(true);
        const QImage byCurve = paint(false);
        QVERIFY(bySeries != QImage(bySeries.size(), bySeries.format()));
        QCOMPARE(byCurve, bySeries);
    }
};

// ---- the page ------------------------------------------------------------------------------

class TestServerDetailPage : public PageFixture {
    Q_OBJECT
    const QString _metrics = QStringLiteral("/workspaces/w1/servers/s1/metrics");

    // Pushes without a transition, so the page is on screen at once. The stack takes it over, and
    // tests must not delete it. Settings such as the refresh interval and the backend's answer
    // belong before this call.
    ServerDetailPage* open(const Server& s = server()) {
        auto* page = new ServerDetailPage(QStringLiteral("w1"), s);
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    int requests() const { return _backend->count("GET", _metrics); }

    // The name of the telemetry view on screen: loading, error, empty or charts.
    static QString shown(ServerDetailPage* page) {
        auto* stack = page->findChild<QStackedWidget*>(QStringLiteral("telemetry"));
        QWidget* current = stack->currentWidget();
        // The stack keeps its current view while another tab covers it, so its name alone does not
        // mean that the user sees it.
        if (!current->isVisible()) return QStringLiteral("hidden");
        return current->objectName();
    }

    // Matches the text or the tooltip, which also finds buttons that carry just an icon. Hidden
    // buttons are passed over, and nullptr means there is none on screen.
    static QAbstractButton* button(QWidget* page, const QString& textOrTip) {
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && (b->text() == textOrTip || b->toolTip() == textOrTip)) return b;
        }
        return nullptr;
    }

    static void click(QWidget* page, const QString& textOrTip) {
        QAbstractButton* b = button(page, textOrTip);
        // A failed check returns from this helper and not from the test; the failure is recorded,
        // but the calling test runs on.
        QVERIFY2(b, qPrintable("no button " + textOrTip));
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The tiles are numbered from 0: CPU, memory, disk and then the running state.
    static ServerKpiTile* kpi(ServerDetailPage* page, int index) {
        return page->findChild<ServerKpiTile*>(QStringLiteral("kpi-%1").arg(index));
    }

    static ChartCard* chart(ServerDetailPage* page, const char* name) {
        return page->findChild<ChartCard*>(QString::fromLatin1(name));
    }

    // Gives all samples the same CPU value, so the first tile tells which answer the page is
    // showing: withCpu(11) reads "11.0".
    static Json withCpu(double cpu, int count = 3) {
        Json list = history(count, QDateTime::currentDateTime());
        for (auto& s : list) s["cpuPercent"] = cpu;
        return list;
    }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp);
        // Without animation a chart has its final shape at once, and its positions and pixels can
        // be checked straight away.
        ChartCard::animationMs = 0;
    }

    void init() {
        // An hour is far longer than a test runs, so the timer adds no requests to the counts.
        // Tests about reloading set a short interval themselves before opening the page.
        ServerDetailPage::refreshIntervalMs = 3'600'000;
        QVERIFY(startWindow({1200, 900}));
        // Gives the back button somewhere to go: tests recognise this page by its name after the
        // detail page has closed.
        auto* below = new QWidget;
        below->setObjectName(QStringLiteral("below"));
        _window->stack()->push(below, PageTransition::none());
        QVERIFY(showWindow());
    }

    void cleanup() {
        // The window goes first, so no page is left when the interval is put back for the next
        // test.
        stopWindow();
        ServerDetailPage::refreshIntervalMs = 30'000;
    }

    void headerShowsTheRecordAsGiven_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QColor>("color");
        QTest::newRow("online") << true << "在线" << AppTheme::green();
        QTest::newRow("offline") << false << "离线" << AppTheme::rose();
    }

    void headerShowsTheRecordAsGiven() {
        QFETCH(bool, online);
        QFETCH(QString, pill);
        QFETCH(QColor, color);
        _backend->on("GET", _metrics, StubReply::json(history(3, QDateTime::currentDateTime())));
        // A name that looks like markup must appear letter by letter; the plain text format
        // asserted below is what keeps the label from rendering it in bold.
        auto* page = open(server(online, QStringLiteral("<b>web</b> & db")));
        auto* name = page->findChild<QLabel*>(QStringLiteral("detailName"));
        QCOMPARE(name->text(), QStringLiteral("<b>web</b> & db"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("detailHost"))->text(),
                 QStringLiteral("10.0.3.21"));
        QWidget* status = page->findChild<QWidget*>(QStringLiteral("detailStatus"));
        QCOMPARE(status->accessibleName(), pill);
        // The pill is drawn in its colour: sample the word's pixels.
        const QImage image = status->grab().toImage();
        // One pixel within 8 steps of the pill's colour in each channel is enough. The tolerance
        // is there because the edges of the letters blend with the background.
        bool tinted = false;
        for (int x = 0; x < image.width() && !tinted; ++x) {
            for (int y = 0; y < image.height() && !tinted; ++y) {
                const QColor px = image.pixelColor(x, y);
                tinted = std::abs(px.red() - color.red()) < 8 &&
                         std::abs(px.green() - color.green()) < 8 &&
                         std::abs(px.blue() - color.blue()) < 8;
            }
        }
        QVERIFY(tinted);

        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        ServerKpiTile* status4 = kpi(page, 3);
        QCOMPARE(status4->label(), QStringLiteral("运行状态"));
        QCOMPARE(status4->valueText(), online ? QStringLiteral("100.0") : QStringLiteral("0.0"));
        QCOMPARE(status4->unitText(), pill);
        QCOMPARE(status4->fraction(), online ? 1.0 : 0.0);
        // The tile stays green for an offline server too; only its figure, its ring and its word
        // change.
        QCOMPARE(status4->color(), AppTheme::green());
        // The record is not fetched again.
        QCOMPARE(_backend->requests().size(), 1);
    }

    // A direction control in the server's name shows as its escape in the header.
    void headerMarksDirectionControls() {
        _backend->on("GET", _metrics, StubReply::json(history(3, QDateTime::currentDateTime())));
        auto* page = open(server(true, QStringLiteral("web\u202E10-bd")));
        auto* name = page->findChild<QLabel*>(QStringLiteral("detailName"));
        // The doubled backslash makes this the visible characters of the escape, not the control
        // itself.
        QCOMPARE(name->text(), QStringLiteral("web\\u202E10-bd"));
    }

    void queriesTheSelectedRange_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("1H") << "1H" << qint64(3600);
        QTest::newRow("6H") << "6H" << qint64(21600);
        QTest::newRow("24H") << "24H" << qint64(86400);
    }

    void queriesTheSelectedRange() {
        QFETCH(QString, label);
        QFETCH(qint64, seconds);
        _backend->on("GET", _metrics, StubReply::json(history(3, QDateTime::currentDateTime())));
        // The page takes its own reading of the clock somewhere between this one and `after`, so
        // the start of the window can be held between two bounds.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        auto* page = open();
        QTRY_COMPARE(requests(), 1);
        int expected = 1;
        // 1H is selected from the start, and clicking it would send nothing, so that row checks
        // the page's first request.
        if (label != "1H") {
            click(page, label);
            expected = 2;
            QTRY_COMPARE(requests(), 2);
        }
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QString from = _backend->requestsTo("GET", _metrics).last().queryValue("from");
        // The form is checked apart from the instant: UTC with exactly three decimals, the
        // canonical form the direct stamp parser takes too.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                     .match(from)
                     .hasMatch(),
                 qPrintable(from));
        const QDateTime start = QDateTime::fromString(from, Qt::ISODateWithMs);
        QVERIFY(start.isValid());
        // For 6H the start must lie 21,600 seconds before the request. The lower bound has one
        // millisecond of slack.
        QVERIFY2(start >= before.addSecs(-seconds).addMSecs(-1) && start <= after.addSecs(-seconds),
                 qPrintable(from));
        QCOMPARE(page->range(), seconds);
        // One range at a time: the chosen button is checked and the other two are not.
        for (const QString other : {"1H", "6H", "24H"}) {
            QCOMPARE(button(page, other)->isChecked(), other == label);
        }
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        QCOMPARE(requests(), expected);
    }

    void reselectingTheSelectedRangeSendsNothing() {
        _backend->on("GET", _metrics, StubReply::json(history(3, QDateTime::currentDateTime())));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        // Checked right after the click, without waiting: a new load for a selected range would
        // show the loading view here.
        click(page, "1H");
        QCOMPARE(shown(page), QStringLiteral("telemetryCharts"));
        click(page, "6H");
        click(page, "6H");
        // The refresh request is a marker: had the re-selections sent anything, it would not
        // be the third request.
        click(page, "刷新");
        // Three requests are the first load, the change to 6H and the refresh. The short wait
        // further down gives a stray fourth one time to arrive before the count is taken again.
        QTRY_COMPARE(requests(), 3);
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        letAnswersArrive(50);
        QCOMPARE(requests(), 3);
    }

    void silentReloadShowsNoSpinner() {
        ServerDetailPage::refreshIntervalMs = 150;
        _backend->on("GET", _metrics, StubReply::json(withCpu(10)));
        auto* page = open();
        QTRY_COMPARE(kpi(page, 0)->valueText(), QStringLiteral("10.0"));
        // The delay of 400 ms keeps the reload in flight long enough to look at the page
        // meanwhile.
        _backend->on("GET", _metrics, StubReply::json(withCpu(20)).after(400));
        const int before = requests();
        QTRY_VERIFY(requests() > before);
        // The quiet load is in flight: the charts stay, no spinner.
        QCOMPARE(shown(page), QStringLiteral("telemetryCharts"));
        // A reload by the timer is not reported as loading, unlike one asked for by the user.
        QVERIFY(!page->isLoading());
        QTRY_COMPARE(kpi(page, 0)->valueText(), QStringLiteral("20.0"));
        QCOMPARE(shown(page), QStringLiteral("telemetryCharts"));
    }

    void timerReloadsOnEveryTab() {
        ServerDetailPage::refreshIntervalMs = 120;
        _backend->on("GET", _metrics, StubReply::json(withCpu(10)));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        click(page, "防火墙");
        const int before = requests();
        // Two further requests, not one, show that the timer keeps going while another tab covers
        // the charts.
        QTRY_VERIFY(requests() >= before + 2);
        QVERIFY(page->tabPage() && page->tabPage()->isVisible());
    }

    void failureShowsErrorViewWithRetry_data() {
        QTest::addColumn<StubReply>("failure");
        // An unreachable server is set up through the address, as no scripted answer can stand for
        // it. An empty message means that the wording is left open and just has to be there.
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("message");
        QTest::newRow("backend message")
            << StubReply::json({{"message", "采集代理未响应"}}, 503) << false << "采集代理未响应";
        QTest::newRow("no message") << StubReply::text("", 502) << false << "请求失败 (HTTP 502)";
        // A successful status is not enough: a JSON object where a list is expected counts as a
        // failure.
        QTest::newRow("not a list") << StubReply::json({{"items", Json::array()}}) << false << "";
        QTest::newRow("no connection") << StubReply::empty() << true << "";
    }

    void failureShowsErrorViewWithRetry() {
        QFETCH(StubReply, failure);
        QFETCH(bool, unreachable);
        QFETCH(QString, message);
        if (unreachable) {
            // A port that was free a moment ago: nothing answers there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            ApiConfig::baseUrl =
                QStringLiteral("http://127.0.0.1:%1/api/v1").arg(probe.serverPort());
        }
        // The first request gets the failure and the next one the samples. The delay on the second
        // leaves time to see the loading view after the click on retry.
        _backend->onSequence("GET", _metrics, {failure, StubReply::json(withCpu(33)).after(200)});
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryErrorHost"));
        auto* error = page->findChild<KitError*>(QStringLiteral("telemetryError"));
        QVERIFY(error && error->isVisible());
        QVERIFY(!error->message().isEmpty());
        QCOMPARE(error->message(), *page->error());
        if (!message.isEmpty()) QCOMPARE(error->message(), message);
        QCOMPARE(error->retryButton()->text(), QStringLiteral("重试"));

        if (unreachable) {
            ApiConfig::baseUrl = _backend->baseUrl();
            _backend->on("GET", _metrics, StubReply::json(withCpu(33)).after(200));
        }
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        // Retry shows the loading view at once, before its answer is in, which sets it apart from
        // a quiet reload.
        QCOMPARE(shown(page), QStringLiteral("telemetryLoading"));
        QCOMPARE(page->findChild<KitLoading*>(QStringLiteral("telemetryLoading"))->message(),
                 QStringLiteral("读取遥测数据…"));
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        QCOMPARE(kpi(page, 0)->valueText(), QStringLiteral("33.0"));
        // A success must also clear the stored error, not just switch the view.
        QVERIFY(!page->error());
    }

    void failedSilentReloadHidesChartsUntilTheNextSuccess() {
        ServerDetailPage::refreshIntervalMs = 150;
        // The backend changes its answer only when the test says so, so a busy machine sees
        // every state however slowly it runs.
        _backend->on("GET", _metrics, StubReply::json(withCpu(10, 4)));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        _backend->on("GET", _metrics, StubReply::json({{"message", "超时"}}, 504));
        // A quiet reload that fails does replace the charts with the error, even though the old
        // samples are still held.
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryErrorHost"));
        QCOMPARE(page->findChild<KitError*>(QStringLiteral("telemetryError"))->message(),
                 QStringLiteral("超时"));
        QCOMPARE(page->points().size(), 4);  // kept, not shown
        _backend->on("GET", _metrics, StubReply::json(withCpu(20, 4)));
        // No click is needed: the timer runs on through the error, and its next good answer brings
        // the charts back.
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        QCOMPARE(kpi(page, 0)->valueText(), QStringLiteral("20.0"));
    }

    void emptyReplyShowsNoData() {
        _backend->on("GET", _metrics, StubReply::json(Json::array()));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryEmpty"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("telemetryEmpty"))->text(),
                 QStringLiteral("暂无监控数据"));
        // An empty list is an answer and not an error; the tile exists but is hidden, so it does
        // not show figures made up from nothing.
        QVERIFY(!kpi(page, 0)->isVisible());
    }

    void oneSampleShowsFiguresAndTooLittleData() {
        _backend->on("GET", _metrics, StubReply::json(history(1, QDateTime::currentDateTime())));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        QVERIFY(kpi(page, 0)->isVisible());
        // The first four series have one spot here, and the net series has none since it needs a
        // pair. All five cards therefore lack a span and show the note.
        for (const char* name :
             {"chart-cpu", "chart-mem", "chart-disk", "chart-load", "chart-net"}) {
            ChartCard* card = chart(page, name);
            QVERIFY(!card->showsChart());
            bool found = false;
            for (QLabel* l : card->findChildren<QLabel*>())
                found |= l->isVisible() && l->text() == QStringLiteral("数据不足");
            QVERIFY2(found, name);
        }
    }

    void keyFiguresOfTheNewestSample_data() {
        QTest::addColumn<Json>("newest");
        QTest::addColumn<QStringList>("values");  // CPU, memory, disk
        // The ring holds the percentage as a fraction from 0 to 1, so 42.46 fills 0.4246 while the
        // text is rounded to 42.5.
        QTest::addColumn<QList<qreal>>("rings");
        const QDateTime now = QDateTime::currentDateTime();
        QTest::newRow("all there")
            << sample(now, {{"cpuPercent", 42.46},
                            {"memUsed", 4e9},
                            {"memTotal", 8e9},
                            {"diskUsed", 30},
                            {"diskTotal", 120}})
            << QStringList{"42.5", "50.0", "25.0"} << QList<qreal>{0.4246, 0.5, 0.25};
        // Absent readings and a total of 0 read as 0.0, so the tile has a figure even where no
        // share can be computed.
        QTest::newRow("no cpu, no memory total, disk total 0")
            << sample(now, {{"memUsed", 4e9}, {"diskUsed", 30}, {"diskTotal", 0}})
            << QStringList{"0.0", "0.0", "0.0"} << QList<qreal>{0, 0, 0};
        QTest::newRow("memory total without used counts used as 0")
            << sample(now, {{"memTotal", 8e9}, {"diskTotal", 100}})
            << QStringList{"0.0", "0.0", "0.0"} << QList<qreal>{0, 0, 0};
        // 300 of 200 is written as 150.0, but the ring stops at 1, as it cannot be more than full.
        QTest::newRow("above 100 written as it is, ring full")
            << sample(now, {{"cpuPercent", 150}, {"diskUsed", 300}, {"diskTotal", 200}})
            << QStringList{"150.0", "0.0", "150.0"} << QList<qreal>{1, 0, 1};
    }

    void keyFiguresOfTheNewestSample() {
        QFETCH(Json, newest);
        QFETCH(QStringList, values);
        QFETCH(QList<qreal>, rings);
        // Newest first, as the backend sends them; the older one would read otherwise.
        Json reply = Json::array(
            {newest, sample(QDateTime::currentDateTime().addSecs(-10), {{"cpuPercent", 99},
                                                                        {"memUsed", 1},
                                                                        {"memTotal", 1},
                                                                        {"diskUsed", 1},
                                                                        {"diskTotal", 1}})});
        // The second sample would read 99 % CPU and 100 % for the rest, so a page taking its
        // figures from the wrong end of the list fails in each row.
        _backend->on("GET", _metrics, StubReply::json(reply));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        const QStringList labels{"CPU 负载", "内存占用", "磁盘占用"};
        for (int i = 0; i < 3; ++i) {
            ServerKpiTile* tile = kpi(page, i);
            QCOMPARE(tile->label(), labels[i]);
            QCOMPARE(tile->valueText(), values[i]);
            QCOMPARE(tile->unitText(), QStringLiteral("%"));
            QVERIFY(std::abs(tile->fraction() - rings[i]) < 1e-9);
            // A screen reader gets label, figure and unit as one phrase, for instance "CPU 负载 42.5
            // %".
            QCOMPARE(tile->accessibleName(), labels[i] + " " + values[i] + " %");
        }
    }

    void chartsDrawTheSeriesWithTooltips() {
        const QDateTime newest = QDateTime::currentDateTime();
        Json reply = history(30, newest, 60);
        // Index 0 is the newest sample in the answer; the page turns the list round, so the same
        // value is expected at the end of the chart's spots.
        reply[0]["cpuPercent"] = 42.46;  // the newest
        reply[0]["load1"] = 0.5;
        _backend->on("GET", _metrics, StubReply::json(reply));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));

        ChartCard* cpu = chart(page, "chart-cpu");
        QCOMPARE(cpu->title(), QStringLiteral("CPU 使用率"));
        QCOMPARE(cpu->unit(), QStringLiteral("%"));
        QCOMPARE(cpu->color(), AppTheme::teal());
        QVERIFY(cpu->showsChart());
        QCOMPARE(cpu->spots(), telemetry::cpuSpots(page->points()));
        QCOMPARE(cpu->spots().size(), 30);
        QCOMPARE(cpu->spots().last().y(), 42.46);  // oldest first: the newest comes last
        QCOMPARE(cpu->axisTop(), telemetry::maxY(cpu->spots()));
        QCOMPARE(cpu->axisFirstX(), cpu->spots().first().x());
        QCOMPARE(cpu->axisLastX(), cpu->spots().last().x());
        // 30 samples make 29 neighbouring pairs, and the net series has one spot for each pair.
        QCOMPARE(chart(page, "chart-net")->spots().size(), 29);
        QCOMPARE(chart(page, "chart-mem")->unit(), QStringLiteral("GB"));

        // Moves the mouse onto a spot by mapping its value to chart, scene and viewport
        // coordinates. The plot must have been laid out first, or the mapping would give a
        // meaningless point.
        const auto hover = [](ChartCard* card, qsizetype index) {
            QChartView* view = card->chartView();
            QChart* c = view->chart();
            QTRY_VERIFY(c->plotArea().width() > 50);
            const QPointF at = c->mapToPosition(card->spots()[index], c->series().last());
            QTest::mouseMove(view->viewport(), view->mapFromScene(c->mapToScene(at)));
        };
        hover(cpu, cpu->spots().size() - 1);
        // The tooltip rounds to one decimal, 42.46 to 42.5, and adds the card's unit.
        QTRY_COMPARE(cpu->tooltipText(), QStringLiteral("42.5 %"));
        ChartCard* load = chart(page, "chart-load");
        hover(load, load->spots().size() - 1);
        QTRY_COMPARE(load->tooltipText(), QStringLiteral("0.5 load"));
    }

    // The area under the line is painted from a picture of the plot: it must follow a new
    // answer (a stale picture would still fill where the old line ran) and stay under the line.
    void areaFollowsTheLine() {
        // Reads the green channel of one pixel, at the x of the given spot and at a share of the
        // plot's height from the top. The area's teal tint raises it over the background, so two
        // heights can be compared.
        const auto green = [](ChartCard* card, qsizetype index, qreal fromTop) {
            QChartView* view = card->chartView();
            QChart* c = view->chart();
            const QRectF plot = c->plotArea();
            const QPointF spot = c->mapToPosition(card->spots()[index], c->series().last());
            const QPointF at(spot.x(), plot.top() + fromTop * plot.height());
            const QImage image = view->grab().toImage();
            return qGreen(image.pixel(view->mapFromScene(c->mapToScene(at))));
        };
        Json high = history(30, QDateTime::currentDateTime(), 60);
        for (Json& sample : high) sample["cpuPercent"] = 100;
        _backend->on("GET", _metrics, StubReply::json(high));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        ChartCard* cpu = chart(page, "chart-cpu");
        QTRY_VERIFY(cpu->chartView()->chart()->plotArea().width() > 50);
        // The line runs at 100 of 115: 30 % down the plot is under it, 5 % above it.
        QTRY_VERIFY(green(cpu, 5, 0.3) > green(cpu, 5, 0.05) + 20);

        Json low = history(30, QDateTime::currentDateTime(), 60);
        // The answer is newest first, so the first 15 entries become spots 15 to 29. Spots 0 to 14
        // get the value 10: spot 5 is in the low half and spot 25 in the high one.
        for (size_t i = 0; i < low.size(); ++i) low[i]["cpuPercent"] = i < 15 ? 100 : 10;
        _backend->on("GET", _metrics, StubReply::json(low));
        click(page, "刷新");
        // The oldest spot changes from 100 to 10 when the new answer is in, so the pixels are not
        // read too early.
        QTRY_COMPARE(cpu->spots().first().y(), 10.0);
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        // The older half now runs at 10 of 115: 30 % down is above the line, unfilled there.
        QTRY_VERIFY(std::abs(green(cpu, 5, 0.3) - green(cpu, 5, 0.05)) <= 3);
        QVERIFY(green(cpu, 25, 0.3) > green(cpu, 25, 0.05) + 20);
    }

    void tabPageSurvivesReloadsAndIsFreshOnRevisit() {
        _backend->on("GET", _metrics, StubReply::json(history(5, QDateTime::currentDateTime())));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
        const QStringList tabs{"遥测图表", "文件",      "进程与容器", "防火墙",
                               "系统服务", "AI 运维台", "面板集成"};
        for (const QString& t : tabs) QVERIFY2(button(page, t), qPrintable(t));

        click(page, "文件");
        // A QPointer turns null when its widget is deleted, so it shows both that the tab's page
        // outlives reloads and that leaving the tab destroys it.
        QPointer<QWidget> files = page->tabPage();
        QVERIFY(files && files->isVisible());
        QCOMPARE(files->accessibleName(), QStringLiteral("文件"));
        QVERIFY(button(page, "文件")->isChecked());
        QVERIFY(!button(page, "遥测图表")->isChecked());
        QCOMPARE(requests(), 1);  // a tab loads nothing of this page

        click(page, "刷新");
        click(page, "24H");
        // The first load, the refresh and the new range. The count of 1 checked above shows that
        // opening the tab sent none.
        QTRY_COMPARE(requests(), 3);
        QTRY_VERIFY(!page->isLoading());
        // The same object, not an equal one: a rebuilt page would lose what the user had done in
        // it.
        QCOMPARE(page->tabPage(), files.data());
        QVERIFY(files->isVisible());

        click(page, "防火墙");
        // Awaited, because the old page may be deleted only once the event loop runs again.
        QTRY_VERIFY(files.isNull());
        QCOMPARE(page->tabPage()->accessibleName(), QStringLiteral("防火墙"));
        click(page, "文件");
        QVERIFY(page->tabPage() && page->tabPage()->accessibleName() == QStringLiteral("文件"));

        click(page, "遥测图表");
        // The telemetry tab has no page of its own here; the charts come back from under the tab
        // that covered them.
        QVERIFY(!page->tabPage());
        QCOMPARE(shown(page), QStringLiteral("telemetryCharts"));
    }

    // Every visit of the page gives back its charts: none is left alive once it has closed.
    void closedPagesLeaveNoChartBehind() {
        _backend->on("GET", _metrics, StubReply::json(history(5, QDateTime::currentDateTime())));
        const LiveObjects live;
        for (int visit = 0; visit < 3; ++visit) {
            QPointer<ServerDetailPage> page = open();
            QTRY_COMPARE(shown(page), QStringLiteral("telemetryCharts"));
            // Shows that the counter does see live charts, without which the count of 0 below
            // would prove nothing.
            QVERIFY(live.count("QChart") > 0);
            QVERIFY(_window->stack()->pop());
            // Ends the closing animation at once, as the page may be kept alive while it runs.
            _window->stack()->finishTransition();
            QTRY_VERIFY(page.isNull());
            QCOMPARE(live.count("QChart"), 0);
        }
    }

    void shellAIButtonPushesItsPage() {
        _backend->on("GET", _metrics, StubReply::json(history(3, QDateTime::currentDateTime())));
        auto* page = open();
        click(page, "Shell AI 助手");
        // The page from init, the detail page and the shell page.
        QCOMPARE(_window->stack()->depth(), 3);
        QWidget* shell = _window->stack()->current();
        QCOMPARE(shell->accessibleName(), QStringLiteral("Shell AI 助手"));
        _window->stack()->finishTransition();
        QTest::mouseClick(shell->findChild<QAbstractButton*>(QStringLiteral("shellAIBack")),
                          Qt::LeftButton);
        // Going back must return to the very page that was left, not to a new one.
        QCOMPARE(_window->stack()->current(), page);
        click(page, "返回");
        QCOMPARE(_window->stack()->current()->objectName(), QStringLiteral("below"));
    }

    void closingDuringASlowAnswerLeavesNothing_data() {
        QTest::addColumn<bool>("wholeWindow");
        QTest::newRow("back button") << false;
        QTest::newRow("window closed") << true;
    }

    void closingDuringASlowAnswerLeavesNothing() {
        QFETCH(bool, wholeWindow);
        // The timer fires every 100 ms and an answer takes 250 ms, so a request is in flight and
        // the timer is running when the page closes.
        ServerDetailPage::refreshIntervalMs = 100;
        _backend->on("GET", _metrics,
                     StubReply::json(history(50, QDateTime::currentDateTime())).after(250));
        QPointer<ServerDetailPage> page = open();
        QTRY_VERIFY(requests() >= 1);
        if (wholeWindow) {
            _window.reset();
            // Destroying the window deletes its pages right away, so this is checked without
            // waiting; after the back button the page goes later, and the check waits for it.
            QVERIFY(page.isNull());
        } else {
            click(page, "返回");
            _window->stack()->finishTransition();
            QTRY_VERIFY(page.isNull());
            QCOMPARE(_window->stack()->current()->objectName(), QStringLiteral("below"));
        }
        // A slow machine may see a reload or two before the page has gone (the last one's
        // bytes may still be on their way to the stand-in); none may follow.
        letAnswersArrive(50);
        const int asked = requests();
        // Five refresh intervals, and twice the delay of an answer: a timer or a load that
        // outlived the page would show in the count.
        letAnswersArrive(500);
        // The answer came to nobody, and the timer went with the page.
        QCOMPARE(requests(), asked);
    }

    void supersededLoadsAreDropped_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("range changed while loading") << "range";
        QTest::newRow("older answer after a newer one") << "order";
        QTest::newRow("slow newer load does not hold back an older answer") << "starve";
    }

    // Two rules are checked: an answer for a range no longer selected is dropped, and so is one
    // older than the answer already shown. An older answer that comes while a newer one is still
    // awaited is shown.
    void supersededLoadsAreDropped() {
        QFETCH(QString, scenario);
        // Every answer waits until the test releases it, oldest first.
        if (scenario == "range") {
            // The window start tells the range. The hour's answer comes first, but only after
            // six hours were selected; the six hours' answer comes later.
            _backend->onHandler("GET", _metrics, [](const StubRequest& r) {
                const QDateTime from =
                    QDateTime::fromString(r.queryValue("from"), Qt::ISODateWithMs);
                const qint64 span = from.secsTo(QDateTime::currentDateTimeUtc());
                // For 1H the window spans about 3600 seconds, under the limit of 7200, and is
                // answered with 11; for 6H it spans 21,600 and is answered with 66.
                return StubReply::json(withCpu(span < 2 * 3600 ? 11 : 66)).heldBack();
            });
            auto* page = open();
            QTRY_COMPARE(requests(), 1);
            click(page, "6H");
            QTRY_COMPARE(requests(), 2);
            // Releases just the oldest held answer, the one for the range that was left.
            _backend->releaseHeld(1);
            letAnswersArrive(100);
            // The dropped answer must not end the loading state either, as the load for six hours
            // is still on its way.
            QCOMPARE(shown(page), QStringLiteral("telemetryLoading"));
            QVERIFY(page->points().isEmpty());
            _backend->releaseHeld();
            QTRY_COMPARE(kpi(page, 0)->valueText(), QStringLiteral("66.0"));
            QCOMPARE(page->range(), qint64(21600));
            QCOMPARE(shown(page), QStringLiteral("telemetryCharts"));
        } else if (scenario == "order") {
            StubReply older = StubReply::json(withCpu(11));
            // The first request is held and the second answered at once, so the answers arrive in
            // the reverse order of the requests.
            _backend->onSequence("GET", _metrics, {older.heldBack(), StubReply::json(withCpu(22))});
            auto* page = open();
            QTRY_COMPARE(requests(), 1);
            click(page, "刷新");
            QTRY_COMPARE(kpi(page, 0)->valueText(), QStringLiteral("22.0"));
            _backend->releaseHeld();
            letAnswersArrive(100);
            // 22 stays: the late answer belongs to the earlier request and must not overwrite the
            // newer figures.
            QCOMPARE(kpi(page, 0)->valueText(), QStringLiteral("22.0"));
        } else {
            StubReply older = StubReply::json(withCpu(11));
            StubReply newer = StubReply::json(withCpu(22));
            _backend->onSequence("GET", _metrics, {older.heldBack(), newer.heldBack()});
            auto* page = open();
            QTRY_COMPARE(requests(), 1);
            click(page, "刷新");
            QTRY_COMPARE(requests(), 2);
            _backend->releaseHeld(1);
            // With a slow backend and a short refresh interval, waiting for the newest answer each
            // time could leave the page without figures for good; so 11 is shown until 22 arrives.
            QTRY_COMPARE(kpi(page, 0)->valueText(), QStringLiteral("11.0"));
            _backend->releaseHeld();
            QTRY_COMPARE_WITH_TIMEOUT(kpi(page, 0)->valueText(), QStringLiteral("22.0"), 5000);
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    {
        // Each class runs in a block of its own, so the first is gone before the second starts,
        // and both share the one QApplication.
        TestTelemetrySeries series;
        failures += QTest::qExec(&series, argc, argv);
    }
    {
        TestServerDetailPage page;
        failures += QTest::qExec(&page, argc, argv);
    }
    // The sum of failed tests is the exit code, so 0 means that both classes passed.
    return failures;
}

#include "test_server_detail.moc"
