/*
 * Checks the functions that turn backend JSON into model values, texts, time stamps and figures.
 * Most checks are tables: a method ending in _data() lists rows, and Qt Test runs the method of
 * the same name once per row, which fetches the columns and compares. Small helpers reduce results
 * to text, so that a value, a missing value and a DecodeError can share one column. Local times
 * are expected in UTC+8, which initTestCase() sets before any table runs. The last table covers
 * the nesting limit that parseJson() puts on input.
 */
#include "models/json_readers.h"

#include "models/figures.h"

#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

// Lets a Json value be a table column, since Qt Test stores columns as QVariant.
Q_DECLARE_METATYPE(Json)

namespace {

// Uses the library's own parser and not parseJson(), so the tables do not depend on the nesting
// check. A malformed literal throws.
Json j(const char* text) {
    return Json::parse(text);
}

// Stands for an empty optional in the expected columns. A row must therefore not expect the real
// text "none", because the two could not be told apart.
const QString kNone = QStringLiteral("none");

QString shown(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : kNone;
}
// Seventeen significant digits identify a double uniquely. The price is that -7.99 appears as
// -7.9900000000000002 in the tables.
QString shown(const std::optional<double>& v) {
    return v ? QString::number(*v, 'g', 17) : kNone;
}
QString shown(const std::optional<QString>& v) {
    return v ? *v : kNone;
}
QString shown(const std::optional<bool>& v) {
    return v ? QString::fromLatin1(*v ? "true" : "false") : kNone;
}

// What a call gives, or "throws" with a DecodeError: the strict tables compare one column.
template <class F>
QString outcome(F&& f) {
    // Only a DecodeError turns into "throws". An exception of another type passes through and
    // fails the test, so a reader that throws the wrong type is noticed.
    try {
        return f();
    } catch (const DecodeError&) {
        return QStringLiteral("throws");
    }
}

// Compact text in which the keys keep their order, so comparing two dumps also compares the order.
QString dumped(const Json& v) {
    return QString::fromUtf8(dumpJson(v));
}

// Converts to UTC before printing, so the expected instant does not depend on how the result is
// represented. Local 12:00 shows as 04:00:00.000Z.
QString utcText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Smallest useful record, with one lenient field. An empty object still yields "未命名", so the
// joined names show how many records were read and where the empty ones stood.
struct Named {
    QString name;
    static Named fromJson(const Json& o) {
        return {field::text(o, {"name"}, QStringLiteral("未命名"))};
    }
};

// A record whose one strict field fails; a list that holds it must fail as a whole.
struct WithHost {
    // The value read is thrown away. Only the DecodeError matters, which a present "hostInfo" that
    // is not an object raises.
    static WithHost fromJson(const Json& o) {
        field::optObject(o, {"hostInfo"});
        return {};
    }
};

// Joins the names with "|", so that number and order of the records show in one text.
template <class T>
QString names(const QList<T>& list) {
    QStringList out;
    for (const T& r : list) out << r.name;
    return out.join(QLatin1Char('|'));
}

}  // namespace

// Qt Test runs initTestCase() first and then the slots in the order of declaration. A slot ending
// in _data is not a test of its own, but must match the name of its test exactly, or that test
// runs without rows.
class TestJsonReaders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void asInt_data();
    void asInt();
    void asDouble_data();
    void asDouble();
    void asBool_data();
    void asBool();
    void textForm_data();
    void textForm();
    void textFormOfRealsReadsBack_data();
    void textFormOfRealsReadsBack();
    void s_data();
    void s();
    void strList_data();
    void strList();
    void asMapList_data();
    void asMapList();

    void parseIsoDateTime_data();
    void parseIsoDateTime();
    void formatStamp_data();
    void formatStamp();
    void formatStampOfNumber_data();
    void formatStampOfNumber();
    void formatBytes_data();
    void formatBytes();
    void formatFigure_data();
    void formatFigure();

    void pickTriesKeysInOrder();
    void textKinds_data();
    void textKinds();
    void numberKinds_data();
    void numberKinds();
    void strictWhole_data();
    void strictWhole();
    void flagKinds_data();
    void flagKinds();
    void time_data();
    void time();
    void structureKinds_data();
    void structureKinds();
    void recordLists_data();
    void recordLists();
    void strictFailuresNameTheKey();

    void sections_data();
    void sections();
    void sectionRejectsNonObjects_data();
    void sectionRejectsNonObjects();
    void sectionFailsWithItsParse();

    void parseJsonLimitsNesting_data();
    void parseJsonLimitsNesting();
};

void TestJsonReaders::initTestCase() {
    // Every local time below is written for UTC+8 (no daylight saving since 1991).
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library read the changed TZ variable. The comparison below confirms that the
    // zone took effect, since the epoch must read as 08:00. Otherwise the rows with local times
    // would fail one by one without an obvious cause.
    tzset();
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm"),
             QStringLiteral("1970-01-01 08:00"));
}

// ---- asInt, _asDouble, asBool ----------------------------------------------------------------

void TestJsonReaders::asInt_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << j("42") << "42";
    QTest::newRow("negative whole") << j("-7") << "-7";
    QTest::newRow("int64 max") << j("9223372036854775807") << "9223372036854775807";
    // This is 2^64 - 1, which the parser holds as an unsigned number. The result must be missing
    // and not wrap round to -1.
    QTest::newRow("unsigned past int64") << j("18446744073709551615") << kNone;
    QTest::newRow("real truncated") << j("7.99") << "7";
    QTest::newRow("negative real toward zero") << j("-7.99") << "-7";
    // The two limits are not symmetric: -2^63 is itself a valid int64, while 2^63 is one more than
    // the largest. Both are exact as doubles, so the upper bound has to be excluded and the lower
    // one included.
    QTest::newRow("real -2^63") << j("-9223372036854775808.0") << "-9223372036854775808";
    QTest::newRow("real 2^63") << j("9223372036854775808.0") << kNone;
    QTest::newRow("real 1e300") << j("1e300") << kNone;
    // JSON text cannot spell NaN or infinity, so these two values can only be made in code.
    // Casting them to an integer would be undefined behaviour.
    QTest::newRow("NaN built in code") << Json(std::numeric_limits<double>::quiet_NaN()) << kNone;
    QTest::newRow("infinity built in code")
        << Json(std::numeric_limits<double>::infinity()) << kNone;

    QTest::newRow("text with blanks") << j(R"(" 42 ")") << "42";
    QTest::newRow("text with tab and newline") << j(R"("\t42\n")") << "42";
    // U+3000 is the full-width blank of Chinese input and is trimmed like an ordinary one.
    // Full-width digits are still refused further down.
    QTest::newRow("text with ideographic spaces") << j(R"("\u300042\u3000")") << "42";
    QTest::newRow("text plus sign") << j(R"("+5")") << "5";
    // A leading zero does not mean octal here. Base detection in the C manner would read "010" as
    // 8.
    QTest::newRow("text leading zero is decimal") << j(R"("010")") << "10";
    // Hexadecimal needs the 0x prefix, in either case: 0x1F is 16 + 15 = 31. A sign may stand
    // before it.
    QTest::newRow("text hex") << j(R"("0x1F")") << "31";
    QTest::newRow("text hex upper X") << j(R"("0X1f")") << "31";
    QTest::newRow("text negative hex") << j(R"("-0x1F")") << "-31";
    QTest::newRow("text hex without digits") << j(R"("0x")") << kNone;
    // A one followed by sixteen hex zeros is 2^64, too large for an int64.
    QTest::newRow("text hex past int64") << j(R"("0x10000000000000000")") << kNone;
    // C's strtod would accept this form and read it as 1 * 2^3 = 8, so a reader built on it has to
    // exclude it.
    QTest::newRow("text hex float") << j(R"("0x1p3")") << kNone;
    // Text that is not a whole number is read as a real and cut toward zero, so "4.9" gives 4 and
    // "-4.9" gives -4.
    QTest::newRow("text real") << j(R"("4.9")") << "4";
    QTest::newRow("text negative real") << j(R"("-4.9")") << "-4";
    QTest::newRow("text exponent") << j(R"("1e3")") << "1000";
    QTest::newRow("text point first") << j(R"(".5")") << "0";
    QTest::newRow("text point last") << j(R"("5.")") << "5";
    // A number too small for a double counts as 0, whereas "1e999", too large for one, gives no
    // value.
    QTest::newRow("text tiny underflows to 0") << j(R"("1e-400")") << "0";
    // Has to be read as a whole number directly. Going through a double would round it up to 2^63,
    // which is out of range, and the value would be lost.
    QTest::newRow("text int64 max") << j(R"("9223372036854775807")") << "9223372036854775807";
    QTest::newRow("text int64 min") << j(R"("-9223372036854775808")") << "-9223372036854775808";
    QTest::newRow("text past int64") << j(R"("9223372036854775808")") << kNone;
    QTest::newRow("text real past int64") << j(R"("1e19")") << kNone;
    QTest::newRow("text overflowing real") << j(R"("1e999")") << kNone;
    QTest::newRow("text nan") << j(R"("nan")") << kNone;
    QTest::newRow("text NaN") << j(R"("NaN")") << kNone;
    QTest::newRow("text inf") << j(R"("inf")") << kNone;
    QTest::newRow("text -Infinity") << j(R"("-Infinity")") << kNone;
    QTest::newRow("text empty") << j(R"("")") << kNone;
    QTest::newRow("text blanks only") << j(R"("   ")") << kNone;
    QTest::newRow("text abc") << j(R"("abc")") << kNone;
    // The whole text has to be a number. A valid beginning such as "4.9" in "4.9abc" is not
    // enough.
    QTest::newRow("text trailing junk") << j(R"("4.9abc")") << kNone;
    QTest::newRow("text inner blank") << j(R"("1 2")") << kNone;
    QTest::newRow("text two signs") << j(R"("+-1")") << kNone;
    QTest::newRow("text sign only") << j(R"("-")") << kNone;
    QTest::newRow("text exponent without digits") << j(R"("1e")") << kNone;
    QTest::newRow("text full-width digits") << j(R"("４２")") << kNone;

    // A boolean is not taken for 1, and an array with a single number is not unwrapped.
    QTest::newRow("true") << j("true") << kNone;
    QTest::newRow("absent") << Json() << kNone;
    QTest::newRow("array") << j("[1]") << kNone;
    QTest::newRow("object") << j(R"({"v":1})") << kNone;
}

