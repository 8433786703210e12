/*
 * Holds the sample workspaces and the list of route-adding functions that the demo's areas fill in
 * before main runs. A DemoRoutes constructor appends a function to that list, and addAllRoutes
 * later calls each one with the backend, so it has to run after static initialisation. The
 * handlers registered through onAuthorised and onJson share one bearer check, and the path helpers
 * keep the areas' URLs in step with the ids in the data.
 */
#include "demo_data.h"

#include <QDateTime>
#include <limits>

namespace demo {

namespace {

// Negative offsets are real data (-3 means expired three days ago), so the marker has to be a
// value no sample would use.
constexpr int kNoExpiry = std::numeric_limits<int>::min();

// A function-local static is built on first use, so DemoRoutes objects in other source files can
// append whatever order the files are initialised in.
QList<AddRoutes>& registry() {
    static QList<AddRoutes> all;
    return all;
}

}  // namespace

// Ids become URL segments, so they must be unique within their list and need no escaping.
const QList<DemoWorkspace>& workspaces() {
    static const QList<DemoWorkspace> all{
        {"ws-prod",
         "生产环境",
         {{"srv-web-01", "web-01", "web-01.prod.corvane.local", "10.0.1.11", "Ubuntu 22.04",
           "华东 1", true, 42, 23.5, 41.0, 57.0},
          {"srv-web-02", "web-02", "web-02.prod.corvane.local", "10.0.1.12", "Ubuntu 22.04",
           "华东 1", true, 5, 31.0, 44.5, 61.0},
          {"srv-db-01", "db-01", "db-01.prod.corvane.local", "10.0.2.21", "Debian 12", "华东 2",
           true, -3, 67.0, 82.0, 73.5},
          {"srv-cache-01", "cache-01", "cache-01.prod.corvane.local", "10.0.2.31", "Rocky Linux 9",
           "华东 2", false, kNoExpiry, 0.0, 0.0, 20.0}}},
        {"ws-lab",
         "测试实验室",
         {{"srv-lab-01", "lab-01", "lab-01.lab.corvane.local", "192.168.10.5",
           "Windows Server 2022", "本地机房", true, kNoExpiry, 12.0, 35.0, 48.0},
          {"srv-lab-02", "lab-02", "lab-02.lab.corvane.local", "192.168.10.6", "Alpine 3.19",
           "本地机房", true, kNoExpiry, 5.5, 18.0, 22.0}}},
    };
    return all;
}

bool hasExpiry(const DemoServer& s) {
    return s.expiresInDays != kNoExpiry;
}

bool authorised(const StubRequest& r) {
    return r.header("authorization") == QByteArray("Bearer ") + kToken;
}

StubReply unauthorised() {
    return StubReply::json({{"message", "未登录或登录已过期"}}, 401);
}

QString workspacePath(const DemoWorkspace& ws) {
    return QStringLiteral("/workspaces/") + QString::fromUtf8(ws.id);
}

QString serverPath(const DemoWorkspace& ws, const DemoServer& s) {
    return workspacePath(ws) + QStringLiteral("/servers/") + QString::fromUtf8(s.id);
}

void onAuthorised(StubBackend& backend, const QByteArray& method, const QString& path,
                  std::function<StubReply(const StubRequest&)> handler) {
    backend.onHandler(method, path, [handler = std::move(handler)](const StubRequest& r) {
        return authorised(r) ? handler(r) : unauthorised();
    });
}

// The value is fixed at registration: times inside it stay at start-up time, so use onAuthorised
// for answers that must follow the clock.
void onJson(StubBackend& backend, const QByteArray& method, const QString& path, Json value) {
    onAuthorised(backend, method, path,
                 [value = std::move(value)](const StubRequest&) { return StubReply::json(value); });
}

std::string isoAgo(qint64 secondsAgo) {
    return QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate).toStdString();
}

DemoRoutes::DemoRoutes(AddRoutes add) {
    registry().append(add);
}

// Areas run in static initialisation order, which C++ leaves open between source files, so no area
// may count on another having run first.
void addAllRoutes(StubBackend& backend) {
    for (AddRoutes add : registry()) add(backend);
}

}  // namespace demo
