#pragma once
// One inspection report: its health score, summary, findings and full Markdown text, with
// exports as PDF, DOCX, Markdown or HTML into the Downloads folder.
//
// The dialog shows the record it was given and never fetches it again.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/inspection_records.h"
#include "pages/page_support.h"
#include "services/inspection_service.h"
#include "widgets/dialogs.h"

class KitButton;

namespace inspection {

class ReportDialog : public AppDialog {
    Q_OBJECT
public:
    ReportDialog(InspectionService& service, QString workspaceId, InspectionReport report,
                 QWidget* parent = nullptr);
    ~ReportDialog() override;

    const InspectionReport& report() const { return _report; }
    std::optional<QString> exporting() const { return _exporting; }

private:
    QCoro::Task<> _export(QString format);
    void _updateExportButtons();
    QWidget* _scoreRow() const;
    QWidget* _findingCard(const Json& finding) const;

    InspectionService& _service;
    const QString _workspaceId;
    const InspectionReport _report;
    std::optional<QString> _exporting;
    // In the order "pdf", "docx", "markdown", "html".
    QList<KitButton*> _exportButtons;

    PageLife _life;
};

}  // namespace inspection
