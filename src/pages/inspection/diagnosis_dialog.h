#pragma once
// One AI diagnosis run: its goal, evidence steps, root cause and suggestions, followed every
// few seconds while it runs, with stop, re-verification ("复检"), PDF/DOCX export and the
// repair section (options from templates or from the AI, executed after a typed target).
//
// Polls never go backwards: the timer starts no poll while one is in flight, and an answer
// older than the newest one applied (a late "running" after "success") is dropped.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/inspection_records.h"
#include "pages/page_support.h"
#include "services/inspection_service.h"
#include "widgets/dialogs.h"

class KitButton;
class KitPill;
class KitText;
class KitSpinner;
class QTimer;
class QVBoxLayout;

namespace inspection {

// The card of one evidence step.
class DiagStepCard : public QWidget {
    Q_OBJECT
public:
    explicit DiagStepCard(const Json& step, QWidget* parent = nullptr);
    // The pill's colour for a step status: "done" green, "error" rose, anything else teal.
    static QColor statusColor(const QString& status);
};

// The card of one repair option; `busy` disables its "执行".
class RepairOptionCard : public QWidget {
    Q_OBJECT
public:
    RepairOptionCard(const Json& option, bool busy, std::function<void(const Json&)> onExecute,
                     QWidget* parent = nullptr);
    // Blocked by policy: "blocked" holds a reason.
    static bool isBlocked(const Json& option);
};

class DiagnosisDialog : public AppDialog {
    Q_OBJECT
public:
    DiagnosisDialog(DiagnosisService& service, QString workspaceId, DiagnosisRun run,
                    QWidget* parent = nullptr);
    ~DiagnosisDialog() override;

    // The poll period while the run runs; tests shorten it before opening a dialog.
    static inline int pollIntervalMs = 4000;

    const DiagnosisRun& run() const { return _run; }
    bool isPolling() const;
    bool isBusy() const { return _busy; }
    bool isPlanning() const { return _planning; }
    std::optional<QString> exporting() const { return _exporting; }
    const std::optional<Json>& repairs() const { return _repairs; }
    std::optional<QString> repairError() const { return _repairError; }

    void done(int result) override;

private:
    QCoro::Task<> _poll();
    void _tick();
    QCoro::Task<> _stop();
    QCoro::Task<> _verify();
    QCoro::Task<> _export(QString format);
    QCoro::Task<> _loadRepairs(bool withAi = false);
    QCoro::Task<> _execute(Json option);

    void _render();
    void _renderRun();
    void _renderRepairs();
    void _renderActions();
    QWidget* _runSections() const;
    QWidget* _repairSection();
    static QString _fingerprint(const DiagnosisRun& run);

    DiagnosisService& _service;
    const QString _workspaceId;
    DiagnosisRun _run;
    QTimer* _timer = nullptr;
    bool _busy = false;
    std::optional<QString> _exporting;
    bool _planning = false;
    std::optional<Json> _repairs;
    std::optional<QString> _repairError;

    // Poll order: every poll takes the next number; an answer applies only when its number
    // is above the last one applied.
    quint64 _pollSerial = 0;
    quint64 _appliedPoll = 0;
    int _pollsInFlight = 0;
    bool _closed = false;

    KitText* _titleText = nullptr;
    KitPill* _statusPill = nullptr;
    KitSpinner* _spinner = nullptr;
    QVBoxLayout* _runHost = nullptr;
    QWidget* _runView = nullptr;
    QString _runShown;
    QVBoxLayout* _repairHost = nullptr;
    QWidget* _repairView = nullptr;
    KitButton* _stopButton = nullptr;
    KitButton* _verifyButton = nullptr;
    KitButton* _pdfButton = nullptr;
    KitButton* _docxButton = nullptr;

    PageLife _life;
};

}  // namespace inspection
