#pragma once
// The page a server opens into, and the one way to push it (server cards and hotkeys slide it
// in, quick connect fades it in).
#include <QString>

#include "models/workspace_records.h"
#include "widgets/page_stack.h"

class QWidget;

QWidget* buildServerDetailPage(const QString& workspaceId, const Server& server);
void pushServerDetail(PageStack* stack, const QString& workspaceId, const Server& server,
                      PageTransition transition);
