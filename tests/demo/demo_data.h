#pragma once
// The demo backend's sample data, shared by the routes of every area.
//
// Each area adds its routes in a file of its own (demo_<area>.cpp) that registers itself with
// one `DemoRoutes` object at file scope, so adding an area needs no edit elsewhere.
#include <QList>
#include <QString>
#include <functional>

#include "support/stub_backend.h"

namespace demo {

inline constexpr const char* kEmail = "demo@corvane.local";
inline constexpr const char* kPassword = "demo123";
inline constexpr const char* kToken = "demo-access-token";

struct DemoServer {
    const char* id;
    const char* name;
    const char* host;
    const char* ip;
    const char* os;
    const char* region;
    bool online;
    int expiresInDays;  // from today, so the badges read the same on any day; kNoExpiry: none
    double cpu;
    double mem;
    double disk;
};

struct DemoWorkspace {
    const char* id;
    const char* name;
    QList<DemoServer> servers;
};

const QList<DemoWorkspace>& workspaces();
bool hasExpiry(const DemoServer& s);

bool authorised(const StubRequest& r);
StubReply unauthorised();

// "/workspaces/<id>" and "/workspaces/<id>/servers/<id>".
QString workspacePath(const DemoWorkspace& ws);
QString serverPath(const DemoWorkspace& ws, const DemoServer& s);

// Registers `handler` behind the demo's bearer check.
void onAuthorised(StubBackend& backend, const QByteArray& method, const QString& path,
                  std::function<StubReply(const StubRequest&)> handler);
// A fixed JSON answer behind the bearer check.
void onJson(StubBackend& backend, const QByteArray& method, const QString& path, Json value);

// An ISO-8601 UTC time `secondsAgo` before now ("2026-01-02T03:04:05Z").
std::string isoAgo(qint64 secondsAgo);

using AddRoutes = void (*)(StubBackend&);

// One area's routes; constructing it at file scope registers them.
struct DemoRoutes {
    explicit DemoRoutes(AddRoutes add);
};

// Every registered area's routes.
void addAllRoutes(StubBackend& backend);

}  // namespace demo
