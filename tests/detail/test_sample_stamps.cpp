// The sample stamps of a metrics answer: the canonical UTC form is read straight into an
// instant, every other form by the general reader, and both give the instant the general
// reader gives. Run in a zone with daylight saving, so local times around a change count.
#include <QtTest>
#include <limits>

#include "models/json_readers.h"
#include "models/utc_stamp.h"
#include "models/workspace_records.h"

namespace {

// Checks that four ways of reading a sample's time agree: the direct UTC parser, the general field
// reader, the reader that joins them, and a whole metric point. Each row gives a JSON value,
// whether the direct parser should accept it, and the expected instant. Since an unreadable value
// reads as the current moment, such rows carry this marker and are checked against clock readings
// taken before and after. The rows without a zone give the expected instants only when the process
// runs in Berlin time.
constexpr qint64 kNow = std::numeric_limits<qint64>::min();

}  // namespace

class TestSampleStamps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fall into three groups: forms the direct parser takes, valid forms it leaves to the
    // general reader, and values neither can read. A form that moves between the first two changes
    // its `direct` flag but must keep its instant.
    void sameInstantAsTheGeneralReader_data() {
        QTest::addColumn<QByteArray>("value");  // the JSON value of "time"
        QTest::addColumn<bool>("direct");       // read without the general reader
        // The marker for an unreadable value is kNow, because small negative numbers are real
        // instants here: one second before the epoch is -1000.
        QTest::addColumn<qint64>("ms");  // the instant; -1: unreadable, the moment of reading

        QTest::newRow("Z, milliseconds")
            << QByteArray(R"("2024-05-01T12:00:00.250Z")") << true << qint64(1714564800250);
        QTest::newRow("Z, whole seconds")
            << QByteArray(R"("2024-05-01T12:00:00Z")") << true << qint64(1714564800000);
        QTest::newRow("Z, one fraction digit")
            << QByteArray(R"("2024-05-01T12:00:00.5Z")") << true << qint64(1714564800500);
        // The fraction is cut, not rounded: .123999 gives 123 ms, where rounding would give 124.
        QTest::newRow("Z, microseconds cut to ms")
            << QByteArray(R"("2024-05-01T12:00:00.123999Z")") << true << qint64(1714564800123);
        // An instant of 0 is a proper result, so success has to be told from the optional, not
        // from the number.
        QTest::newRow("epoch") << QByteArray(R"("1970-01-01T00:00:00.000Z")") << true << qint64(0);
        QTest::newRow("before the epoch")
            << QByteArray(R"("1969-12-31T23:59:59.000Z")") << true << qint64(-1000);
        QTest::newRow("leap day") << QByteArray(R"("2024-02-29T23:59:59.999Z")") << true
                                  << qint64(1709251199999);
        // Half an hour after the change at 01:00 UTC; local clocks read 03:30. An instant taken
        // through local time could slip by an hour here.
        QTest::newRow("Berlin springs forward")
            << QByteArray(R"("2024-03-31T01:30:00Z")") << true << qint64(1711848600000);
        // 02:30 local time, which occurs twice that night; this is the first pass, still on summer
        // time.
        QTest::newRow("Berlin falls back")
            << QByteArray(R"("2024-10-27T00:30:00Z")") << true << qint64(1729989000000);
        QTest::newRow("year 1") << QByteArray(R"("0001-01-01T00:00:00Z")") << true
                                << qint64(-62135596800000);
        QTest::newRow("year 9999")
            << QByteArray(R"("9999-12-31T23:59:59Z")") << true << qint64(253402300799000);

        // 20:00 at +08:00 is 12:00 UTC. Offsets are left to the general reader, even +00:00, which
        // names the same instant as Z.
        QTest::newRow("offset east")
            << QByteArray(R"("2024-05-01T20:00:00+08:00")") << false << qint64(1714564800000);
        QTest::newRow("offset west, no colon")
            << QByteArray(R"("2024-05-01T07:00:00-0500")") << false << qint64(1714564800000);
        QTest::newRow("offset +00:00")
            << QByteArray(R"("2024-05-01T12:00:00.250+00:00")") << false << qint64(1714564800250);
        QTest::newRow("lower-case z and t")
            << QByteArray(R"("2024-05-01t12:00:00z")") << false << qint64(1714564800000);
        QTest::newRow("blank for T")
            << QByteArray(R"("2024-05-01 12:00:00Z")") << false << qint64(1714564800000);
        QTest::newRow("comma fraction")
            << QByteArray(R"("2024-05-01T12:00:00,250Z")") << false << qint64(1714564800250);
        QTest::newRow("no seconds")
            << QByteArray(R"("2024-05-01T12:00Z")") << false << qint64(1714564800000);
        QTest::newRow("hour only")
            << QByteArray(R"("2024-05-01T12Z")") << false << qint64(1714564800000);
        QTest::newRow("blanks around")
            << QByteArray(R"("  2024-05-01T12:00:00Z ")") << false << qint64(1714564800000);
        QTest::newRow("basic date form")
            << QByteArray(R"("20240501T12:00:00Z")") << false << qint64(1714564800000);
        // Local forms: the instant depends on the zone (here Berlin), as before.
        QTest::newRow("no zone is local")
            << QByteArray(R"("2024-05-01T14:00:00")") << false << qint64(1714564800000);
        // Midnight in Berlin on 1 May is 22:00 UTC on 30 April, 14 hours before the noon used in
        // the other rows.
        QTest::newRow("date only is local midnight")
            << QByteArray(R"("2024-05-01")") << false << qint64(1714514400000);

        // Impossible dates have to be refused, not rolled over into March, so the direct parser
        // must check the length of each month.
        QTest::newRow("30 February") << QByteArray(R"("2024-02-30T00:00:00Z")") << false << kNow;
        QTest::newRow("29 February, no leap year")
            << QByteArray(R"("2023-02-29T00:00:00Z")") << false << kNow;
        QTest::newRow("month 13") << QByteArray(R"("2024-13-01T00:00:00Z")") << false << kNow;
        QTest::newRow("year 0") << QByteArray(R"("0000-01-01T00:00:00Z")") << false << kNow;
        QTest::newRow("hour 24") << QByteArray(R"("2024-05-01T24:00:00Z")") << false << kNow;
        QTest::newRow("leap second") << QByteArray(R"("2016-12-31T23:59:60Z")") << false << kNow;
        QTest::newRow("dot without digits")
            << QByteArray(R"("2024-05-01T12:00:00.Z")") << false << kNow;
        QTest::newRow("letters in the fraction")
            << QByteArray(R"("2024-05-01T12:00:00.2a5Z")") << false << kNow;
        QTest::newRow("signed digits") << QByteArray(R"("2024-+5-01T12:00:00Z")") << false << kNow;
        QTest::newRow("trailing text") << QByteArray(R"("2024-05-01T12:00:00Zx")") << false << kNow;
        QTest::newRow("empty") << QByteArray(R"("")") << false << kNow;
        QTest::newRow("words") << QByteArray(R"("yesterday")") << false << kNow;
        // Values that are not strings never reach the direct parser, so `direct` is false for them
        // without its being asked.
        QTest::newRow("a number") << QByteArray("1714564800000") << false << kNow;
        QTest::newRow("null") << QByteArray("null") << false << kNow;
    }

    void sameInstantAsTheGeneralReader() {
        QFETCH(QByteArray, value);
        QFETCH(bool, direct);
        QFETCH(qint64, ms);
        // The value is pasted in as raw JSON text, quotes included, so it passes through the real
        // parser and may be a number or null as well.
        const Json o = parseJson(QByteArray(R"({"time":)") + value + "}");
        const Json& v = o["time"];
        const std::optional<qint64> fast =
            v.is_string() ? parseUtcStampMs(v.get_ref<const std::string&>()) : std::nullopt;
        QCOMPARE(fast.has_value(), direct);

        // The clock is read on both sides of the three readings, since a fallback to the current
        // moment has no fixed value to compare with.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime general = field::time(o, {"time"});
        const QDateTime read = readStampTime(o, "time");
        const QDateTime sample = MetricPoint::fromJson(o).time;
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(read.isValid() && sample.isValid());
        if (ms == kNow) {
            // The three fallbacks may differ by a few milliseconds, so each is held to the bracket
            // and not to the others.
            for (const QDateTime& t : {general, read, sample}) QVERIFY(before <= t && t <= after);
            return;
        }
        QCOMPARE(general.toMSecsSinceEpoch(), ms);
        QCOMPARE(read.toMSecsSinceEpoch(), ms);
        QCOMPARE(sample.toMSecsSinceEpoch(), ms);
        QVERIFY(read == general);
        // Shown as local time, the direct reading reads exactly like the general one.
        QCOMPARE(read.toLocalTime().toString(Qt::ISODateWithMs),
                 general.toLocalTime().toString(Qt::ISODateWithMs));
        // A directly read stamp stays in UTC and is not converted to local time; the general
        // reader's time spec is left open.
        if (direct) QCOMPARE(read.timeSpec(), Qt::UTC);
    }
};

QTEST_MAIN(TestSampleStamps)
#include "test_sample_stamps.moc"