void TestJsonReaders::asInt() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    // Within the class the bare name means the test slot itself, so the leading :: is needed to
    // reach the function under test. The same holds for the other calls written this way.
    QCOMPARE(shown(::asInt(value)), expected);
}

void TestJsonReaders::asDouble_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << j("3") << "3";
    QTest::newRow("negative whole") << j("-3") << "-3";
    QTest::newRow("real") << j("2.5") << "2.5";
    // Unlike asInt, the real reader accepts this number. It gives the nearest double, which is
    // 2^64, and so loses the last digits.
    QTest::newRow("unsigned past int64") << j("18446744073709551615") << "1.8446744073709552e+19";
    QTest::newRow("text with blanks") << j(R"(" 12.5 ")") << "12.5";
    QTest::newRow("text exponent") << j(R"("-1.5E2")") << "-150";
    QTest::newRow("text whole") << j(R"("2222")") << "2222";
    // Hexadecimal is known to asInt only. The difference shows again in numberKinds, where "0x1F"
    // is 31 as a whole and missing as a real.
    QTest::newRow("text hex is not decimal") << j(R"("0x1F")") << kNone;
    QTest::newRow("text tiny underflows to 0") << j(R"("1e-400")") << "0";
    // Overflow gives no value and not infinity, so later arithmetic and formatting are spared
    // infinite figures.
    QTest::newRow("text overflow") << j(R"("1e400")") << kNone;
    QTest::newRow("text negative overflow") << j(R"("-1e400")") << kNone;
    QTest::newRow("text nan") << j(R"("nan")") << kNone;
    QTest::newRow("text infinity") << j(R"("infinity")") << kNone;
    QTest::newRow("text empty") << j(R"("")") << kNone;
    QTest::newRow("text abc") << j(R"("abc")") << kNone;
    QTest::newRow("NaN built in code") << Json(std::numeric_limits<double>::quiet_NaN()) << kNone;
    QTest::newRow("boolean") << j("true") << kNone;
    QTest::newRow("array") << j("[1.5]") << kNone;
    QTest::newRow("absent") << Json() << kNone;
}

void TestJsonReaders::asDouble() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    QCOMPARE(shown(models::_asDouble(value)), expected);
}

void TestJsonReaders::asBool_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<bool>("expected");

    // Four spellings count as true: the boolean, the exact lower-case text, and the number 1 as
    // whole or real. Anything else reads as false without an exception, even "TRUE", "1" as text
    // and 2.
    QTest::newRow("true") << j("true") << true;
    QTest::newRow("text true") << j(R"("true")") << true;
    QTest::newRow("whole 1") << j("1") << true;
    QTest::newRow("real 1.0") << j("1.0") << true;
    QTest::newRow("false") << j("false") << false;
    QTest::newRow("text TRUE") << j(R"("TRUE")") << false;
    QTest::newRow("text True") << j(R"("True")") << false;
    QTest::newRow("text true with blank") << j(R"(" true")") << false;
    QTest::newRow("text 1") << j(R"("1")") << false;
    QTest::newRow("number 2") << j("2") << false;
    QTest::newRow("number -1") << j("-1") << false;
    QTest::newRow("number 0") << j("0") << false;
    QTest::newRow("real 1.5") << j("1.5") << false;
    QTest::newRow("array of true") << j("[true]") << false;
    QTest::newRow("absent") << Json() << false;
}

void TestJsonReaders::asBool() {
    QFETCH(Json, value);
    QFETCH(bool, expected);
    QCOMPARE(::asBool(value), expected);
}

// ---- text forms --------------------------------------------------------------------------------

void TestJsonReaders::textForm_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << j(R"("abc")") << "abc";
    QTest::newRow("chinese text") << j(R"("服务器 一")") << "服务器 一";
    QTest::newRow("empty text") << j(R"("")") << "";
    // A byte-order mark opening a text is one of its characters.
    QTest::newRow("byte-order mark alone") << j(R"("\ufeff")") << QStringLiteral("\uFEFF");
    QTest::newRow("byte-order marks before a name")
        << j(R"("\ufeff\ufeffa.txt")") << QStringLiteral("\uFEFF\uFEFFa.txt");
    QTest::newRow("whole") << j("42") << "42";
    QTest::newRow("negative whole") << j("-42") << "-42";
    // Printed from the unsigned value. Going through an int64 would show -1.
    QTest::newRow("unsigned max") << j("18446744073709551615") << "18446744073709551615";
    QTest::newRow("real 2.5") << j("2.5") << "2.5";
    // A real keeps a decimal point even when it is whole, so 3.0 and 3 stay distinct in their text
    // form.
    QTest::newRow("real 3 keeps its point") << j("3.0") << "3.0";
    QTest::newRow("real -3") << j("-3.0") << "-3.0";
    QTest::newRow("real zero") << j("0.0") << "0.0";
    QTest::newRow("real 0.1 shortest") << j("0.1") << "0.1";
    QTest::newRow("real 80.0") << j("80.0") << "80.0";
    QTest::newRow("real 100000") << j("100000.0") << "100000.0";
    // Plain notation reaches up to just below 1e21. From there on the exponent form is used, with
    // ".0" added when the mantissa is whole, as in 1.0e+21.
    QTest::newRow("real 1e20 fixed") << j("1e20") << "100000000000000000000.0";
    QTest::newRow("real 1e21 exponent") << j("1e21") << "1.0e+21";
    QTest::newRow("real 1.5e-10 exponent") << j("1.5e-10") << "1.5e-10";
    // Small numbers also stay in plain notation for a while: 1e-7 is written out, 1.5e-10 is not.
    QTest::newRow("real 1e-7 fixed") << j("1e-7") << "0.0000001";
    QTest::newRow("true") << j("true") << "true";
    QTest::newRow("false") << j("false") << "false";
    // Null has a text form of its own here. Readers with a fallback must look for null before they
    // ask for the text.
    QTest::newRow("null") << Json() << "null";
    QTest::newRow("object keeps key order")
        << j(R"({"b":1,"a":[1,2.0]})") << R"({"b":1,"a":[1,2.0]})";
}

