#pragma once
// Shared by the record tests of this folder: a record is turned into a JSON "view" of its
// fields, and a table row names only the members it is about.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "models/errors.h"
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
inline Json jsonOf(const std::optional<bool>& v) {
    return v ? Json(*v) : Json();
}
inline Json jsonOf(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(toStd(s));
    return out;
}

template <class T, class View>
Json viewsOf(const QList<T>& records, View view) {
    Json out = Json::array();
    for (const T& r : records) out.push_back(view(r));
    return out;
}

// A table cell; a fixture that is no JSON is a fault of the test itself.
inline Json cell(const QByteArray& text) {
    return parseJson(text);
}

// Every member of `expected` compared with the same member of `view`; numbers compare by value
// (3 equals 3.0). Empty when all agree.
inline QString mismatches(const Json& view, const Json& expected) {
    QStringList out;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString key = toQString(it.key());
        if (!view.contains(it.key())) {
            out << QStringLiteral("no member ") + key;
        } else if (view.at(it.key()) != it.value()) {
            out << key + QStringLiteral(": got ") + QString::fromUtf8(dumpJson(view.at(it.key()))) +
                       QStringLiteral(", want ") + QString::fromUtf8(dumpJson(it.value()));
        }
    }
    return out.join(QStringLiteral("; "));
}

// Record kinds by name, so that one table can hold rows of several records.
using ViewFn = std::function<Json(const Json&)>;
using ViewTable = std::map<std::string, ViewFn>;

// What reading `input` as `kind` did: the view, or the failure's kind and text.
struct Reading {
    std::optional<Json> view;
    bool decodeError = false;
    QString failure;
};

inline Reading readAs(const ViewTable& table, const QString& kind, const Json& input) {
    Reading r;
    try {
        r.view = table.at(kind.toStdString())(input);
    } catch (const DecodeError& e) {
        r.decodeError = true;
        r.failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        r.failure = QString::fromUtf8(e.what());
    }
    return r;
}
