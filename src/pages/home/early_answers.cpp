#include "pages/home/early_answers.h"

#include "core/api_client.h"
#include "services/workspace_service.h"

namespace early_answers {

namespace {

struct Calls {
    std::optional<QCoro::Task<QList<Workspace>>> workspaces;
    std::optional<QCoro::Task<QList<Server>>> servers;
    QString serversOf;
};

Calls& calls() {
    static Calls state;
    return state;
}

// The services outlive their calls, which refer to them.
WorkspaceService& workspaceService() {
    static WorkspaceService service(ApiClient::instance());
    return service;
}

ServerService& serverService() {
    static ServerService service(ApiClient::instance());
    return service;
}

// The page asks for the servers of the first workspace once the list has come: so does this,
// from the answer, without waiting for the page to take it. A failure reaches the page as it
// would have reached the page's own call.
QCoro::Task<QList<Workspace>> workspacesThenServers() {
    auto call = workspaceService().list();
    QList<Workspace> list = co_await std::move(call);
    if (!list.isEmpty()) {
        Calls& state = calls();
        state.serversOf = list.first().id;
        state.servers.emplace(serverService().list(state.serversOf));
    }
    co_return list;
}

}  // namespace

bool ask() {
    Calls& state = calls();
    if (state.workspaces) return false;
    state.servers.reset();
    state.workspaces.emplace(workspacesThenServers());
    return true;
}

std::optional<QCoro::Task<QList<Workspace>>> takeWorkspaces() {
    return std::exchange(calls().workspaces, std::nullopt);
}

std::optional<QCoro::Task<QList<Server>>> takeServers(const QString& workspaceId) {
    Calls& state = calls();
    if (!state.servers || state.serversOf != workspaceId) return std::nullopt;
    return std::exchange(state.servers, std::nullopt);
}

}  // namespace early_answers
