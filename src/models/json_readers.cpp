/*
 * Turns loosely typed JSON values into Qt and C++ values, and numbers or ISO-8601 texts into
 * display strings. A keyed reader first lets find walk its keys to a present value, then hands
 * that view to a converter such as asInt, _asDouble or textForm. Number texts are trimmed and
 * checked against a hand-written grammar before std::from_chars converts them, and time stamps try
 * that number reading before the ISO parser. Unreadable input ends as an empty optional or a
 * default in the lenient readers and as a DecodeError in the strict ones. The two static Json
 * values are constants that returned references and views can point at.
 */
#include "models/json_readers.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "models/shared_texts.h"

namespace {

// Gives the tree readers something to refer to when a member is absent. They return const Json&,
// so the null has to outlive the call.
const Json& nullJson() {
    static const Json null;
    return null;
}

// Static because objectView returns a view that looks at its value in place; a temporary object
// would be gone before the caller read it.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// ---- numbers in text -------------------------------------------------------------------------

// 2^63 as a double: the first value past the int64 range on either side of a truncation.
constexpr double kTwo63 = 9223372036854775808.0;

// Toward zero; no value outside the int64 range (converting there would be undefined) and for
// NaN, which fails both comparisons.
std::optional<qint64> truncated(double d) {
    // The upper bound is strict because the largest qint64, 2^63 - 1, has no exact double and
    // rounds up to 2^63. The lower bound is inclusive because -2^63 is exact. So
    // -9223372036854775808.0 converts and 9223372036854775808.0 does not. The test is negated so
    // that NaN lands in the rejecting branch.
    if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;
    return qint64(d);
}

// Compared by hand rather than with std::isspace, which depends on the locale and is undefined for
// the negative char values that UTF-8 bytes can have.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimAscii(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Trims as QString::trimmed does. Number texts are ASCII, so the Unicode pass (which needs a
// conversion) only runs when a non-ASCII byte sits at either end; `spill` holds its result.
std::string_view trimmedText(std::string_view s, std::string& spill) {
    // Stripping ASCII blanks first is enough to choose the path: an ASCII byte left at both ends
    // means no blank remains there. With an ideographic space before "42" the first byte is 0x80
    // or above, so the Unicode pass runs. The returned view points into the input or into `spill`,
    // so both must outlive it.
    s = trimAscii(s);
    if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 &&
                      static_cast<unsigned char>(s.back()) < 0x80))
        return s;
    spill = QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed().toStdString();
    return spill;
}

// Optional sign, then decimal digits or hexadecimal digits after "0x". Leading zeros stay
// decimal: "010" is ten, never eight.
std::optional<qint64> wholeFromText(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal, stops at the x and is
    // rejected below. The prefix is removed by hand because from_chars does not skip it, even in
    // base 16.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // from_chars would take a second sign here; only digits may follow.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    quint64 magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // from_chars succeeds on a leading part of the text, so "12ab" would give 12 without the check
    // that it stopped at the end.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        // The negative side reaches one further than the positive. "-9223372036854775808" has
        // magnitude 2^63, which equals maxPositive + 1 and is accepted; subtracting it from zero
        // in unsigned arithmetic wraps to the bit pattern of the lowest qint64, where negating a
        // signed value would overflow.
        if (magnitude > maxPositive + 1) return std::nullopt;
        return qint64(0 - magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return qint64(magnitude);
}

// Where the first significant digit of a validated mantissa sits relative to the point, plus
// the exponent; only used to tell an overflow from an underflow, so it saturates.
long long decimalMagnitude(std::string_view mantissa, std::string_view exponent) {
    long long position = 0;
    const size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    const size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        position = (long long)(whole.size() - firstWhole);
    } else {
        const size_t firstFraction = fraction.find_first_not_of('0');
        // A mantissa of zeros has no significant digit; the 0 returned here makes the caller
        // choose 0.0 over infinity, whatever the exponent.
        if (firstFraction == std::string_view::npos) return 0;
        position = -(long long)firstFraction;
    }
    long long e = 0;
    bool negative = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        negative = exponent.front() == '-';
        exponent.remove_prefix(1);
    }
    for (char c : exponent) {
        e = e * 10 + (c - '0');
        // Stops before a long run of exponent digits can overflow the accumulator. Past this size
        // the exponent decides the sign of the sum for a mantissa of realistic length.
        if (e > 1'000'000'000) break;
    }
    return position + (negative ? -e : e);
}

