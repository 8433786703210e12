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
#include <type_traits>

#include "models/errors.h"
#include "models/json.h"
#include "models/json_view.h"
#include "models/kept_json.h"

// ---- public readers --------------------------------------------------------------------------

// Whole number: a whole as is, a finite real truncated toward zero, a trimmed text read as a
// whole (decimal, or hexadecimal after "0x") or else as a decimal real truncated.
std::optional<qint64> asInt(JsonView v);
// True only for the boolean true, the exact text "true" and the number 1 (whole or real).
bool asBool(JsonView v);
// The elements of an array that are objects, in order; anything else gives an empty list.
QList<Json> asMapList(JsonView v);

// Local "yyyy-MM-dd HH:mm:ss" of a time stamp (seconds or milliseconds since the epoch, or an
// ISO-8601 text); "—" when absent; an unreadable text comes back unchanged.
QString formatStamp(JsonView v);
// A tree converts to a number as well: this names the view reading for it.
inline QString formatStamp(const Json& v) {
    return formatStamp(JsonView(v));
}
QString formatStamp(double epochSecondsOrMillis);
// Base-1024 size text: "0 B", "1023 B", "1.50 KB", "10.0 KB", "100 KB" … up to "PB".
QString formatBytes(double n);

// The text form of a value: a text unchanged, a whole as its digits, a real in its shortest
// round-trip form always with a point ("3.0"), booleans as "true"/"false", null as "null".
QString textForm(JsonView v);

// An ISO-8601 date-time (yyyy-MM-dd or yyyyMMdd, optional time after "T" or a blank, optional
// fraction, optional "Z" or ±HH[:mm]); without a zone the time is local. No value when unreadable.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// ---- private to the records ------------------------------------------------------------------
namespace models {

// Absent means missing or null, to every reader.
inline bool isAbsent(JsonView v) {
    return v.is_null();
}

std::optional<double> _asDouble(JsonView v);
// The value's text form; the fallback stands for absence only (an empty text stays empty).
QString _s(JsonView v, const QString& fallback = QString());
// Text forms of an array's elements (null gives "null"); absent gives an empty list; any other
// kind throws DecodeError.
QStringList _strList(JsonView v);

// The member `key` of an object, or null when the object lacks it or is no object.
JsonView member(JsonView object, const char* key);
// The same inside a tree, for a caller that keeps the member as Json.
const Json& member(const Json& object, const char* key);

// Hands `value` to `read`, which takes a view, or a tree built from the view when `read` was
// written for trees only.
template <class Read>
decltype(auto) readValue(Read&& read, JsonView value) {
    if constexpr (std::is_invocable_v<Read, JsonView>)
        return read(value);
    else
        return read(value.toJson());
}

// T::fromJson of `value`, as a view or, for a record read from trees only, as a tree. A
// record reads many members of its object: they are found once, up front.
template <class T>
T readRecord(JsonView value) {
    if constexpr (requires(JsonView v) { T::fromJson(v); }) {
        const JsonMembers members(value);
        return T::fromJson(members.view());
    } else {
        return T::fromJson(value.toJson());
    }
}

}  // namespace models

// ---- reading kinds (namespace `field`: `read` would clash with POSIX read()) -----------------
// Each takes the record's object and the key or keys in the order tried; a later key is tried
// only when every earlier one is absent. A nested key is written "outer.inner" ("hostInfo.os"):
// it is consulted only when "outer" holds an object.
namespace field {

// One key, split at its first dot: by the compiler for a key written as a literal.
struct Key {
    template <size_t N>
    consteval Key(const char (&text)[N])  // NOLINT: reads like the literal
        : Key(static_cast<const char*>(text), 0) {}
    template <class P>
    requires std::is_same_v<P, const char*>
    constexpr Key(P text)  // NOLINT: a key chosen at run time
        : Key(text, 0) {}