void TestJsonReaders::textForm() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    QCOMPARE(::textForm(value), expected);
}

void TestJsonReaders::textFormOfRealsReadsBack_data() {
    QTest::addColumn<double>("value");
    // The rows pick values whose shortest text is long or extreme: repeating fractions, both ends
    // of the double range, and the last number before the change to exponents.
    QTest::newRow("third") << 1.0 / 3.0;
    QTest::newRow("0.1+0.2") << 0.1 + 0.2;
    QTest::newRow("smallest denormal") << 5e-324;
    QTest::newRow("largest") << 1.7976931348623157e308;
    QTest::newRow("just under 1e21") << 999999999999999868928.0;
    QTest::newRow("negative small") << -1.2345678901234567e-8;
}

void TestJsonReaders::textFormOfRealsReadsBack() {
    QFETCH(double, value);
    const QString text = ::textForm(Json(value));
    // The point must be there in the exponent form too, so 5e-324 has to be written with ".0" in
    // its mantissa.
    QVERIFY2(text.contains(QLatin1Char('.')), qPrintable(text));
    bool ok = false;
    QCOMPARE(text.toDouble(&ok), value);
    QVERIFY(ok);
}

void TestJsonReaders::s_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent takes fallback") << Json() << "未命名"
                                           << "未命名";
    QTest::newRow("absent without fallback") << Json() << QString() << "";
    // The fallback replaces a missing value only. An empty text was sent on purpose and stays
    // empty.
    QTest::newRow("empty text stays empty") << j(R"("")") << "未命名"
                                            << "";
    // Other kinds are turned into their text form and not replaced, so even false gives "false".
    QTest::newRow("number gives its text") << j("12") << "未命名"
                                           << "12";
    QTest::newRow("real gives its text") << j("12.0") << "未命名"
                                         << "12.0";
    QTest::newRow("false gives its text") << j("false") << "未命名"
                                          << "false";
}

void TestJsonReaders::s() {
    QFETCH(Json, value);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(models::_s(value, fallback), expected);
}

void TestJsonReaders::strList_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");  // texts joined by "|", or "throws"

    // Elements are converted by their text form, so null inside the array becomes the text "null"
    // and is not dropped.
    QTest::newRow("mixed elements") << j(R"([1, null, "a"])") << "1|null|a";
    QTest::newRow("reals and nested")
        << j(R"([2.0, true, {"k":1}, []])") << R"(2.0|true|{"k":1}|[])";
    QTest::newRow("empty array") << j("[]") << "";
    // Absent counts as an empty list, while a value of the wrong kind throws. A single text is not
    // split at its commas either.
    QTest::newRow("absent") << Json() << "";
    QTest::newRow("text fails") << j(R"("a,b")") << "throws";
    QTest::newRow("number fails") << j("1") << "throws";
    QTest::newRow("object fails") << j(R"({"a":1})") << "throws";
    QTest::newRow("false fails") << j("false") << "throws";
}

void TestJsonReaders::strList() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { return models::_strList(value).join(QLatin1Char('|')); }), expected);
}

void TestJsonReaders::asMapList_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");  // the objects kept, as a compact array

    // The number and the text are skipped, and the two objects around them keep their order and
    // their keys, including one whose value is null.
    QTest::newRow("objects kept in order")
        << j(R"([{"b":1,"a":2}, 3, "x", {"c":null}])") << R"([{"b":1,"a":2},{"c":null}])";
    // Only the outer array is searched, so an object one level further down is not found.
    QTest::newRow("nested arrays not flattened") << j(R"([[{"a":1}]])") << "[]";
    QTest::newRow("empty array") << j("[]") << "[]";
    // This reader is lenient: a value that is not an array gives an empty list, where strList
    // throws. An object is not wrapped into a list of one.
    QTest::newRow("object") << j(R"({"a":{"b":1}})") << "[]";
    QTest::newRow("text") << j(R"("[{}]")") << "[]";
    QTest::newRow("absent") << Json() << "[]";
}

void TestJsonReaders::asMapList() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    // Starts as an array, so that no match dumps as "[]". A default Json would dump as "null".
    Json kept = Json::array();
    for (const Json& o : ::asMapList(value)) kept.push_back(o);
    QCOMPARE(dumped(kept), expected);
}

// ---- time stamps -------------------------------------------------------------------------------

void TestJsonReaders::parseIsoDateTime_data() {
    QTest::addColumn<QString>("text");
    // Expected instants are written in UTC, which makes a wrongly applied offset visible as a
    // shifted hour.
    QTest::addColumn<QString>("utc");  // the instant in UTC, or "none"

    QTest::newRow("zone Z") << "2024-05-01T12:00:00Z"
                            << "2024-05-01T12:00:00.000Z";
    QTest::newRow("lower-case t and z") << "2024-05-01t12:00:00z"
                                        << "2024-05-01T12:00:00.000Z";
    QTest::newRow("blank separator") << "2024-05-01 12:00:00Z"
                                     << "2024-05-01T12:00:00.000Z";
    // A time ahead of UTC is earlier in UTC: 12:00 at +02:00 is 10:00. With -0130 it goes the
    // other way, to 13:30.
    QTest::newRow("offset +02:00") << "2024-05-01T12:00:00+02:00"
                                   << "2024-05-01T10:00:00.000Z";
    QTest::newRow("offset -0130") << "2024-05-01T12:00:00-0130"
                                  << "2024-05-01T13:30:00.000Z";
    // Seconds may be left out, and so may the minutes of the offset, but the hour of the offset
    // needs two digits.
    QTest::newRow("offset hours only") << "2024-05-01T12:00+08"
                                       << "2024-05-01T04:00:00.000Z";
    // 23:30 at eight hours behind UTC is 07:30 on the following day, so the date has to move as
    // well.
    QTest::newRow("offset crosses the day") << "2024-05-01T23:30:00-08:00"
                                            << "2024-05-02T07:30:00.000Z";
    QTest::newRow("fraction to ms") << "2024-05-01T12:00:00.5Z"
                                    << "2024-05-01T12:00:00.500Z";
    // Digits beyond milliseconds are cut. Rounding .123999 would give 124.
    QTest::newRow("long fraction truncated") << "2024-05-01T12:00:00.123999Z"
                                             << "2024-05-01T12:00:00.123Z";
    QTest::newRow("comma fraction") << "2024-05-01T12:00:00,25Z"
                                    << "2024-05-01T12:00:00.250Z";
    QTest::newRow("compact date with time") << "20240501T12:00:00Z"
                                            << "2024-05-01T12:00:00.000Z";
    // Without a zone the time is local, so 12:00 in UTC+8 is 04:00 UTC.
    QTest::newRow("local time") << "2024-05-01T12:00:00"
                                << "2024-05-01T04:00:00.000Z";
    QTest::newRow("local hour only") << "2024-05-01T12"
                                     << "2024-05-01T04:00:00.000Z";
    // A date alone means local midnight, which is 16:00 UTC on the day before.
    QTest::newRow("bare date is local midnight") << "2024-05-01"
                                                 << "2024-04-30T16:00:00.000Z";
    QTest::newRow("compact date") << "20240501"
                                  << "2024-04-30T16:00:00.000Z";
    QTest::newRow("surrounding blanks") << " 2024-05-01T12:00:00Z\n"
                                        << "2024-05-01T12:00:00.000Z";
    QTest::newRow("leap day") << "2024-02-29"
                              << "2024-02-28T16:00:00.000Z";

    // Impossible dates are refused and not carried over, so 29 February 2023 does not become 1
    // March.
    QTest::newRow("not a leap year") << "2023-02-29" << kNone;
    QTest::newRow("month 13") << "2024-13-01" << kNone;
    QTest::newRow("month 0") << "2024-00-10" << kNone;
    QTest::newRow("day 32") << "2024-01-32" << kNone;
    QTest::newRow("year 0") << "0000-01-01" << kNone;
    // ISO 8601 knows 24:00 as the end of a day and 60 as a leap second, but this parser accepts
    // neither.
    QTest::newRow("hour 24") << "2024-05-01T24:00:00" << kNone;
    QTest::newRow("minute 60") << "2024-05-01T12:60" << kNone;
    QTest::newRow("second 60") << "2024-05-01T12:00:60Z" << kNone;
    QTest::newRow("offset hour 24") << "2024-05-01T12:00:00+24:00" << kNone;
    QTest::newRow("one-digit offset") << "2024-05-01T12:00:00+8" << kNone;
    // A zone may follow a time only, just as a fraction may follow seconds only.
    QTest::newRow("zone on a bare date") << "2024-05-01Z" << kNone;
    QTest::newRow("fraction without digits") << "2024-05-01T12:00:00.Z" << kNone;
    QTest::newRow("fraction without seconds") << "2024-05-01T12:00.5" << kNone;
    QTest::newRow("one-digit month") << "2024-5-1" << kNone;
    // The dashes are either both present or both absent.
    QTest::newRow("mixed date forms") << "2024-0501" << kNone;
    QTest::newRow("time without separator") << "2024-05-0112:00" << kNone;
    // Built from pieces, because a NUL inside a C string literal would end the text before the
    // time part.
    QTest::newRow("NUL as separator") << QString("2024-05-01") + QChar(0) + "12:00" << kNone;
    QTest::newRow("trailing text") << "2024-05-01T12:00:00Z 北京" << kNone;
    // Ten digits fit neither the eight-digit compact date nor any other form, so epoch seconds are
    // not guessed at here. formatStamp handles those.
    QTest::newRow("seconds since epoch") << "1700000000" << kNone;
    QTest::newRow("empty") << "" << kNone;
}