// A decimal real: optional sign, digits with an optional fraction (".5" and "5." too), an
// optional exponent. No "nan", no "inf", no hexadecimal floats: QString::toDouble and strtod
// take those. An overflow gives an infinity, which every caller rejects as not finite.
std::optional<double> realFromText(std::string_view s) {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    const char* p = begin;
    bool negative = false;
    // The sign is kept aside since from_chars rejects a leading '+'. It is put back on the result,
    // so "-0" gives negative zero.
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* const mantissaBegin = p;
    size_t digits = 0;
    while (p != end && isDigit(*p)) ++p, ++digits;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p)) ++p, ++digits;
    }
    // Digits on both sides of the point are counted together, which lets ".5" and "5." pass while
    // "." and an empty text fail.
    if (digits == 0) return std::nullopt;
    const char* const mantissaEnd = p;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        const char* const expDigits = p;
        while (p != end && isDigit(*p)) ++p;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are no numbers.
        if (p == expDigits) return std::nullopt;
    }
    if (p != end) return std::nullopt;

    double value = 0;
    const auto [stop, ec] = std::from_chars(mantissaBegin, end, value);
    // from_chars reports overflow and underflow with the same error and leaves `value` untouched,
    // so the text itself has to tell which one it was.
    if (ec == std::errc::result_out_of_range) {
        const std::string_view mantissa(mantissaBegin, size_t(mantissaEnd - mantissaBegin));
        const std::string_view exponent =
            mantissaEnd == end ? std::string_view()
                               : std::string_view(mantissaEnd + 1, size_t(end - mantissaEnd - 1));
        value = decimalMagnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity()
                                                         : 0.0;
    } else if (ec != std::errc() || stop != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A text that reads as a number in the sense of asInt: whole (decimal or hex) or decimal real.
std::optional<double> numberFromText(std::string_view s) {
    if (auto w = wholeFromText(s)) return double(*w);
    return realFromText(s);
}

// ---- objects and keys ------------------------------------------------------------------------

// "outer.inner" goes down one object per dot, and only through objects.
JsonView path(JsonView o, std::string_view key) {
    JsonView at = o;
    for (;;) {
        const size_t dot = key.find('.');
        if (dot == std::string_view::npos) return at.member(key);
        at = at.member(key.substr(0, dot));
        // A text, number or array in the middle of the path ends the search with null, the same
        // answer as for a missing member.
        if (!at.is_object()) return {};
        key.remove_prefix(dot + 1);
    }
}

// Uses the split already stored in the Key. Without a dot one lookup does, with one dot the
// two-key lookup does, and the string walk above is left for deeper keys: "a.b.c" looks up "a"
// here and passes "b.c" on.
JsonView path(JsonView o, const field::Key& key) {
    if (!key.nested) return o.member(key.outer);
    if (!key.deeper) return o.member(key.outer, key.inner);
    const JsonView outer = o.member(key.outer);
    if (!outer.is_object()) return {};
    return path(outer, key.inner.name);
}

struct Found {
    JsonView value;
    const char* key;  // the key that held the value; the first key when none did
};

Found find(JsonView o, field::Keys keys) {
    for (const field::Key& key : keys) {
        const JsonView v = path(o, key);
        // A JSON null counts as absent and lets the next key be tried, while false, 0 and an empty
        // text count as present and end the search. For {"a": null, "b": 0} the keys "a", "b" give
        // 0 and report "b".
        if (!v.is_null()) return {v, key.text};
    }
    return {JsonView(), keys.size() ? keys.begin()->text : ""};
}

[[noreturn]] void fail(const char* key, const char* wanted) {
    // The two-argument form of arg fills both places in one pass, so a percent sign followed by a
    // digit inside the key is not taken for a placeholder.
    throw DecodeError(QStringLiteral("数据格式错误：%1 %2")
                          .arg(QString::fromUtf8(key), QString::fromUtf8(wanted)));
}

// `key` names the field in the error message and may be null for a caller that has no key to
// report. Elements of any kind are accepted, since textForm has a text for each of them.
QStringList strListOf(JsonView v, const char* key) {
    QStringList out;
    if (v.is_null()) return out;
    if (!v.is_array()) {
        if (key) fail(key, "应为数组");
        throw DecodeError(QStringLiteral("数据格式错误：应为数组"));
    }
    out.reserve(qsizetype(v.size()));
    for (const JsonView e : v) out.append(textForm(e));
    return out;
}

// ---- text form of a real ---------------------------------------------------------------------

QString realText(double d) {
    if (!std::isfinite(d))
        return std::isnan(d) ? QStringLiteral("nan")
               : d > 0       ? QStringLiteral("inf")
                             : QStringLiteral("-inf");
    // Fixed notation where people read it as a plain number, the exponent form outside (where
    // the fixed form would run to hundreds of digits); both are the shortest that reads back.
    const double a = std::fabs(d);
    // Zero is listed separately because it lies below the 1e-7 bound but should still read "0.0".
    // The bounds also keep the fixed form short enough for the buffer.
    const bool fixed = a == 0 || (a >= 1e-7 && a < 1e21);
    char buf[64];
    const auto r = fixed ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view s(buf, size_t(r.ptr - buf));
    // A point in the digits means the text already reads as a real, with or without an exponent,
    // and is done.
    if (s.find('.') != std::string_view::npos)
        return QString::fromLatin1(s.data(), qsizetype(s.size()));
    // Here the shortest form has no point, so ".0" goes after the digits and before any exponent:
    // 3 gives "3" and becomes "3.0", 1e21 gives "1e+21" and becomes "1.0e+21".
    const size_t e = s.find('e');
    QString out =
        QString::fromLatin1(s.data(), qsizetype(e == std::string_view::npos ? s.size() : e));
    out += QLatin1String(".0");
    if (e != std::string_view::npos) out += QLatin1String(s.data() + e, qsizetype(s.size() - e));
    return out;
}

// ---- time stamps -----------------------------------------------------------------------------

// Milliseconds of 0001-01-01 and 10000-01-01 UTC, a day wider on each side for the zone shift;
// the year is checked exactly after the conversion to local time.
constexpr double kFirstMs = -62135596800000.0 - 86400000.0;
constexpr double kLastMs = 253402300800000.0 + 86400000.0;

// Expects a time that passed printable; the four-digit year holds for 1 to 9999. The numbers are
// formatted directly, so the result does not follow the user's locale.
QString stampText(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                             h.hour(), h.minute(), h.second());
}

