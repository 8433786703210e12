/*
 * Builds the detail page of a server and pushes it onto a page stack; without a stack, no page is
 * built.
 */
#include "pages/home/server_detail_push.h"

#include "pages/server/server_detail_page.h"

QWidget* buildServerDetailPage(const QString& workspaceId, const Server& server) {
    return new ServerDetailPage(workspaceId, server);
}

void pushServerDetail(PageStack* stack, const QString& workspaceId, const Server& server,
                      PageTransition transition) {
    if (!stack) return;
    stack->push(buildServerDetailPage(workspaceId, server), transition);
}
