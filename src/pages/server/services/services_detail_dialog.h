#pragma once
// One systemd unit: its status output, its last 100 journal lines, and start, restart and stop.
// The actions run at once, without a question; each reloads status and journal when it is done.
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/server_tool_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class ServiceDetailDialog : public QDialog {
    Q_OBJECT
public:
    ServiceDetailDialog(QString workspaceId, QString serverId, ServiceUnit unit,
                        QWidget* parent = nullptr);
    ~ServiceDetailDialog() override;

    const ServiceUnit& unit() const { return _unit; }
    bool isLoading() const { return _dialogLoading; }
    std::optional<QString> error() const { return _dialogError; }
    std::optional<QString> runningAction() const { return _runningAction; }
    QPushButton* actionButton(const QString& action) const;

    // A journal line as shown: its time stamp (empty when absent), a blank, its message.
    static QString journalLine(const LogEntry& entry);

private:
    QCoro::Task<> _load();
    QCoro::Task<> _control(QString action);
    QPushButton* _actionBtn(const QString& label, const QString& action, const QColor& color);
    void _render();

    const QString _workspaceId;
    const QString _serverId;
    const ServiceUnit _unit;
    SystemdService _systemdService;

    std::optional<QString> _statusOutput;
    QList<LogEntry> _journalLines;
    bool _dialogLoading = true;
    std::optional<QString> _dialogError;
    std::optional<QString> _runningAction;
    quint64 _loadSerial = 0;  // the load asked for last; older answers are dropped

    QList<QPair<QString, QPushButton*>> _actions;
    QStackedWidget* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QLabel* _errorView = nullptr;
    QWidget* _content = nullptr;
    QPlainTextEdit* _status = nullptr;
    QWidget* _noJournal = nullptr;
    QPlainTextEdit* _journal = nullptr;

    PageLife _life;
};