void TestJsonReaders::parseIsoDateTime() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto t = ::parseIsoDateTime(text);
    QCOMPARE(t ? utcText(*t) : kNone, utc);
    // Whatever zone the text named, the result is expressed in local time, so pages can print it
    // without converting.
    if (t) QCOMPARE(t->timeSpec(), Qt::LocalTime);
}

void TestJsonReaders::formatStamp_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << Json() << "—";
    // 1.7e9 seconds is 22:13:20 UTC on 14 November 2023, and eight hours more give 06:13:20 on the
    // 15th.
    QTest::newRow("seconds as real") << j("1.7e9") << "2023-11-15 06:13:20";
    QTest::newRow("seconds as whole") << j("1700000000") << "2023-11-15 06:13:20";
    QTest::newRow("milliseconds as real") << j("1.7e12") << "2023-11-15 06:13:20";
    QTest::newRow("milliseconds as whole") << j("1700000000000") << "2023-11-15 06:13:20";
    // The size of a number decides its unit. Up to and including 2e11 it counts as seconds, above
    // that as milliseconds, so a step of 1 moves the result from the year 8307 to 1976.
    QTest::newRow("2e11 is seconds") << j("200000000000") << "8307-10-02 03:33:20";
    QTest::newRow("2e11 + 1 is milliseconds") << j("200000000001") << "1976-05-04 03:33:20";
    QTest::newRow("zero is the epoch") << j("0") << "1970-01-01 08:00:00";
    // A negative number is a valid time before the epoch and not an error.
    QTest::newRow("before the epoch") << j("-1") << "1970-01-01 07:59:59";
    QTest::newRow("fraction of seconds truncated") << j("1700000000.9999") << "2023-11-15 06:13:20";
    QTest::newRow("milliseconds truncated") << j("1700000000999.9") << "2023-11-15 06:13:20";
    // The upper end is set in local time: the last second of 9999 in UTC+8 is 15:59:59 UTC on that
    // day.
    QTest::newRow("last local second of 9999") << j("253402271999000") << "9999-12-31 23:59:59";

    // Text is tried as a number first and goes through the same choice between seconds and
    // milliseconds.
    QTest::newRow("text of digits") << j(R"("1700000000")") << "2023-11-15 06:13:20";
    QTest::newRow("text of milliseconds with blanks")
        << j(R"(" 1700000000000 ")") << "2023-11-15 06:13:20";
    QTest::newRow("text real") << j(R"("1.7e12")") << "2023-11-15 06:13:20";
    QTest::newRow("ISO with Z") << j(R"("2024-05-01T12:00:00Z")") << "2024-05-01 20:00:00";
    QTest::newRow("ISO with offset")
        << j(R"("2024-05-01T12:00:00+02:00")") << "2024-05-01 18:00:00";
    QTest::newRow("ISO with fraction")
        << j(R"("2024-05-01T12:00:00.987Z")") << "2024-05-01 20:00:00";
    QTest::newRow("ISO local") << j(R"("2024-05-01 12:34")") << "2024-05-01 12:34:00";
    QTest::newRow("bare date") << j(R"("2024-05-01")") << "2024-05-01 00:00:00";
    QTest::newRow("compact date with time")
        << j(R"("20240501T12:00:00Z")") << "2024-05-01 20:00:00";
    // Digits are a number before they are a date: a bare compact date reads as seconds.
    QTest::newRow("bare compact date is seconds") << j(R"("20240501")") << "1970-08-23 14:21:41";

    // Text that is neither a number nor a date comes back unchanged, with its blanks, so the page
    // still shows what was sent.
    QTest::newRow("no time") << j(R"("昨天")") << "昨天";
    QTest::newRow("invalid date") << j(R"("2024-02-30")") << "2024-02-30";
    QTest::newRow("empty text") << j(R"("")") << "";
    QTest::newRow("blank text") << j(R"("  ")") << "  ";
    QTest::newRow("text nan") << j(R"("nan")") << "nan";
    QTest::newRow("boolean") << j("true") << "true";

    // Out of range: the input's text form, never a crash.
    QTest::newRow("local year 10000") << j("253402300799999") << "253402300799999";
    // This lies two days before the start of year 1 in UTC, so it is out of range in any time
    // zone.
    QTest::newRow("before year 1") << j("-62135769600") << "-62135769600";
    // A hundred million days of 86,400,000 ms each, far beyond the year 9999.
    QTest::newRow("100,000,000 days") << j("8640000000000000") << "8640000000000000";
    QTest::newRow("int64 max") << j("9223372036854775807") << "9223372036854775807";
    // The smallest int64 has no positive counterpart, so a check that simply negates the number
    // would overflow on it.
    QTest::newRow("int64 min") << j("-9223372036854775808") << "-9223372036854775808";
    QTest::newRow("unsigned max") << j("18446744073709551615") << "18446744073709551615";
    QTest::newRow("real 1e300") << j("1e300") << "1.0e+300";
    QTest::newRow("real -1e300") << j("-1e300") << "-1.0e+300";
    QTest::newRow("text overflowing") << j(R"("1e999")") << "1e999";
    QTest::newRow("text huge whole")
        << j(R"(" 99999999999999999999 ")") << " 99999999999999999999 ";
    // The text is valid, but 23:00 UTC is 07:00 on 1 January 10000 in local time, so it is shown
    // as it came.
    QTest::newRow("ISO local year 10000")
        << j(R"("9999-12-31T23:00:00Z")") << "9999-12-31T23:00:00Z";
    QTest::newRow("NaN built in code") << Json(std::numeric_limits<double>::quiet_NaN()) << "nan";
}

void TestJsonReaders::formatStamp() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    QCOMPARE(::formatStamp(value), expected);
}

void TestJsonReaders::formatStampOfNumber_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("seconds") << 1.7e9 << "2023-11-15 06:13:20";
    QTest::newRow("milliseconds") << 1.7e12 << "2023-11-15 06:13:20";
    // Doubles hold whole numbers exactly up to 2^53, so the step of 1 past the limit survives in
    // this overload too.
    QTest::newRow("2e11 + 1") << 2e11 + 1 << "1976-05-04 03:33:20";
    QTest::newRow("too far") << 1e300 << "1.0e+300";
    // Values that are not finite have no JSON spelling, but still need a short text to show.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

