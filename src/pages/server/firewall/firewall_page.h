#pragma once
// Stand-in until this page is built: it shows its title and the "not built yet" note.
#include "pages/home/placeholder_page.h"

class FirewallPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FirewallPage(QString workspaceId, QString serverId, QWidget* parent = nullptr);
};
