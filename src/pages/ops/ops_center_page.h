#pragma once
// The ops centre, the home rail's entry "运维中心": a bar of five tabs (cron jobs, app centre,
// mirror sources, status pages, notification channels) over the tab that is selected. Only
// the selected tab exists: selecting another one discards it, with its lists and input, and
// makes the new one afresh, which loads from the backend at once.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class OpsTabButton;
class QAbstractButton;
class QVBoxLayout;

class OpsCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit OpsCenterPage(QString workspaceId, QWidget* parent = nullptr);

    static const QStringList& tabLabels();

    const QString& workspaceId() const { return _workspaceId; }
    int selectedIndex() const { return _index; }
    QWidget* currentTab() const { return _tab; }
    QAbstractButton* tabButton(int index) const;

    // The tab for an index; an index it does not know shows the cron jobs.
    static QWidget* makeTab(int index, const QString& workspaceId);

private:
    void _select(int index);

    const QString _workspaceId;
    int _index = 0;
    QList<OpsTabButton*> _buttons;
    QVBoxLayout* _column = nullptr;
    QWidget* _tab = nullptr;
};
