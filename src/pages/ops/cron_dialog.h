#pragma once
// The dialog in which a cron job is written: name, expression, command and target servers,
// with the backend's preview of the next run times. It checks the input and closes with the
// values; the cron tab sends them.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "widgets/dialogs.h"

class CronJobService;
class FilterChip;
class KitButton;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// What the dialog closes with: the three texts trimmed and the target ids in the order chosen.
struct CronDraft {
    QString name;
    QString cronExpr;
    QString command;
    QStringList targetServers;
};

class CronDialog : public AppDialog {
    Q_OBJECT
public:
    // `servers` is never empty (the tab does not open the dialog without servers); `job` is
    // the job to edit, none for a new one. `svc` serves the preview only.
    CronDialog(CronJobService& svc, QString workspaceId, QList<Server> servers,
               std::optional<CronJob> job, QWidget* parent = nullptr);
    ~CronDialog() override;

    static constexpr int contentWidth = 560;

    CronDraft result() const { return _result; }
    const QStringList& targets() const { return _targets; }
    bool isPreviewing() const { return _previewing; }
    const std::optional<CronPreview>& preview() const { return _preview; }
    const std::optional<QString>& previewError() const { return _previewError; }

    QLineEdit* nameField() const { return _name; }
    QLineEdit* cronField() const { return _cron; }
    QPlainTextEdit* commandField() const { return _cmd; }
    KitButton* previewButton() const { return _previewButton; }
    QList<FilterChip*> chips() const { return _chips; }

private:
    QCoro::Task<> _doPreview();
    void _submit();
    void _renderPreview();
    void _setTarget(const QString& id, bool selected);

    CronJobService& _svc;
    const QString _workspaceId;
    const QList<Server> _servers;

    QLineEdit* _name = nullptr;
    QLineEdit* _cron = nullptr;
    QPlainTextEdit* _cmd = nullptr;
    KitButton* _previewButton = nullptr;
    QVBoxLayout* _previewBox = nullptr;
    QList<FilterChip*> _chips;

    QStringList _targets;  // in the order chosen, each id once
    bool _previewing = false;
    // Counts preview requests: an answer is shown only while its request is the latest.
    quint64 _previewSerial = 0;
    std::optional<CronPreview> _preview;
    std::optional<QString> _previewError;
    CronDraft _result;

    PageLife _life;
};