bool printable(const QDateTime& t) {
    return t.isValid() && t.date().year() >= 1 && t.date().year() <= 9999;
}

// Takes seconds or milliseconds and tells them apart by size. 1700000000 is below the bound and is
// multiplied to 1700000000000 ms; 1700000000000 is above it and stays as it is, so both give the
// same moment. The bound itself and negative numbers count as seconds.
std::optional<QString> stampFromNumber(double n) {
    if (!std::isfinite(n)) return std::nullopt;
    const double ms = std::trunc(n > 200000000000.0 ? n : n * 1000.0);
    // Must come before the qint64 conversion, which is undefined for values out of range. It also
    // catches a large negative number whose multiplication by 1000 ran to minus infinity.
    if (!(ms >= kFirstMs && ms <= kLastMs)) return std::nullopt;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ms));
    // The range above is a day wider at both ends, so a moment can still fall into year 10000 or
    // before year 1 once shifted to local time.
    if (!printable(t)) return std::nullopt;
    return stampText(t);
}

// Takes the same text twice, as UTF-8 for the number reading and as a QString for the ISO reading
// and the fallback. The number is tried first, so a text of digits alone is an epoch value here,
// not a compact date. A number outside the printable years returns the original without an ISO
// attempt.
QString stampFromText(std::string_view utf8, const QString& original) {
    std::string spill;
    const std::string_view trimmed = trimmedText(utf8, spill);
    if (trimmed.empty()) return original;
    if (auto n = numberFromText(trimmed)) return stampFromNumber(*n).value_or(original);
    if (auto t = parseIsoDateTime(original); t && printable(*t)) return stampText(*t);
    return original;
}

