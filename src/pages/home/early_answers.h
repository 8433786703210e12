#pragma once
// The home page's first two answers with a saved session: the workspaces, then the servers of
// the first of them, asked for exactly as the page itself asks, in the same order, as soon as
// the session has been read. The window and the page are made meanwhile, and the page takes
// these calls instead of making its own, so the network round trips run while it is built.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"

namespace early_answers {

// Asks for the workspaces, and then for the servers of the first one. Does nothing while the
// workspaces asked for before have not been taken; true when it asked.
bool ask();

// The workspaces call ask() made, the first time only; nothing otherwise.
std::optional<QCoro::Task<QList<Workspace>>> takeWorkspaces();

// The servers call made after the workspaces, the first time only and only for the workspace
// it asked about; nothing otherwise (also while the workspaces are still on their way).
std::optional<QCoro::Task<QList<Server>>> takeServers(const QString& workspaceId);

}  // namespace early_answers
