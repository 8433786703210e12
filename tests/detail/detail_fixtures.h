#pragma once
// Samples and servers as the backend sends them, for the detail page's tests, its gallery and
// its benchmark.
#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "models/json.h"
#include "models/workspace_records.h"

namespace detail_fixtures {

inline std::string isoUtc(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString();
}

// One sample object with the given members (the time is always there).
inline Json sample(const QDateTime& time,
                   std::initializer_list<std::pair<const char*, double>> members) {
    Json o = Json::object();
    o["time"] = isoUtc(time);
    for (const auto& [key, value] : members) o[key] = value;
    return o;
}

// `count` samples `stepSeconds` apart ending at `newest`, newest first as the backend sends
// them: a CPU wave, 6 of 16 GB of memory creeping up, disk at 40 %, a load and a byte counter
// that grows by about 50 KB/s.
inline Json history(int count, const QDateTime& newest, int stepSeconds = 10) {
    Json list = Json::array();
    double counter = 1.0e9;
    for (int k = 0; k < count; ++k) {  // oldest first, then turned round
        const double wave = std::sin(k / 37.0) * 18 + std::sin(k / 5.0) * 4;
        counter += stepSeconds * (51200.0 + wave * 900);
        list.push_back(sample(newest.addSecs(-qint64(count - 1 - k) * stepSeconds),
                              {{"cpuPercent", 38 + wave},
                               {"memUsed", (6.0 + k * 0.0004) * 1073741824.0},
                               {"memTotal", 16.0 * 1073741824.0},
                               {"diskUsed", 200.0e9},
                               {"diskTotal", 500.0e9},
                               {"netInBytes", counter},
                               {"netOutBytes", 5.0e8 + k * 1000.0},
                               {"load1", 1.2 + wave / 30}}));
    }
    std::reverse(list.begin(), list.end());
    return list;
}

inline Server server(bool online = true, const QString& name = QStringLiteral("web-01")) {
    return Server::fromJson(Json{{"id", "s1"},
                                 {"name", name.toStdString()},
                                 {"host", "10.0.3.21"},
                                 {"os", "Ubuntu 22.04"},
                                 {"status", online ? "online" : "offline"},
                                 {"online", online}});
}

}  // namespace detail_fixtures