// ---- ISO-8601 --------------------------------------------------------------------------------

struct Cursor {
    const QChar* p;
    const QChar* end;

    bool atEnd() const { return p == end; }
    bool eat(char c) {
        if (p != end && *p == QLatin1Char(c)) return ++p, true;
        return false;
    }
    bool eatAny(std::string_view set) {
        // The ASCII test must precede the narrowing to char. Without it U+0154 would be cut to
        // 0x54 and pass for a 'T'.
        if (p == end || p->unicode() > 0x7f ||
            set.find(char(p->unicode())) == std::string_view::npos)
            return false;
        return ++p, true;
    }
    // Compares code units rather than calling QChar::isDigit, which also accepts digits of other
    // scripts that the arithmetic in digits could not convert.
    bool peekDigit() const { return p != end && p->unicode() >= '0' && p->unicode() <= '9'; }
    // Reads exactly `count` digits. On failure the digits read so far stay consumed and `out`
    // holds a partial number, so the caller has to give up rather than try another form.
    bool digits(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (!peekDigit()) return false;
            out = out * 10 + (p++->unicode() - '0');
        }
        return true;
    }
};

}  // namespace

// ---- public readers --------------------------------------------------------------------------

std::optional<qint64> asInt(JsonView v) {
    switch (v.type()) {
        case Json::value_t::number_integer:
            return v.integer();
        case Json::value_t::number_unsigned: {
            const auto u = v.unsignedInteger();
            // Values above the qint64 maximum give no value instead of wrapping to a negative
            // number.
            if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
            return qint64(u);
        }
        case Json::value_t::number_float:
            return truncated(v.real());
        case Json::value_t::string: {
            std::string spill;
            const std::string_view s = trimmedText(v.text(), spill);
            if (s.empty()) return std::nullopt;
            // Trying the whole first keeps every digit. "9007199254740993" read through a double
            // would come back as 9007199254740992. Texts like "3.9" or "1e3" fail here and reach
            // the real reading, which gives 3 and 1000.
            if (auto w = wholeFromText(s)) return w;
            if (auto d = realFromText(s)) return truncated(*d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

bool asBool(JsonView v) {
    switch (v.type()) {
        case Json::value_t::boolean:
            return v.boolean();
        case Json::value_t::string:
            // The text is compared untrimmed and with its case, and number texts are not
            // converted: " true", "True" and "1" are all false.
            return v.text() == "true";
        case Json::value_t::number_integer:
            return v.integer() == 1;
        case Json::value_t::number_unsigned:
            return v.unsignedInteger() == 1;
        case Json::value_t::number_float:
            return v.real() == 1.0;
        default:
            return false;
    }
}

// Elements are copied into trees of their own, so the list stays valid after the viewed document
// is gone.
QList<Json> asMapList(JsonView v) {
    QList<Json> out;
    if (!v.is_array()) return out;
    for (const JsonView e : v) {
        if (e.is_object()) out.append(e.toJson());
    }
    return out;
}

QString formatStamp(JsonView v) {
    switch (v.type()) {
        case Json::value_t::null:
            return QStringLiteral("—");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // A number outside the printable years is shown as its plain text form rather than as
            // a date.
            if (auto s = stampFromNumber(v.real())) return *s;
            return textForm(v);
        case Json::value_t::string: {
            const std::string_view s = v.text();
            return stampFromText(s, textFromUtf8(s));
        }
        default: {
            const QString text = textForm(v);
            return stampFromText(text.toStdString(), text);
        }
    }
}

QString formatStamp(double epochSecondsOrMillis) {
    if (auto s = stampFromNumber(epochSecondsOrMillis)) return *s;
    return realText(epochSecondsOrMillis);
}

// Divides by 1024 until the value drops below it or PB is reached, then shows about three digits.
// 1536 becomes 1.5 after one step, is below 10 and prints as "1.50 KB"; plain bytes print without
// decimals.
QString formatBytes(double n) {
    // NaN counts as nothing, like zero and below.
    if (!(n > 0)) return QStringLiteral("0 B");
    // Beyond 2^63 bytes ("8192 PB") no size is real: clamped there rather than shown as
    // hundreds of digits.
    n = std::min(n, kTwo63);
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    // The unit limit keeps the index inside the table. A clamped 2^63 is divided five times,
    // leaves 2^13 = 8192 and stays in PB although it is above 1024.
    while (n >= 1024 && unit < 5) {
        n /= 1024;
        ++unit;
    }
    const int decimals = (unit == 0 || n >= 100) ? 0 : n >= 10 ? 1 : 2;
    return QString::number(n, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString textForm(JsonView v) {
    switch (v.type()) {
        case Json::value_t::string:
            return textFromUtf8(v.text());
        case Json::value_t::number_integer:
            return QString::number(v.integer());
        case Json::value_t::number_unsigned:
            return QString::number(v.unsignedInteger());
        case Json::value_t::number_float:
            return realText(v.real());
        case Json::value_t::boolean:
            return v.boolean() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::null:
            return QStringLiteral("null");
        default:
            // A value built in code may hold invalid UTF-8; showing it must not throw.
            return toQString(v.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Walks the text once from left to right and gives up at the first mismatch. With a zone the
// moment is converted to local time, so all results are local. Hours alone are enough after the
// date, but minutes and seconds need their colons.
std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    const QString t = text.trimmed();
    // The cursor points into `t`, which is why the trimmed copy is a named local and not a
    // temporary.
    Cursor c{t.constData(), t.constData() + t.size()};

    int year = 0, month = 0, day = 0;
    if (!c.digits(4, year)) return std::nullopt;
    // The first separator decides the form of the whole date: "2024-01-31" and "20240131" pass,
    // the mixed "2024-0131" does not.
    if (c.eat('-')) {
        if (!c.digits(2, month) || !c.eat('-') || !c.digits(2, day)) return std::nullopt;
    } else if (!c.digits(2, month) || !c.digits(2, day)) {
        return std::nullopt;
    }
    const QDate date(year, month, day);  // invalid for year 0, month 13, 30 February …
    if (!date.isValid()) return std::nullopt;
    if (c.atEnd()) {
        const QDateTime local(date, QTime(0, 0));
        return local.isValid() ? std::optional(local) : std::nullopt;
    }

    if (!c.eatAny("Tt ")) return std::nullopt;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!c.digits(2, hour)) return std::nullopt;
    if (c.eat(':')) {
        if (!c.digits(2, minute)) return std::nullopt;
        if (c.eat(':')) {
            if (!c.digits(2, second)) return std::nullopt;
            if (c.eatAny(".,")) {
                if (!c.peekDigit()) return std::nullopt;
                // Milliseconds are all a QDateTime keeps; further digits are dropped.
                int scale = 100;
                // Each digit weighs a tenth of the one before, and from the fourth on the integer
                // scale is 0. ".1239" adds 100 + 20 + 3 + 0 = 123 ms.
                while (c.peekDigit()) {
                    ms += scale * (c.p++->unicode() - '0');
                    scale /= 10;
                }
            }
        }
    }
    // Two digits can reach 99, so the ranges are checked before the QTime is built. A leap second
    // written as 60 is refused.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime time(hour, minute, second, ms);

    if (c.atEnd()) {
        const QDateTime local(date, time);
        // A local time inside a daylight-saving gap names no moment.
        return local.isValid() ? std::optional(local) : std::nullopt;
    }
    int offsetSeconds = 0;
    if (!c.eatAny("Zz")) {
        // Looks at the sign before eatAny steps past it; the atEnd return above guarantees a
        // character to look at.
        const bool west = c.p->unicode() == '-';
        if (!c.eatAny("+-")) return std::nullopt;
        int oh = 0, om = 0;
        if (!c.digits(2, oh)) return std::nullopt;
        if (c.eat(':')) {
            // Offset minutes may follow a colon, follow directly or be left out: "+05:30", "+0530"
            // and "+05" are accepted, while "+053" and "+05:" fail.
            if (!c.digits(2, om)) return std::nullopt;
        } else if (c.peekDigit() && !c.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (west ? -1 : 1);
    }
    if (!c.atEnd()) return std::nullopt;
    // The offset is how far the written clock runs ahead of UTC, so it is subtracted.
    // "2024-01-01T02:00+08:00" goes back eight hours to 2023-12-31 18:00 UTC and is then expressed
    // in local time; addSecs carries the date along.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds).toLocalTime();
}

// ---- private to the records ------------------------------------------------------------------
namespace models {

// Numbers and decimal texts become a finite double. Unlike asInt it does not know hexadecimal, so
// "0x10" gives no value here and 16 there. Booleans give no value either.
std::optional<double> _asDouble(JsonView v) {
    switch (v.type()) {
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            const double d = v.real();
            if (!std::isfinite(d)) return std::nullopt;
            return d;
        }
        case Json::value_t::string: {
            std::string spill;
            const std::string_view s = trimmedText(v.text(), spill);
            const auto d = realFromText(s);
            // realFromText reports an overflow such as "1e400" as infinity, which is turned into
            // no value here.
            if (!d || !std::isfinite(*d)) return std::nullopt;
            return d;
        }
        default:
            return std::nullopt;
    }
}

QString _s(JsonView v, const QString& fallback) {
    return v.is_null() ? fallback : textForm(v);
}

QStringList _strList(JsonView v) {
    return strListOf(v, nullptr);
}

JsonView member(JsonView object, const char* key) {
    return object.member(key);
}

// The reference leads into `object`, or to the shared null when the member is absent, so it must
// not be kept longer than `object`.
const Json& member(const Json& object, const char* key) {
    const Json* found = JsonView(object).member(key).tree();
    return found ? *found : nullJson();
}

}  // namespace models

// ---- reading kinds ---------------------------------------------------------------------------
namespace field {

// The choice rests on presence alone. A present value that the reading kind cannot use does not
// send the lenient readers on to a later key; they fall back to their default instead.
JsonView pick(JsonView o, Keys keys) {
    return find(o, keys).value;
}

const Json& pick(const Json& o, Keys keys) {
    const Json* found = find(o, keys).value.tree();
    return found ? *found : nullJson();
}

QString text(JsonView o, Keys keys, const QString& fallback) {
    return models::_s(pick(o, keys), fallback);
}

std::optional<QString> optText(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    if (v.is_null()) return std::nullopt;
    return textForm(v);
}

namespace {

// A text goes to SharedTexts by its raw UTF-8, with a function that can build the QString. Other
// kinds have no raw text to look up and are formatted directly.
QString sharedTextForm(JsonView v) {
    if (!v.is_string()) return textForm(v);
    return SharedTexts::text(v.text(), [&] { return textForm(v); });
}

}  // namespace

QString sharedText(JsonView o, Keys keys, const QString& fallback) {
    const JsonView v = pick(o, keys);
    return v.is_null() ? fallback : sharedTextForm(v);
}

std::optional<QString> optSharedText(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    if (v.is_null()) return std::nullopt;
    return sharedTextForm(v);
}

// The fallback covers an unusable value as well as an absent one: "abc" and a number beyond 64
// bits both give it, unlike strictWhole, which throws for them.
qint64 whole(JsonView o, Keys keys, qint64 fallback) {
    return asInt(pick(o, keys)).value_or(fallback);
}

std::optional<qint64> optWhole(JsonView o, Keys keys) {
    return asInt(pick(o, keys));
}

double real(JsonView o, Keys keys, double fallback) {
    return models::_asDouble(pick(o, keys)).value_or(fallback);
}

std::optional<double> optReal(JsonView o, Keys keys) {
    return models::_asDouble(pick(o, keys));
}

// Goes through a double, so hexadecimal text is refused, unlike in optWhole, and wholes beyond
// 2^53 can lose their last digits.
std::optional<qint64> wholeFromReal(JsonView o, Keys keys) {
    const auto d = models::_asDouble(pick(o, keys));
    if (!d) return std::nullopt;
    return truncated(*d);
}

qint64 strictWhole(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    if (f.value.is_null()) return 0;
    // Checked before asInt, which would also accept a number written as text: "5" has to fail
    // here.
    if (!f.value.is_number()) fail(f.key, "应为数字");
    const auto n = asInt(f.value);
    // A count beyond 64 bits is as unusable as a text where a number must stand.
    if (!n) fail(f.key, "超出整数范围");
    return *n;
}

bool flag(JsonView o, Keys keys) {
    return asBool(pick(o, keys));
}

// Separates absent from false: a missing or null member gives no value, while a present one that
// asBool does not recognise gives false.
std::optional<bool> optFlag(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    if (v.is_null()) return std::nullopt;
    return asBool(v);
}

// For switches that are on by default. Absence, null and even the text "false" leave the flag on.
bool flagOn(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    return !(v.is_boolean() && !v.boolean());
}

// Stricter than flag, which also accepts "true" and 1; here both give false.
bool flagOff(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    return v.is_boolean() && v.boolean();
}

QDateTime time(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    if (!v.is_null()) {
        // Goes through the text form, so a whole such as 20240131 is read as a compact date as
        // well.
        if (auto t = parseIsoDateTime(textForm(v))) return *t;
    }
    // The clock is read at each call, so two absent fields of one record can differ slightly.
    return QDateTime::currentDateTime();
}

Json rawList(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    if (f.value.is_null()) return Json::array();
    if (!f.value.is_array()) fail(f.key, "应为数组");
    return f.value.toJson();
}

// Passes on the key that was found, so an error names the key whose value was no array and not
// just the first one tried.
QStringList textList(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    return strListOf(f.value, f.key);
}

Json object(JsonView o, Keys keys) {
    return objectView(o, keys).toJson();
}

JsonView objectView(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    if (f.value.is_null()) return emptyObject();
    if (!f.value.is_object()) fail(f.key, "应为对象");
    return f.value;
}

// Keeps an absent object apart from an empty one, which object and objectView do not.
std::optional<Json> optObject(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    if (f.value.is_null()) return std::nullopt;
    if (!f.value.is_object()) fail(f.key, "应为对象");
    return f.value.toJson();
}

KeptJson keptObject(JsonView o, Keys keys) {
    const Found f = find(o, keys);
    if (f.value.is_null()) return std::nullopt;
    if (!f.value.is_object()) fail(f.key, "应为对象");
    return KeptJson::of(f.value);
}

// Goes through the whole array before strictRecordList builds its first record, so one wrong
// element fails the list before any element is read. `what` is just the name put into the message.
void requireObjectArray(JsonView v, const char* what) {
    if (!v.is_array()) fail(what, "应为数组");
    for (const JsonView e : v) {
        if (!e.is_object()) fail(what, "的元素应为对象");
    }
}

}  // namespace field
