#pragma once
// Stand-in until this page is built: it shows its title and the "not built yet" note.
#include "pages/home/placeholder_page.h"

class AgentPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AgentPage(QString workspaceId, QString serverId, QString serverName,
                       QWidget* parent = nullptr);
};
