#pragma once
// Stand-in until this page is built: it shows its title and the "not built yet" note.
#include "pages/home/placeholder_page.h"

class InspectionPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit InspectionPage(QString workspaceId, QWidget* parent = nullptr);
};