void TestJsonReaders::formatStampOfNumber() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(::formatStamp(value), expected);
}

void TestJsonReaders::formatBytes_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const double k = 1024;
    QTest::newRow("zero") << 0.0 << "0 B";
    // A size cannot be negative, so this and NaN both count as zero.
    QTest::newRow("negative") << -5.0 << "0 B";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "0 B";
    QTest::newRow("one byte") << 1.0 << "1 B";
    QTest::newRow("bytes keep no decimals") << 1023.0 << "1023 B";
    // The number of decimals shrinks as the figure grows: two below 10, one below 100, none from
    // 100 on. Plain bytes have none.
    QTest::newRow("1 KB") << k << "1.00 KB";
    QTest::newRow("1126") << 1126.0 << "1.10 KB";
    QTest::newRow("1536") << 1536.0 << "1.50 KB";
    // 10229 / 1024 is 9.989, which two decimals show as 9.99.
    QTest::newRow("9.99 KB") << 10229.0 << "9.99 KB";
    QTest::newRow("10 KB one decimal") << 10 * k << "10.0 KB";
    QTest::newRow("99.9 KB") << 99.94 * k << "99.9 KB";
    QTest::newRow("100 KB no decimals") << 100 * k << "100 KB";
    // 1048575 / 1024 is 1023.999, which rounds to 1024. The unit is chosen before rounding, so
    // this does not turn into 1.00 MB.
    QTest::newRow("rounding stays in its unit") << k * k - 1 << "1024 KB";
    QTest::newRow("1 MB") << k * k << "1.00 MB";
    QTest::newRow("5.5 TB") << 5.5 * k * k * k * k << "5.50 TB";
    QTest::newRow("1 PB") << k * k * k * k * k << "1.00 PB";
    // PB is the largest unit, so from there the figure itself keeps growing: 2^60 / 2^50 is 1024.
    QTest::newRow("past PB keeps counting") << k * k * k * k * k * k << "1024 PB";
    // Out of range: clamped to 2^63 bytes rather than hundreds of digits.
    QTest::newRow("2^63") << 9223372036854775808.0 << "8192 PB";
    QTest::newRow("1e308") << 1e308 << "8192 PB";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "8192 PB";
    // A one with 299 zeros fits no integer type, so the parser delivers it as the double 1e299,
    // which the clamp then catches.
    QTest::newRow("300 digits") << parseJson(QByteArray("1") + QByteArray(299, '0')).get<double>()
                                << "8192 PB";
    QTest::newRow("-1e308") << -1e308 << "0 B";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "0 B";
}

void TestJsonReaders::formatFigure_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    // A null QString stands for an empty optional, which is different from an expected empty text.
    QTest::addColumn<QString>("expected");  // null: shown as a missing figure

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("whole") << 42.0 << 0 << "42";
    // 42.5 has to give 43. Rounding halves to the even neighbour, as printf does for this value,
    // would give 42.
    QTest::newRow("half rounds away from zero") << 42.5 << 0 << "43";
    QTest::newRow("negative half") << -42.5 << 0 << "-43";
    // -0.4 rounds to zero, and the sign has to go with it, or a page would show "-0".
    QTest::newRow("no minus zero, whole") << -0.4 << 0 << "0";
    QTest::newRow("no minus zero, one place") << -0.04 << 1 << "0.0";
    QTest::newRow("one place") << 12.34 << 1 << "12.3";
    QTest::newRow("two places") << 0.5 << 2 << "0.50";
    QTest::newRow("negative kept") << -3.26 << 1 << "-3.3";
    QTest::newRow("just below the limit") << 999999999999999.0 << 0 << "999999999999999";
    // The limit is exclusive: 999999999999999 is still printed, 1e15 counts as missing. The sign
    // does not matter, as the row for -1e308 shows.
    QTest::newRow("at the limit") << 1e15 << 0 << QString();
    QTest::newRow("1e308") << 1e308 << 0 << QString();
    QTest::newRow("-1e308") << -1e308 << 1 << QString();
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 2 << QString();
    QTest::newRow("infinity") << inf << 0 << QString();
    QTest::newRow("minus infinity") << -inf << 1 << QString();
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0 << QString();
    QTest::newRow("300 digits") << parseJson(QByteArray("9") + QByteArray(299, '9')).get<double>()
                                << 0 << QString();
}

void TestJsonReaders::formatFigure() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    const std::optional<QString> shown = ::formatFigure(value, decimals);
    // Being missing and having a text are checked separately, so that a failure message can show
    // the figure that should not be there.
    if (expected.isNull()) {
        QVERIFY2(!shown, qPrintable(shown.value_or(QString())));
    } else {
        QCOMPARE(shown, std::optional<QString>(expected));
    }
}

void TestJsonReaders::formatBytes() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(::formatBytes(value), expected);
}

// ---- reading kinds -----------------------------------------------------------------------------

void TestJsonReaders::pickTriesKeysInOrder() {
    const Json o = j(R"({"a": null, "b": "", "c": "x",
                         "hostInfo": {"hostname": "h1", "os": null, "deep": {"x": 5}},
                         "flat": "top", "list": [{"hostname": "h2"}], "word": "hostInfo"})");

    // Only null and missing keys are passed over. "b" is present though empty, so "c" is not
    // reached.
    QCOMPARE(dumped(field::pick(o, {"a", "b", "c"})), R"("")");  // a present empty text wins
    QCOMPARE(dumped(field::pick(o, {"a", "c"})), R"("x")");
    // When no key has a value the result is null, not an exception, and the same goes for an empty
    // list of keys.
    QVERIFY(field::pick(o, {"a", "missing"}).is_null());
    QVERIFY(field::pick(o, {}).is_null());

    // A dot leads into a nested object. "host" does not exist, so the second key is tried.
    QCOMPARE(dumped(field::pick(o, {"host", "hostInfo.hostname"})), R"("h1")");
    QCOMPARE(dumped(field::pick(o, {"c", "hostInfo.hostname"})), R"("x")");
    // A nested null is passed over like one at the top level, and the search moves on to "flat".
    QCOMPARE(dumped(field::pick(o, {"hostInfo.os", "flat"})), R"("top")");
    QCOMPARE(dumped(field::pick(o, {"hostInfo.deep.x"})), "5");
    // Nested keys go through objects only.
    QVERIFY(field::pick(o, {"flat.hostname"}).is_null());
    // The list does contain an object with a "hostname", but arrays are not searched.
    QVERIFY(field::pick(o, {"list.hostname"}).is_null());
    QVERIFY(field::pick(o, {"missing.hostname"}).is_null());

    // A record that is not an object has no members, so each key counts as missing and nothing
    // throws.
    QVERIFY(field::pick(j("[1, 2]"), {"a"}).is_null());
    QVERIFY(field::pick(Json(), {"a"}).is_null());
    QVERIFY(models::member(j(R"("text")"), "a").is_null());
}

void TestJsonReaders::textKinds_data() {
    // The two readers differ for null and absent only. One gives its fallback there, the other an
    // empty optional, and an empty text is a value for both.
    QTest::addColumn<Json>("record");   // read at key "v"
    QTest::addColumn<QString>("text");  // with fallback "默认"
    QTest::addColumn<QString>("optText");

    QTest::newRow("absent") << j("{}") << "默认" << kNone;
    QTest::newRow("null") << j(R"({"v":null})") << "默认" << kNone;
    QTest::newRow("empty text") << j(R"({"v":""})") << ""
                                << "";
    QTest::newRow("text") << j(R"({"v":"北京"})") << "北京"
                          << "北京";
    QTest::newRow("whole") << j(R"({"v":22})") << "22"
                           << "22";
    QTest::newRow("real") << j(R"({"v":22.0})") << "22.0"
                          << "22.0";
    QTest::newRow("boolean") << j(R"({"v":false})") << "false"
                             << "false";
}

