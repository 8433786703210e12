#pragma once
// The ops centre's "计划任务": the workspace's cron jobs in a table, with creating and editing
// (through CronDialog), an on/off switch, running at once, deleting and the run history.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "models/workspace_records.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"
#include "services/workspace_service.h"

class KitButton;
class QLabel;

class CronTab : public OpsTab {
    Q_OBJECT
public:
    explicit CronTab(QString workspaceId, QWidget* parent = nullptr);
    ~CronTab() override;

    // A target's name: the server's, else the id itself up to 8 characters, else its first 8
    // and "…".
    QString serverName(const QString& id) const;
    // "全部在线" for a job on every server, else the target names joined by "、".
    QString targetText(const CronJob& job) const;

    const QList<CronJob>& items() const { return _items; }
    const QList<Server>& servers() const { return _servers; }
    const std::optional<QString>& busyId() const { return _busyId; }

private:
    QCoro::Task<> _load() override;
    QCoro::Task<> _openDialog(std::optional<CronJob> job);
    QCoro::Task<> _runNow(CronJob job);
    QCoro::Task<> _toggle(CronJob job);
    QCoro::Task<> _delete(CronJob job);
    QCoro::Task<> _history(CronJob job);
    void _render() override;
    QWidget* _content();
    QWidget* _actions(const CronJob& job);

    CronJobService _svc;
    ServerService _serverSvc;
    QList<CronJob> _items;
    QList<Server> _servers;
    std::optional<QString> _busyId;

    QLabel* _count = nullptr;
    KitButton* _refresh = nullptr;
};
