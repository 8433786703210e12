#pragma once
// Shared by the record tests: a record is turned into a JSON "view" of its fields, optional
// fields read as null so one table column says "no value" as plainly as a value, and a table
// row names only the members it is about.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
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

// True when `t` lies within the moments bracketing the read, i.e. it was stamped "now".
inline bool stampedBetween(const QDateTime& t, const QDateTime& before, const QDateTime& after) {
    return t.isValid() && before <= t && t <= after;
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

// A table of readings: the record kind, the JSON it is read from, and the members its view
// must hold (others are not looked at).
inline void addReadColumns() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
}

// Runs one row of a reading table.
inline void checkRead(const ViewTable& table) {
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Reading r = readAs(table, kind, cell(input));
    QVERIFY2(r.view, qPrintable(r.failure));
    const QString diff = mismatches(*r.view, cell(expected));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// A table of inputs that must fail with a DecodeError: the record kind and the JSON.
inline void addMalformedColumns() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
}

// Runs one row of a malformed-input table.
inline void checkMalformed(const ViewTable& table) {
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    const Reading r = readAs(table, kind, cell(input));
    QVERIFY2(r.decodeError, r.view ? "read without failing" : qPrintable(r.failure));
}
