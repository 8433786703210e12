#pragma once
// Lenient readers of backend JSON and the two display formatters every screen uses.
//
// Record factories never look at a JSON value directly: they read each field through one of
// the reading kinds in namespace `field`, so a factory is a short table of key, kind and default.
// The lenient kinds turn an unexpected value into no value, false, an empty list or the default;
// the strict kinds throw DecodeError, which fails the record and the whole answer holding it.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

#include "models/errors.h"
#include "models/json.h"

// ---- public readers --------------------------------------------------------------------------

// Whole number: a whole as is, a finite real truncated toward zero, a trimmed text read as a
// whole (decimal, or hexadecimal after "0x") or else as a decimal real truncated.
std::optional<qint64> asInt(const Json& v);
// True only for the boolean true, the exact text "true" and the number 1 (whole or real).
bool asBool(const Json& v);
// The elements of an array that are objects, in order; anything else gives an empty list.
QList<Json> asMapList(const Json& v);

// Local "yyyy-MM-dd HH:mm:ss" of a time stamp (seconds or milliseconds since the epoch, or an
// ISO-8601 text); "—" when absent; an unreadable text comes back unchanged.
QString formatStamp(const Json& v);
QString formatStamp(double epochSecondsOrMillis);
// Base-1024 size text: "0 B", "1023 B", "1.50 KB", "10.0 KB", "100 KB" … up to "PB".
QString formatBytes(double n);

// The text form of a value: a text unchanged, a whole as its digits, a real in its shortest
// round-trip form always with a point ("3.0"), booleans as "true"/"false", null as "null".
QString textForm(const Json& v);

// An ISO-8601 date-time (yyyy-MM-dd or yyyyMMdd, optional time after "T" or a blank, optional
// fraction, optional "Z" or ±HH[:mm]); without a zone the time is local. No value when unreadable.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// ---- private to the records ------------------------------------------------------------------
namespace models {

// Absent means missing or null, to every reader.
inline bool isAbsent(const Json& v) { return v.is_null(); }

std::optional<double> _asDouble(const Json& v);
// The value's text form; the fallback stands for absence only (an empty text stays empty).
QString _s(const Json& v, const QString& fallback = QString());
// Text forms of an array's elements (null gives "null"); absent gives an empty list; any other
// kind throws DecodeError.
QStringList _strList(const Json& v);

// The member `key` of an object, or null when the object lacks it or is no object.
const Json& member(const Json& object, const char* key);

}  // namespace models

// ---- reading kinds (namespace `field`: `read` would clash with POSIX read()) -----------------
// Each takes the record's object and the key or keys in the order tried; a later key is tried
// only when every earlier one is absent. A nested key is written "outer.inner" ("hostInfo.os"):
// it is consulted only when "outer" holds an object.
namespace field {

using Keys = std::initializer_list<const char*>;

// The first present value among the keys, or null.
const Json& pick(const Json& o, Keys keys);

QString text(const Json& o, Keys keys, const QString& fallback = QString());
std::optional<QString> optText(const Json& o, Keys keys);
qint64 whole(const Json& o, Keys keys, qint64 fallback = 0);
std::optional<qint64> optWhole(const Json& o, Keys keys);
double real(const Json& o, Keys keys, double fallback = 0);
std::optional<double> optReal(const Json& o, Keys keys);
std::optional<qint64> wholeFromReal(const Json& o, Keys keys);
// Absent gives 0, a JSON number is truncated; any other kind throws.
qint64 strictWhole(const Json& o, Keys keys);
bool flag(const Json& o, Keys keys);
std::optional<bool> optFlag(const Json& o, Keys keys);
// False only for the boolean false.
bool flagOn(const Json& o, Keys keys);
// True only for the boolean true.
bool flagOff(const Json& o, Keys keys);
// ISO-8601 time; absent or unreadable gives the current local time.
QDateTime time(const Json& o, Keys keys);
// The array as it arrived; absent gives an empty array; any other kind throws.
Json rawList(const Json& o, Keys keys);
QStringList textList(const Json& o, Keys keys);
// The object (absent gives an empty object); any other kind throws.
Json object(const Json& o, Keys keys);
// The object, or no value when absent; any other kind throws.
std::optional<Json> optObject(const Json& o, Keys keys);

// Objects of an array read by T::fromJson; non-objects skipped.
template <class T>
QList<T> recordList(const Json& o, Keys keys) {
    // asMapList's elements, read in place rather than copied first.
    const Json& v = pick(o, keys);
    QList<T> out;
    if (!v.is_array()) return out;
    out.reserve(qsizetype(v.size()));
    for (const Json& e : v)
        if (e.is_object()) out.append(T::fromJson(e));
    return out;
}

// Absent gives an empty list; otherwise an array of objects only, each read by T::fromJson.
void requireObjectArray(const Json& v, const char* what);
template <class T>
QList<T> strictRecordList(const Json& o, Keys keys) {
    const Json& v = pick(o, keys);
    QList<T> out;
    if (models::isAbsent(v)) return out;
    requireObjectArray(v, *keys.begin());
    out.reserve(qsizetype(v.size()));
    for (const Json& e : v) out.append(T::fromJson(e));
    return out;
}

// The object read by T::fromJson (absent reads an empty object).
template <class T>
T record(const Json& o, Keys keys) {
    return T::fromJson(object(o, keys));
}

}  // namespace field

// ---- sections ---------------------------------------------------------------------------------
// Parts of an answer that fail independently; `data` only when ok, `error` only when not.
template <class T>
struct VirtualSection {
    bool ok = false;
    std::optional<T> data;
    std::optional<QString> error;
};

template <class T>
struct PanelSection {
    bool ok = false;
    std::optional<T> data;
    std::optional<QString> error;
};

namespace models {

// raw must be an object or absent (absent counts as {}); ok only for the boolean true.
template <template <class> class Section, class T, class Parse>
Section<T> _readSection(const Json& raw, Parse&& parse) {
    static const Json empty = Json::object();
    if (!raw.is_null() && !raw.is_object()) throw DecodeError(QStringLiteral("数据格式错误：分段应为对象"));
    const Json& o = raw.is_null() ? empty : raw;
    Section<T> s;
    if (member(o, "ok").is_boolean() && member(o, "ok").get<bool>()) {
        s.ok = true;
        s.data = parse(member(o, "data"));
    } else {
        const Json& err = member(o, "error");
        s.error = err.is_null() ? QStringLiteral("未知错误") : textForm(err);
    }
    return s;
}

template <class T, class Parse>
VirtualSection<T> _section(const Json& raw, Parse&& parse) {
    return _readSection<VirtualSection, T>(raw, std::forward<Parse>(parse));
}

template <class T, class Parse>
PanelSection<T> _panelSection(const Json& raw, Parse&& parse) {
    return _readSection<PanelSection, T>(raw, std::forward<Parse>(parse));
}

}  // namespace models
