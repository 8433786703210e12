#pragma once
// The uptime monitors of one workspace, the body of the home page's rail entry "监控任务":
// one card per monitor with its switch, its recent results and its bin, and a dialog to
// create monitors. No timer: it loads on opening, on "重试" and after each change.
//
// The home page makes one per workspace (its key is "monitors-" + the workspace id).
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/alert_records.h"
#include "pages/alerts/alerts_page_parts.h"
#include "pages/page_support.h"
#include "services/alert_service.h"
#include "widgets/lazy_cards.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

class MonitorsPage : public QWidget {
    Q_OBJECT
public:
    explicit MonitorsPage(QString workspaceId, QWidget* parent = nullptr);
    ~MonitorsPage() override;

    // The badge colour of a monitor type, compared exactly: http teal, ping blue, tcp amber,
    // anything else the secondary text colour.
    static QColor typeColor(const QString& type);

    const QString& workspaceId() const { return _workspaceId; }
    const QList<MonitorTask>& tasks() const { return _tasks; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    // Whether an action on that monitor is still running.
    bool isBusy(const QString& id) const { return _busy.value(id) > 0; }

private:
    QCoro::Task<> _load();
    void _startLoad();
    QCoro::Task<> _toggle(MonitorTask task, bool enabled);
    QCoro::Task<> _delete(MonitorTask task);
    QCoro::Task<> _create();
    // After a change to monitor `id`: reloads, or shows the failure; then frees its controls.
    QCoro::Task<> _reloadUnlessFailed(QString prefix, alerts_parts::CallOutcome outcome,
                                      QString id);
    void _showResults(const MonitorTask& task);

    void _render(bool freshData);
    void _markBusy(const QString& id, bool busy);
    void _applyBusy();
    void _applyBusyTo(QWidget* card);
    QScrollArea* _contentView();
    QWidget* _monitorCard(const MonitorTask& task);

    const QString _workspaceId;
    MonitorService _service;

    QList<MonitorTask> _tasks;
    bool _loading = true;
    std::optional<QString> _error;
    // Actions running per monitor: each monitor's controls wait for its own actions only.
    QHash<QString, int> _busy;

    alerts_parts::PageStates _states;
    QLabel* _count = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    // The monitor cards, built as they scroll into view; null while the empty card shows.
    QPointer<LazyCards<MonitorTask>> _cards;

    PageLife _life;
};