void TestJsonReaders::textKinds() {
    QFETCH(Json, record);
    QFETCH(QString, text);
    QFETCH(QString, optText);
    QCOMPARE(field::text(record, {"v"}, QStringLiteral("默认")), text);
    QCOMPARE(shown(field::optText(record, {"v"})), optText);
}

void TestJsonReaders::numberKinds_data() {
    // One record is read by five readers, whose results stand side by side. The fallback -1 marks
    // where the first and third found no usable number.
    QTest::addColumn<Json>("record");    // read at key "v"
    QTest::addColumn<QString>("whole");  // with fallback -1
    QTest::addColumn<QString>("optWhole");
    QTest::addColumn<QString>("real");  // with fallback -1
    QTest::addColumn<QString>("optReal");
    QTest::addColumn<QString>("wholeFromReal");

    QTest::newRow("absent") << j("{}") << "-1" << kNone << "-1" << kNone << kNone;
    QTest::newRow("null") << j(R"({"v":null})") << "-1" << kNone << "-1" << kNone << kNone;
    QTest::newRow("whole") << j(R"({"v":2222})") << "2222"
                           << "2222"
                           << "2222"
                           << "2222"
                           << "2222";
    QTest::newRow("real") << j(R"({"v":2222.0})") << "2222"
                          << "2222"
                          << "2222"
                          << "2222"
                          << "2222";
    // The whole readers cut toward zero, while the real ones keep the fraction, shown here with
    // all seventeen digits.
    QTest::newRow("real truncated") << j(R"({"v":-7.99})") << "-7"
                                    << "-7"
                                    << "-7.9900000000000002"
                                    << "-7.9900000000000002"
                                    << "-7";
    QTest::newRow("text whole") << j(R"({"v":" 22 "})") << "22"
                                << "22"
                                << "22"
                                << "22"
                                << "22";
    QTest::newRow("text real") << j(R"({"v":"12.5"})") << "12"
                               << "12"
                               << "12.5"
                               << "12.5"
                               << "12";
    // The whole readers understand hexadecimal. The last column reads a real first and cuts it
    // afterwards, so it refuses the text as the real readers do.
    QTest::newRow("text hex") << j(R"({"v":"0x1F"})") << "31"
                              << "31"
                              << "-1" << kNone << kNone;
    QTest::newRow("text abc") << j(R"({"v":"abc"})") << "-1" << kNone << "-1" << kNone << kNone;
    // The largest int64 is about 9.22e18, so 1e19 is out of range for a whole number but fine as a
    // real.
    QTest::newRow("real past int64") << j(R"({"v":1e19})") << "-1" << kNone << "1e+19"
                                     << "1e+19" << kNone;
    QTest::newRow("boolean") << j(R"({"v":true})") << "-1" << kNone << "-1" << kNone << kNone;
    QTest::newRow("object") << j(R"({"v":{"x":1}})") << "-1" << kNone << "-1" << kNone << kNone;
}

void TestJsonReaders::numberKinds() {
    QFETCH(Json, record);
    QFETCH(QString, whole);
    QFETCH(QString, optWhole);
    QFETCH(QString, real);
    QFETCH(QString, optReal);
    QFETCH(QString, wholeFromReal);
    QCOMPARE(QString::number(field::whole(record, {"v"}, -1)), whole);
    QCOMPARE(shown(field::optWhole(record, {"v"})), optWhole);
    QCOMPARE(QString::number(field::real(record, {"v"}, -1), 'g', 17), real);
    QCOMPARE(shown(field::optReal(record, {"v"})), optReal);
    QCOMPARE(shown(field::wholeFromReal(record, {"v"})), wholeFromReal);
    // The real kind's own default is 0.
    if (real == "-1") QCOMPARE(field::real(record, {"v"}), 0.0);
}

void TestJsonReaders::strictWhole_data() {
    QTest::addColumn<Json>("record");  // read at key "v"
    QTest::addColumn<QString>("expected");

    // Strict concerns the kind of value and not its presence: absent and null still give 0.
    QTest::newRow("absent") << j("{}") << "0";
    QTest::newRow("null") << j(R"({"v":null})") << "0";
    QTest::newRow("whole") << j(R"({"v":3})") << "3";
    QTest::newRow("negative") << j(R"({"v":-3})") << "-3";
    QTest::newRow("real truncated") << j(R"({"v":3.9})") << "3";
    QTest::newRow("negative real toward zero") << j(R"({"v":-3.9})") << "-3";
    // Here lies the difference from the lenient reader, which would take "3" as 3. Only a JSON
    // number is accepted, and it must fit an int64 once it is cut.
    QTest::newRow("numeric text fails") << j(R"({"v":"3"})") << "throws";
    QTest::newRow("boolean fails") << j(R"({"v":true})") << "throws";
    QTest::newRow("array fails") << j(R"({"v":[3]})") << "throws";
    QTest::newRow("object fails") << j(R"({"v":{}})") << "throws";
    QTest::newRow("real past int64 fails") << j(R"({"v":1e30})") << "throws";
    QTest::newRow("unsigned past int64 fails") << j(R"({"v":18446744073709551615})") << "throws";
}

void TestJsonReaders::strictWhole() {
    QFETCH(Json, record);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { return QString::number(field::strictWhole(record, {"v"})); }), expected);
}

void TestJsonReaders::flagKinds_data() {
    QTest::addColumn<Json>("record");  // read at key "v"
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("optFlag");
    QTest::addColumn<bool>("flagOn");
    QTest::addColumn<bool>("flagOff");

    // The readers differ in how they treat doubt. The second distinguishes absent from false, the
    // third is on unless the value is the boolean false, and the fourth is off unless it is the
    // boolean true.
    QTest::newRow("absent") << j("{}") << false << kNone << true << false;
    QTest::newRow("null") << j(R"({"v":null})") << false << kNone << true << false;
    QTest::newRow("true") << j(R"({"v":true})") << true << "true" << true << true;
    QTest::newRow("false") << j(R"({"v":false})") << false << "false" << false << false;
    QTest::newRow("text true") << j(R"({"v":"true"})") << true << "true" << true << false;
    // The text "false" is not the boolean, so flagOn stays true although flag reads false.
    QTest::newRow("text false") << j(R"({"v":"false"})") << false << "false" << true << false;
    QTest::newRow("number 1") << j(R"({"v":1})") << true << "true" << true << false;
    QTest::newRow("number 0") << j(R"({"v":0})") << false << "false" << true << false;
    QTest::newRow("text yes") << j(R"({"v":"yes"})") << false << "false" << true << false;
}

void TestJsonReaders::flagKinds() {
    QFETCH(Json, record);
    QFETCH(bool, flag);
    QFETCH(QString, optFlag);
    QFETCH(bool, flagOn);
    QFETCH(bool, flagOff);
    QCOMPARE(field::flag(record, {"v"}), flag);
    QCOMPARE(shown(field::optFlag(record, {"v"})), optFlag);
    QCOMPARE(field::flagOn(record, {"v"}), flagOn);
    QCOMPARE(field::flagOff(record, {"v"}), flagOff);
}

void TestJsonReaders::time_data() {
    QTest::addColumn<Json>("record");  // read at key "v"
    // "now" marks rows where no time can be read and the current moment is used instead.
    QTest::addColumn<QString>("utc");  // or "now"

    QTest::newRow("zone Z") << j(R"({"v":"2024-05-01T12:00:00Z"})") << "2024-05-01T12:00:00.000Z";
    QTest::newRow("offset") << j(R"({"v":"2024-05-01T12:00:00-05:00"})")
                            << "2024-05-01T17:00:00.000Z";
    QTest::newRow("local") << j(R"({"v":"2024-05-01T12:00:00"})") << "2024-05-01T04:00:00.000Z";
    QTest::newRow("compact date") << j(R"({"v":"20240501"})") << "2024-04-30T16:00:00.000Z";
    // The text form is parsed, so a number spelling a compact date is that date.
    QTest::newRow("number spelling a date") << j(R"({"v":20240501})") << "2024-04-30T16:00:00.000Z";
    // Differs from formatStamp, which takes the same number for seconds. Here only the ISO forms
    // count, so the current time is returned.
    QTest::newRow("epoch seconds are no ISO text") << j(R"({"v":1700000000})") << "now";
    QTest::newRow("absent") << j("{}") << "now";
    QTest::newRow("null") << j(R"({"v":null})") << "now";
    QTest::newRow("unparsable") << j(R"({"v":"昨天"})") << "now";
    QTest::newRow("invalid date") << j(R"({"v":"2024-02-30T00:00:00Z"})") << "now";
    QTest::newRow("object") << j(R"({"v":{}})") << "now";
}

