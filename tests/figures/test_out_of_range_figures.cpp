// Figures out of any range (1e308, its negative, 300 digits) as the screens show them: as a
// missing figure or clamped, never overflowed into "-9223372036854775808%" or hundreds of digits.
// The dev build's UBSan also fails these when a double is converted to an integer out of range.
#include <QApplication>
#include <QTest>
#include <limits>

#include "models/figures.h"
#include "models/json_readers.h"
#include "models/workspace_records.h"
#include "pages/alerts/alerts_page.h"
#include "pages/server/panels/panel_overview_dialog.h"
#include "pages/server/server_detail_page.h"
#include "pages/wall/wall_card.h"
#include "widgets/chart_helpers.h"

namespace {

// Feeds extreme and ordinary numbers to the functions that turn figures into screen text, and
// compares the result with a fixed string. The small helpers build the input and, where a figure
// also drives a bar or ring, join both results with "|" so that one row checks the two together.
// All the converting happens while shownFigures_data builds its table; shownFigures merely
// compares. Rows in the normal range stand beside the extreme ones, so a guard that rejects too
// much is noticed as well.
const double kHuge = 1e308;
// 300 nines are about 1e300, still below the largest double of about 1.8e308, so the value stays
// finite. It goes through the JSON parser to cover a number that arrives as plain digits.
const double kHugeDigits = parseJson(QByteArray(300, '9')).get<double>();

// Used and total are passed twice, filling two pairs of the record with the same numbers. The
// value after netIn is left missing, and the traffic row expects it to be shown as "↑ 0 B".
MetricPoint sample(std::optional<double> cpu, std::optional<double> used,
                   std::optional<double> total, std::optional<double> netIn,
                   std::optional<double> load) {
    return MetricPoint(QDateTime::currentDateTime(), cpu, used, total, used, total, netIn,
                       std::nullopt, load);
}

// Sets the value on a real tile and reads back both its text and the filled part of its ring, e.g.
// 55.55 gives "55.5|0.5555".
QString kpiText(double value) {
    ServerKpiTile tile(KitIcon::None, QStringLiteral("CPU"), Qt::red);
    tile.setValue(value, QStringLiteral("%"));
    return tile.valueText() + u'|' + QString::number(tile.fraction());
}

}  // namespace

class TestOutOfRangeFigures : public QObject {
    Q_OBJECT

private slots:
    void shownFigures_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");

        // Row 0 of the meter rows is the CPU. A missing percent is written as "none", which keeps
        // it apart from a true 0.
        const auto cpuRow = [](double cpu) {
            const WallMeterRow row = wallMeterRows(sample(cpu, 1, 2, 0, 1)).at(0);
            return row.valueText + u'|' + (row.percent ? QString::number(*row.percent) : "none");
        };
        QTest::newRow("wall CPU 1e308") << cpuRow(kHuge) << "—|none";
        QTest::newRow("wall CPU -1e308") << cpuRow(-kHuge) << "—|none";
        QTest::newRow("wall CPU 300 digits") << cpuRow(kHugeDigits) << "—|none";
        // The text is rounded to a whole number, but the percent behind the bar keeps its
        // fraction.
        QTest::newRow("wall CPU in range") << cpuRow(42.5) << "43%|42.5";

        const auto memRow = [](double used, double total) {
            const WallMeterRow row = wallMeterRows(sample(1, used, total, 0, 1)).at(1);
            return row.valueText + u'|' + (row.percent ? QString::number(*row.percent) : "none");
        };
        // Sizes are clamped and not dropped. Units go up in steps of 1024, so 8192 PB is 2^13 *
        // 2^50 = 2^63 bytes, the limit of a signed 64-bit integer; the bar stops at 100.
        QTest::newRow("wall memory 1e308 of 1") << memRow(kHuge, 1) << "8192 PB / 1 B|100";
        // The percent uses the total as given and not the clamped one: 1 / 1e308 * 100 = 1e-306.
        QTest::newRow("wall memory 1 of 1e308") << memRow(1, kHuge) << "1 B / 8192 PB|1e-306";
        QTest::newRow("wall memory negative") << memRow(-kHuge, 1024) << "0 B / 1.00 KB|0";

        const auto load = [](double l) { return wallLoadText(sample(1, 1, 2, 0, l)); };
        QTest::newRow("wall load 1e308") << load(kHuge) << "负载 —";
        QTest::newRow("wall load -1e308") << load(-kHuge) << "负载 —";
        // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13, and it must go
        // up.
        QTest::newRow("wall load in range") << load(0.125) << "负载 0.13";
        QTest::newRow("wall traffic 1e308")
            << wallTrafficText(sample(1, 1, 2, kHuge, 1)) << "↓ 8192 PB  ↑ 0 B";

        QTest::newRow("alert threshold 1e308") << AlertsPage::thresholdText(kHuge) << "—";
        QTest::newRow("alert threshold -1e308") << AlertsPage::thresholdText(-kHuge) << "—";
        QTest::newRow("alert threshold whole") << AlertsPage::thresholdText(80) << "80";
        // A whole threshold has no decimals, while others get one: 80.25 is again an exact tie and
        // becomes 80.3.
        QTest::newRow("alert threshold real") << AlertsPage::thresholdText(80.25) << "80.3";

        QTest::newRow("panel CPU 1e308") << panelCpuText(kHuge) << "—";
        QTest::newRow("panel CPU 300 digits") << panelCpuText(kHugeDigits) << "—";
        QTest::newRow("panel CPU in range") << panelCpuText(12.34) << "12.3%";

        // The key figure shows a missing value as 0.0 and an empty ring.
        QTest::newRow("detail KPI 1e308") << kpiText(kHuge) << "0.0|0";
        QTest::newRow("detail KPI -1e308") << kpiText(-kHuge) << "0.0|0";
        // The nearest double to 55.55 lies slightly below it, so one decimal gives 55.5 and not
        // 55.6.
        QTest::newRow("detail KPI in range") << kpiText(55.55) << "55.5|0.5555";

        // An axis label is neither dropped nor clamped: it switches to exponent form, which keeps
        // it short.
        QTest::newRow("chart axis 1e308") << chartValueLabel(kHuge) << "1e+308";
        QTest::newRow("chart axis -1e308") << chartValueLabel(-kHuge) << "-1e+308";
        QTest::newRow("chart axis in range") << chartValueLabel(115) << "115";
    }

    void shownFigures() {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

QTEST_MAIN(TestOutOfRangeFigures)
#include "test_out_of_range_figures.moc"
