/*
 * Turns a list of runs into a scrolling column of entries, or into an empty notice if there are
 * none. The constructor passes runKey(), sameRun() and runEntry() to LazyCards, which identifies,
 * compares and builds the entries with them, and execColor() supplies the colour of each status
 * pill. The list is taken as given: nothing here fetches or refreshes it.
 */
#include "pages/ops/cron_history_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/json_readers.h"
#include "pages/ops/ops_tab.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"

namespace {

// A run has no id: what it says stands for it.
QString runKey(const CronExecution& run) {
    // Missing times count as empty text, so a run with only a start of 03:00 and the status failed
    // gives 03:00, an empty line, then failed. The output is left out, so runs that differ only
    // there share a key.
    return run.startedAt.value_or(QString()) + QLatin1Char('\n') +
           run.createdAt.value_or(QString()) + QLatin1Char('\n') + run.status;
}

// Covers every field that runEntry() draws, including the output, which the key leaves out; a
// field newly drawn there belongs here too.
bool sameRun(const CronExecution& a, const CronExecution& b) {
    return a.status == b.status && a.output == b.output && a.startedAt == b.startedAt &&
           a.createdAt == b.createdAt;
}

QWidget* runEntry(const CronExecution& run) {
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("cronRun"));
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(4, 10, 4, 10);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* pill = new KitPill(run.status, CronHistoryDialog::execColor(run.status));
    pill->setObjectName(QStringLiteral("cronRunStatus"));
    head->addWidget(pill);
    // The start time wins and the creation time only fills in for a missing one; with neither,
    // formatStamp() gets a null value.
    const std::optional<QString> stamp = run.startedAt ? run.startedAt : run.createdAt;
    auto* time = plainLabel(stamp ? formatStamp(Json(stamp->toStdString())) : formatStamp(Json()),
                            monoStyle(11.5).font, AppTheme::muted());
    time->setObjectName(QStringLiteral("cronRunTime"));
    head->addWidget(time);
    head->addStretch(1);
    column->addLayout(head);
    // Missing and empty output are treated alike: no text widget and no gap above it.
    if (run.output && !run.output->isEmpty()) {
        column->addSpacing(6);
        auto* output = new ClampedText(*run.output, monoStyle(11.5).font, AppTheme::textSecondary(),
                                       CronHistoryDialog::maxOutputLines);
        output->setObjectName(QStringLiteral("cronRunOutput"));
        column->addWidget(output);
    }
    return entry;
}

}  // namespace

QColor CronHistoryDialog::execColor(const QString& status) {
    if (status == u"success") return AppTheme::green();
    if (status == u"failed" || status == u"error") return AppTheme::rose();
    if (status == u"running") return AppTheme::teal();
    return AppTheme::amber();
}

CronHistoryDialog::CronHistoryDialog(const QString& jobName, const QList<CronExecution>& runs,
                                     QWidget* parent)
    : AppDialog(QStringLiteral("执行历史 · ") + jobName, parent) {
    setObjectName(QStringLiteral("cronHistoryDialog"));
    QWidget* body = nullptr;
    if (runs.isEmpty()) {
        body = new KitEmpty(KitIcon::History, QStringLiteral("还没有执行记录"));
    } else {
        auto* scroller = new QScrollArea;
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(0);
        // A backend may send far more runs than asked for: only those in view are built.
        auto* entries = new LazyCards<CronExecution>(runKey, sameRun, runEntry);
        // The 1-pixel gap between entries drawn as the divider.
        entries->setSpacing(1);
        entries->setDividerColor(AppTheme::divider());
        entries->setItems(runs);
        column->addWidget(entries);
        // Takes up the spare height, so that a few runs stay at the top.
        column->addStretch(1);
        scroller->setWidget(list);
        // setWidget() turns the fill on; the surface below shows through instead.
        list->setAutoFillBackground(false);
        scroller->viewport()->setAutoFillBackground(false);
        body = scroller;
    }
    // The list and the empty notice get the same size, so the dialog's size does not depend on the
    // number of runs.
    body->setFixedSize(640, 400);
    content()->addWidget(body);
    QPushButton* close = addButton(QStringLiteral("关闭"), ButtonKind::text);
    close->setObjectName(QStringLiteral("historyClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
