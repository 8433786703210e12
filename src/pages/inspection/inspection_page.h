#pragma once
// The workspace's inspection screen, the body of the home page's rail entry "巡检报告": three
// tabs, inspection reports, AI diagnoses ("自主排查") and the weekly report ("运维周报").
//
// Only the selected tab exists. Selecting another discards the shown one with all its state,
// so a tab shown again starts afresh and loads again.
#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace inspection {
class TabButton;
}

class InspectionPage : public QWidget {
    Q_OBJECT
public:
    explicit InspectionPage(QString workspaceId, QWidget* parent = nullptr);

    const QString& workspaceId() const { return _workspaceId; }
    int tab() const { return _tab; }
    QWidget* currentTab() const { return _current; }
    void selectTab(int index);

private:
    QWidget* _tabBtn(const QString& label, int index);
    QWidget* _buildTab(int index) const;

    const QString _workspaceId;
    int _tab = 0;
    QList<inspection::TabButton*> _buttons;
    QVBoxLayout* _host = nullptr;
    QWidget* _current = nullptr;
};
