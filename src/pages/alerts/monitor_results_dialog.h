#pragma once
// The recent probe results of one uptime monitor, with a "刷新" of their own.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/alert_records.h"
#include "pages/page_support.h"

#include <QDialog>

class QStackedWidget;
class QVBoxLayout;

class MonitorResultsDialog : public QDialog {
    Q_OBJECT
public:
    MonitorResultsDialog(QString workspaceId, MonitorTask task, QWidget* parent = nullptr);
    ~MonitorResultsDialog() override;

    // A probe's local date and time without the year: "3/7 09:05:30".
    static QString fmtProbeTime(const QDateTime& time);

    const MonitorTask& task() const { return _task; }
    const QList<ProbeResult>& results() const { return _results; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    // Runs the dialog's load, as "刷新" does.
    void reload();

private:
    QCoro::Task<> _load();
    void _render();
    QWidget* _resultRow(const ProbeResult& result) const;

    const QString _workspaceId;
    const MonitorTask _task;
    QList<ProbeResult> _results;
    bool _loading = true;
    std::optional<QString> _error;

    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    PageLife _life;
};