void TestJsonReaders::time() {
    QFETCH(Json, record);
    QFETCH(QString, utc);
    // The clock is read before and after the call. A result that falls back to the current time
    // must lie between the two, which needs no tolerance.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime t = field::time(record, {"v"});
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(t.isValid());
    QCOMPARE(t.timeSpec(), Qt::LocalTime);
    if (utc == "now") {
        QVERIFY2(before <= t && t <= after, qPrintable(utcText(t)));
    } else {
        QCOMPARE(utcText(t), utc);
    }
}

void TestJsonReaders::structureKinds_data() {
    // Names the reader to call. The test method goes through the names in turn and treats any
    // other as optObject, so a new kind needs a branch there.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Json>("record");       // read at key "v"
    QTest::addColumn<QString>("expected");  // compact result, "none", or "throws"

    // Absent gives an empty value of the right kind for the first three readers, and an empty
    // optional for the last.
    QTest::newRow("rawList absent") << "rawList" << j("{}") << "[]";
    QTest::newRow("rawList untouched")
        << "rawList" << j(R"({"v":[1,null,{"b":2,"a":1}]})") << R"([1,null,{"b":2,"a":1}])";
    QTest::newRow("rawList of text") << "rawList" << j(R"({"v":"[1]"})") << "throws";
    QTest::newRow("rawList of object") << "rawList" << j(R"({"v":{}})") << "throws";

    QTest::newRow("textList absent") << "textList" << j("{}") << "";
    QTest::newRow("textList mixed") << "textList" << j(R"({"v":["a",1,null]})") << "a|1|null";
    QTest::newRow("textList of text") << "textList" << j(R"({"v":"a"})") << "throws";

    QTest::newRow("object absent") << "object" << j("{}") << "{}";
    QTest::newRow("object kept in order")
        << "object" << j(R"({"v":{"z":1,"a":[]}})") << R"({"z":1,"a":[]})";
    QTest::newRow("object of array") << "object" << j(R"({"v":[{}]})") << "throws";
    QTest::newRow("object of text") << "object" << j(R"({"v":"{}"})") << "throws";
    QTest::newRow("object of false") << "object" << j(R"({"v":false})") << "throws";

    QTest::newRow("optObject absent") << "optObject" << j("{}") << kNone;
    // An empty object is present, so it must not be taken for a missing one.
    QTest::newRow("optObject empty") << "optObject" << j(R"({"v":{}})") << "{}";
    QTest::newRow("optObject of text") << "optObject" << j(R"({"v":"x"})") << "throws";
    // Zero and false are real values of the wrong kind and throw. They do not pass as absent.
    QTest::newRow("optObject of number") << "optObject" << j(R"({"v":0})") << "throws";
}

void TestJsonReaders::structureKinds() {
    QFETCH(QString, kind);
    QFETCH(Json, record);
    QFETCH(QString, expected);
    // The call runs inside outcome(), so a DecodeError from any branch becomes "throws" and can be
    // compared like a value.
    const QString got = outcome([&]() -> QString {
        if (kind == "rawList") return dumped(field::rawList(record, {"v"}));
        if (kind == "textList") return field::textList(record, {"v"}).join(QLatin1Char('|'));
        if (kind == "object") return dumped(field::object(record, {"v"}));
        const auto o = field::optObject(record, {"v"});
        return o ? dumped(*o) : kNone;
    });
    QCOMPARE(got, expected);
}

void TestJsonReaders::recordLists_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Json>("record");       // read at key "v"
    QTest::addColumn<QString>("expected");  // names joined by "|", or "throws"

    // Two of the four elements are objects. The number and the text are skipped, and the empty
    // object still makes a record with the default name.
    QTest::newRow("lenient skips non-objects")
        << "recordList" << j(R"({"v":[{"name":"a"},3,"x",{}]})") << "a|未命名";
    QTest::newRow("lenient absent") << "recordList" << j("{}") << "";
    QTest::newRow("lenient of text") << "recordList" << j(R"({"v":"x"})") << "";
    QTest::newRow("lenient of object") << "recordList" << j(R"({"v":{"name":"a"}})") << "";
    // Being lenient covers elements that are no objects, but not an object that fails its own
    // strict reading. That error passes up and the whole list fails.
    QTest::newRow("lenient fails with an element")
        << "recordList/host" << j(R"({"v":[{},{"hostInfo":"x"}]})") << "throws";

    QTest::newRow("strict in order")
        << "strictRecordList" << j(R"({"v":[{"name":"b"},{"name":"a"},{}]})") << "b|a|未命名";
    QTest::newRow("strict absent") << "strictRecordList" << j("{}") << "";
    QTest::newRow("strict empty") << "strictRecordList" << j(R"({"v":[]})") << "";
    QTest::newRow("strict non-object element")
        << "strictRecordList" << j(R"({"v":[{"name":"a"},3]})") << "throws";
    // Null inside the array is an element of the wrong kind here, although a null in place of the
    // whole array would count as absent.
    QTest::newRow("strict null element") << "strictRecordList" << j(R"({"v":[null]})") << "throws";
    QTest::newRow("strict of object")
        << "strictRecordList" << j(R"({"v":{"name":"a"}})") << "throws";
    QTest::newRow("strict of text") << "strictRecordList" << j(R"({"v":"[]"})") << "throws";
    QTest::newRow("strict fails with an element")
        << "strictRecordList/host" << j(R"({"v":[{},{"hostInfo":[]}]})") << "throws";

    QTest::newRow("record") << "record" << j(R"({"v":{"name":"a"}})") << "a";
    // Absent is read as an empty object, so the record consists of its defaults.
    QTest::newRow("record absent reads {}") << "record" << j("{}") << "未命名";
    QTest::newRow("record of array") << "record" << j(R"({"v":[{"name":"a"}]})") << "throws";
}

void TestJsonReaders::recordLists() {
    QFETCH(QString, kind);
    QFETCH(Json, record);
    QFETCH(QString, expected);
    const QString got = outcome([&]() -> QString {
        if (kind == "recordList") return names(field::recordList<Named>(record, {"v"}));
        // WithHost has no name to join, so the size is returned. It would appear only if the
        // expected exception did not come.
        if (kind == "recordList/host")
            return QString::number(field::recordList<WithHost>(record, {"v"}).size());
        if (kind == "strictRecordList") return names(field::strictRecordList<Named>(record, {"v"}));
        if (kind == "strictRecordList/host")
            return QString::number(field::strictRecordList<WithHost>(record, {"v"}).size());
        return field::record<Named>(record, {"v"}).name;
    });
    QCOMPARE(got, expected);
}

