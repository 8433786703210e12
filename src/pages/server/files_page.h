#pragma once
// Stand-in until this page is built: it shows its title and the "not built yet" note.
#include "pages/home/placeholder_page.h"

class FilesPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FilesPage(QString workspaceId, QString serverId, QString os,
                       QWidget* parent = nullptr);
};
