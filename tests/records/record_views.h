#pragma once
// Shared by the record tests: optional fields as JSON, so one table column can say "no value"
// (null) as plainly as it says a value.
#include <QDateTime>
#include <QString>
#include <optional>

#include "models/json.h"

inline Json jsonOf(const std::optional<QString>& v) {
    return v ? Json(toStd(*v)) : Json();
}
inline Json jsonOf(const std::optional<qint64>& v) {
    return v ? Json(*v) : Json();
}
inline Json jsonOf(const std::optional<double>& v) {
    return v ? Json(*v) : Json();
}

// Parses a table cell; a test fixture that is no JSON is a fault of the test itself.
inline Json cell(const QByteArray& text) {
    return parseJson(text);
}

// True when `t` lies within the moments bracketing the read, i.e. it was stamped "now".
inline bool stampedBetween(const QDateTime& t, const QDateTime& before, const QDateTime& after) {
    return t.isValid() && before <= t && t <= after;
}