void TestJsonReaders::strictFailuresNameTheKey() {
    // The page shows this text as it is; it must say which field was wrong.
    const auto message = [](auto&& f) -> QString {
        try {
            f();
        } catch (const DecodeError& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no failure");
    };
    // Each field holds a value of the wrong kind for the reader that is applied to it below. In
    // "items" only the second element is wrong.
    const Json o = j(R"({"hostInfo":"x","totalServers":"3","tags":"a","items":[{},1],"alt":[]})");
    QCOMPARE(message([&] { field::optObject(o, {"hostInfo"}); }),
             "数据格式错误：hostInfo 应为对象");
    QCOMPARE(message([&] { field::strictWhole(o, {"totalServers"}); }),
             "数据格式错误：totalServers 应为数字");
    QCOMPARE(message([&] { field::textList(o, {"tags"}); }), "数据格式错误：tags 应为数组");
    // The list itself is an array, so the message speaks of its elements and not of the key's own
    // kind.
    QCOMPARE(message([&] { field::strictRecordList<Named>(o, {"items"}); }),
             "数据格式错误：items 的元素应为对象");
    // With several keys, the one that held the wrong value.
    QCOMPARE(message([&] { field::object(o, {"missing", "alt"}); }), "数据格式错误：alt 应为对象");
}

// ---- sections ----------------------------------------------------------------------------------

void TestJsonReaders::sections_data() {
    QTest::addColumn<Json>("raw");
    QTest::addColumn<bool>("ok");
    // "none" and "null" mean different things in this column: the parse routine was not run, or it
    // ran and was given a null.
    QTest::addColumn<QString>("data");  // what the parse routine was given, or "none" when not run
    QTest::addColumn<QString>("error");

    QTest::newRow("ok with data") << j(R"({"ok":true,"data":{"n":5}})") << true << R"({"n":5})"
                                  << kNone;
    // Once "ok" is true the error is not looked at, even if there is one.
    QTest::newRow("ok with error ignored")
        << j(R"({"ok":true,"data":[],"error":"x"})") << true << "[]" << kNone;
    QTest::newRow("ok without data passes null") << j(R"({"ok":true})") << true << "null" << kNone;
    // Only the boolean true counts. This is narrower than asBool, which also takes "true" and 1.
    QTest::newRow("ok as text is not ok")
        << j(R"({"ok":"true","data":1})") << false << kNone << "未知错误";
    QTest::newRow("ok as 1 is not ok") << j(R"({"ok":1,"data":1})") << false << kNone << "未知错误";
    QTest::newRow("not ok with error")
        << j(R"({"ok":false,"error":"连接超时"})") << false << kNone << "连接超时";
    // The error is read by its text form, so a number is shown as its digits.
    QTest::newRow("error as number") << j(R"({"ok":false,"error":503})") << false << kNone << "503";
    QTest::newRow("error null") << j(R"({"ok":false,"error":null})") << false << kNone
                                << "未知错误";
    QTest::newRow("no ok") << j(R"({"data":1,"error":"x"})") << false << kNone << "x";
    QTest::newRow("empty object") << j("{}") << false << kNone << "未知错误";
    // An absent section counts as failed with the general message. It does not throw, unlike a
    // present value that is not an object.
    QTest::newRow("absent") << Json() << false << kNone << "未知错误";
}

void TestJsonReaders::sections() {
    QFETCH(Json, raw);
    QFETCH(bool, ok);
    QFETCH(QString, data);
    QFETCH(QString, error);

    // Returns a dump of what it was given, so the data column shows the input of the routine and
    // whether it ran at all.
    const auto parse = [](const Json& d) { return dumped(d); };
    const VirtualSection<QString> v = models::_section<QString>(raw, parse);
    QCOMPARE(v.ok, ok);
    QCOMPARE(shown(v.data), data);
    QCOMPARE(shown(v.error), error);

    // The second section type must follow the same rules, so each row is checked against both.
    const PanelSection<QString> p = models::_panelSection<QString>(raw, parse);
    QCOMPARE(p.ok, ok);
    QCOMPARE(shown(p.data), data);
    QCOMPARE(shown(p.error), error);
}

void TestJsonReaders::sectionRejectsNonObjects_data() {
    QTest::addColumn<Json>("raw");
    QTest::newRow("text") << j(R"("ok")");
    QTest::newRow("array") << j(R"([{"ok":true}])");
    QTest::newRow("boolean") << j("true");
    QTest::newRow("number") << j("0");
}

void TestJsonReaders::sectionRejectsNonObjects() {
    QFETCH(Json, raw);
    bool parsed = false;
    // The assignment doubles as the return value: it records that the routine ran and supplies the
    // bool the section needs.
    const auto parse = [&](const Json&) { return parsed = true; };
    QVERIFY_THROWS_EXCEPTION(DecodeError, models::_section<bool>(raw, parse));
    QVERIFY_THROWS_EXCEPTION(DecodeError, models::_panelSection<bool>(raw, parse));
    QVERIFY(!parsed);
}

void TestJsonReaders::sectionFailsWithItsParse() {
    const Json raw = j(R"({"ok":true,"data":{"items":"x"}})");
    // Reading the list throws, because "items" is a text. The section must pass that on and not
    // turn it into a failed part with a message.
    const auto parse = [](const Json& d) { return field::rawList(d, {"items"}); };
    QVERIFY_THROWS_EXCEPTION(DecodeError, models::_section<Json>(raw, parse));
    // A failed part does not run its parse routine, so a malformed "data" there is harmless.
    QVERIFY(!models::_section<Json>(j(R"({"ok":false,"data":{"items":"x"}})"), parse).ok);
}

// ---- nesting limit ----------------------------------------------------------------------------

// A document nested a few thousand levels deep is small, but copying or printing it recurses
// once per level: outside input deeper than the limit is refused as malformed.
void TestJsonReaders::parseJsonLimitsNesting_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    // Gives n levels of arrays, so arrays(3) is [[[]]].
    const auto arrays = [](int n) { return QByteArray(n, '[') + QByteArray(n, ']'); };
    // The innermost {} is a level itself, so only n - 1 wrappers go round it: objects(3) is
    // {"a":{"a":{}}}.
    const auto objects = [](int n) {
        QByteArray text;
        for (int i = 0; i < n - 1; ++i) text += R"({"a":)";
        return text + "{}" + QByteArray(n - 1, '}');
    };
    QTest::newRow("arrays at the limit") << arrays(kMaxJsonDepth) << true;
    QTest::newRow("arrays one past") << arrays(kMaxJsonDepth + 1) << false;
    QTest::newRow("objects at the limit") << objects(kMaxJsonDepth) << true;
    QTest::newRow("objects one past") << objects(kMaxJsonDepth + 1) << false;
    // One object round arrays that already reach the limit makes one level too many, so both kinds
    // have to share a single count.
    QTest::newRow("mixed one past")
        << '{' + QByteArray(R"("k":)") + arrays(kMaxJsonDepth) + '}' << false;
    // The text is malformed anyway, as nothing is closed, but the depth check must report it
    // before a parser gets to work on it.
    QTest::newRow("far past, unclosed") << QByteArray(100000, '[') << false;
    // Brackets within quotes are plain characters. The scan has to know when it is inside a text.
    QTest::newRow("brackets inside a text do not count")
        << '"' + QByteArray(2000, '[') + '"' << true;
    // The quote after the backslash belongs to the text, so the braces are still inside it, and
    // the real depth is 1.
    QTest::newRow("an escaped quote keeps the text open")
        << QByteArray(R"(["\")") + QByteArray(2000, '{') + R"("])" << true;
    // Two backslashes are one escaped backslash, so the quote after them does close the text. The
    // arrays that follow are real and lie one level inside the outer array, which exceeds the
    // limit.
    QTest::newRow("an escaped backslash ends before the quote")
        << QByteArray(R"(["\\",)") + arrays(kMaxJsonDepth) + ']' << false;
    // Each half is one level short of the limit and the outer array adds one, so the depth is
    // exactly the limit although almost twice as many arrays are opened in all.
    QTest::newRow("depth counts open levels, not all of them")
        << '[' + arrays(kMaxJsonDepth - 1) + ',' + arrays(kMaxJsonDepth - 1) + ']' << true;
}

void TestJsonReaders::parseJsonLimitsNesting() {
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    // The check works on a range of characters and is tested on its own first, so a failure can be
    // told from one in the parser.
    QCOMPARE(nestedTooDeep(text.constData(), text.constData() + text.size()), !accepted);
    if (accepted) {
        // For accepted input the limit must change nothing: the result has to equal that of the
        // library's parser.
        QCOMPARE(dumpJson(parseJson(text)), dumpJson(Json::parse(text.toStdString())));
    } else {
        // Input that is too deep raises the same exception type as malformed JSON, so callers need
        // no extra handler for it.
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, parseJson(text));
    }
}

// Runs without a GUI application, since nothing here makes a widget, so no display is needed.
QTEST_GUILESS_MAIN(TestJsonReaders)
#include "test_json_readers.moc"
