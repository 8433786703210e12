#pragma once
// The run history of one cron job as it stood when the dialog opened: one entry per run with
// its status, its time and the start of its output.
#include <QColor>
#include <QList>
#include <QString>

#include "models/ops_records.h"
#include "widgets/dialogs.h"

class CronHistoryDialog : public AppDialog {
    Q_OBJECT
public:
    CronHistoryDialog(const QString& jobName, const QList<CronExecution>& runs,
                      QWidget* parent = nullptr);

    static constexpr int maxOutputLines = 4;

    // The colour of a run's status: green "success", rose "failed" and "error", teal
    // "running", amber for anything else; exact and case-sensitive.
    static QColor execColor(const QString& status);
};