    const char* text;
    JsonKey outer;
    // After the first dot, when there is one.
    JsonKey inner;
    bool nested = outer.name.size() != std::string_view(text).size();
    // Whether the inner part holds further dots.
    bool deeper = inner.name.find('.') != std::string_view::npos;

private:
    constexpr Key(const char* text, int)
        : text(text), outer(part(text, false)), inner(part(text, true)) {}
    static constexpr std::string_view part(std::string_view key, bool second) {
        const size_t dot = key.find('.');
        if (dot == std::string_view::npos) return second ? std::string_view() : key;
        return second ? key.substr(dot + 1) : key.substr(0, dot);
    }
};

using Keys = std::initializer_list<Key>;

// The first present value among the keys, or null.
JsonView pick(JsonView o, Keys keys);
// The same inside a tree, for a caller that keeps the value as Json.
const Json& pick(const Json& o, Keys keys);

QString text(JsonView o, Keys keys, const QString& fallback = QString());
std::optional<QString> optText(JsonView o, Keys keys);
// The same for a text many records of one answer hold alike (a status, a region's name):
// shared through the thread's SharedTexts while one is active.
QString sharedText(JsonView o, Keys keys, const QString& fallback = QString());
std::optional<QString> optSharedText(JsonView o, Keys keys);
qint64 whole(JsonView o, Keys keys, qint64 fallback = 0);
std::optional<qint64> optWhole(JsonView o, Keys keys);
double real(JsonView o, Keys keys, double fallback = 0);
std::optional<double> optReal(JsonView o, Keys keys);
std::optional<qint64> wholeFromReal(JsonView o, Keys keys);
// Absent gives 0, a JSON number is truncated; any other kind throws.
qint64 strictWhole(JsonView o, Keys keys);
bool flag(JsonView o, Keys keys);
std::optional<bool> optFlag(JsonView o, Keys keys);
// False only for the boolean false.
bool flagOn(JsonView o, Keys keys);
// True only for the boolean true.
bool flagOff(JsonView o, Keys keys);
// ISO-8601 time; absent or unreadable gives the current local time.
QDateTime time(JsonView o, Keys keys);
// The array as it arrived; absent gives an empty array; any other kind throws.
Json rawList(JsonView o, Keys keys);
QStringList textList(JsonView o, Keys keys);
// The object (absent gives an empty object); any other kind throws.
Json object(JsonView o, Keys keys);
// The same, looked at in place.
JsonView objectView(JsonView o, Keys keys);
// The object, or no value when absent; any other kind throws.
std::optional<Json> optObject(JsonView o, Keys keys);
// The same kept as it arrived, its tree built only when looked at.
KeptJson keptObject(JsonView o, Keys keys);

// Objects of an array read by T::fromJson; non-objects skipped.
template <class T>
QList<T> recordList(JsonView o, Keys keys) {
    // asMapList's elements, read in place rather than copied first.
    const JsonView v = pick(o, keys);
    QList<T> out;
    if (!v.is_array()) return out;
    out.reserve(qsizetype(v.size()));
    for (const JsonView e : v)
        if (e.is_object()) out.append(models::readRecord<T>(e));
    return out;
}

// Absent gives an empty list; otherwise an array of objects only, each read by T::fromJson.
void requireObjectArray(JsonView v, const char* what);
template <class T>
QList<T> strictRecordList(JsonView o, Keys keys) {
    const JsonView v = pick(o, keys);
    QList<T> out;
    if (models::isAbsent(v)) return out;
    requireObjectArray(v, keys.begin()->text);
    out.reserve(qsizetype(v.size()));
    for (const JsonView e : v) out.append(models::readRecord<T>(e));
    return out;
}

// The object read by T::fromJson (absent reads an empty object).
template <class T>
T record(JsonView o, Keys keys) {
    return models::readRecord<T>(objectView(o, keys));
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
Section<T> _readSection(JsonView raw, Parse&& parse) {
    if (!raw.is_null() && !raw.is_object())
        throw DecodeError(QStringLiteral("数据格式错误：分段应为对象"));
    // Absent reads as {}, where every member is absent too.
    const JsonView o = raw;
    Section<T> s;
    if (member(o, "ok").is_boolean() && member(o, "ok").boolean()) {
        s.ok = true;
        s.data = readValue(parse, member(o, "data"));
    } else {
        const JsonView err = member(o, "error");
        s.error = err.is_null() ? QStringLiteral("未知错误") : textForm(err);
    }
    return s;
}

template <class T, class Parse>
VirtualSection<T> _section(JsonView raw, Parse&& parse) {
    return _readSection<VirtualSection, T>(raw, std::forward<Parse>(parse));
}

template <class T, class Parse>
PanelSection<T> _panelSection(JsonView raw, Parse&& parse) {
    return _readSection<PanelSection, T>(raw, std::forward<Parse>(parse));
}

}  // namespace models
