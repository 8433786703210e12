/*
 * Builds the form for one cron job, asks the backend for a preview on request and hands back a
 * checked draft. The constructor lays out the fields and gives each server a chip whose toggling
 * edits _targets. The preview button runs _doPreview(), which stores either an answer or an error
 * and lets _renderPreview() rebuild the area below the expression. Saving goes through _submit(),
 * which fills _result before accept(), so the draft means something only after an accepted close.
 */
#include "pages/ops/cron_dialog.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/name_field.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace {

QLabel* caption(const QString& text) {
    return plainLabel(text, 12, AppTheme::textSecondary());
}

// Empties the layout at once although the widgets die later: takeAt(0) hands over one item after
// another until it returns null, hide() takes the widget out of sight now, and deleteLater()
// leaves its deletion to the event loop. Spacers have no widget, so only the item goes.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

CronDialog::CronDialog(CronJobService& svc, QString workspaceId, QList<Server> servers,
                       std::optional<CronJob> job, QWidget* parent)
    : AppDialog(job ? QStringLiteral("编辑计划任务") : QStringLiteral("新建计划任务"), parent),
      _svc(svc),
      _workspaceId(std::move(workspaceId)),
      _servers(std::move(servers)) {
    setObjectName(QStringLiteral("cronDialog"));
    // Repeated ids are taken once, so stored targets a, b, a become a, b. An id that matches no
    // entry of _servers gets no chip below but stays in _targets, and is therefore part of the
    // draft on saving.
    if (job) {
        for (const QString& id : job->targetServers)
            if (!_targets.contains(id)) _targets << id;
    }

    auto* form = new QWidget;
    form->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(caption(QStringLiteral("任务名称")));
    column->addSpacing(4);
    // An edited job's name and expression are drawn with their direction controls marked and
    // kept as they are where the operator leaves them.
    _name = new NameField(job ? job->name : QString());
    _name->setObjectName(QStringLiteral("cronName"));
    column->addWidget(_name);
    column->addSpacing(12);

    column->addWidget(caption(QStringLiteral("Cron 表达式")));
    column->addSpacing(4);
    auto* cronRow = new QHBoxLayout;
    cronRow->setSpacing(10);
    _cron = new NameField(job ? job->cronExpr : QStringLiteral("0 3 * * *"));
    _cron->setObjectName(QStringLiteral("cronExpr"));
    _cron->setPlaceholderText(QStringLiteral("分 时 日 月 周，例如 0 3 * * *"));
    _cron->setFont(monoStyle(13).font);
    cronRow->addWidget(_cron, 1, Qt::AlignBottom);
    _previewButton = new KitButton(KitIcon::Calendar, QStringLiteral("预览"));
    _previewButton->setObjectName(QStringLiteral("cronPreview"));
    cronRow->addWidget(_previewButton, 0, Qt::AlignBottom);
    column->addLayout(cronRow);
    // Editing the expression while a preview is under way lets the user ask again; the
    // answer to the earlier request is then out of date and is dropped.
    connect(_cron, &QLineEdit::textEdited, this, [this] {
        if (!_previewing) return;
        _previewing = false;
        _renderPreview();
    });

    _previewBox = new QVBoxLayout;
    _previewBox->setContentsMargins(0, 0, 0, 0);
    _previewBox->setSpacing(0);
    column->addLayout(_previewBox);
    column->addSpacing(12);

    column->addWidget(caption(QStringLiteral("执行命令")));
    column->addSpacing(4);
    _cmd = new QPlainTextEdit(job ? job->command : QString());
    _cmd->setObjectName(QStringLiteral("cronCommand"));
    setFieldHint(_cmd, QStringLiteral("例如：apt-get update && apt-get -y upgrade"));
    _cmd->setFont(monoStyle(12.5).font);
    _cmd->setTabChangesFocus(true);
    // Measured from the font set just above, so the box holds roughly two to three lines: a line
    // spacing of 18 gives a height between 56 and 74.
    const int line = QFontMetrics(_cmd->font()).lineSpacing();
    _cmd->setMinimumHeight(2 * line + 20);
    _cmd->setMaximumHeight(3 * line + 20);
    column->addWidget(_cmd);
    column->addSpacing(14);

    column->addWidget(caption(QStringLiteral("目标服务器")));
    column->addSpacing(8);
    auto* chips = new QWidget;
    auto* chipFlow = new FlowLayout(chips, 8, 8);
    chips->setObjectName(QStringLiteral("cronTargets"));
    for (const Server& server : _servers) {
        auto* chip = new FilterChip(server.name, _targets.contains(server.id));
        chip->setObjectName(QStringLiteral("cronTarget"));
        const QString id = server.id;
        connect(chip, &QAbstractButton::toggled, this, [this, id, chip](bool on) {
            _setTarget(id, on);
            chip->updateGeometry();  // the check mark widens it
        });
        chipFlow->addWidget(chip);
        _chips << chip;
    }
    column->addWidget(chips);
    column->addStretch(1);

    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(form);
    // setWidget() turns the fill on; the surface below shows through instead.
    form->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setMinimumWidth(contentWidth + 14);
    // Room for the form and a preview of five runs; it scrolls only on a low screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With 1040 px available, room is 800 and a form of 400 gets 520; with 400 px available, room
    // is only 160 and the floor of 200 wins. Without a screen, 560 stands in.
    const int room = screen ? screen->availableGeometry().height() - 240 : 560;
    scroller->setMinimumHeight(qMax(200, qMin(form->sizeHint().height() + 120, room)));
    content()->addWidget(scroller);

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    cancel->setObjectName(QStringLiteral("cronCancel"));
    QPushButton* save = addButton(QStringLiteral("保存"), ButtonKind::filled);
    save->setObjectName(QStringLiteral("cronSave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { _submit(); });
    // This first call gives the preview button its handler, which it was built without.
    _renderPreview();
    _name->setFocus();
}

CronDialog::~CronDialog() {
    // Ends what _life.watch() handed out, so a preview that is still awaited stops at its alive
    // check and does not touch the dialog.
    _life.end();
}

// Removing first keeps each id single even when it is selected twice. A target switched off and on
// again moves to the end: a, b becomes b, a.
void CronDialog::_setTarget(const QString& id, bool selected) {
    _targets.removeAll(id);
    if (selected) _targets << id;
}

// Rebuilds the button and the result area from _previewing, _preview and _previewError, so call it
// after changing any of them. While a request runs the button has an empty handler and a press
// starts nothing.
void CronDialog::_renderPreview() {
    _previewButton->setLabel(_previewing ? QStringLiteral("预览中…") : QStringLiteral("预览"));
    _previewButton->setOnPressed(_previewing ? std::function<void()>()
                                             : [this] { spawn(_doPreview()); });
    clearLayout(_previewBox);
    if (_preview) {
        _previewBox->addSpacing(8);
        auto* human = plainLabel(_preview->humanReadable, 12.5, AppTheme::teal());
        human->setObjectName(QStringLiteral("cronHuman"));
        human->setWordWrap(true);
        _previewBox->addWidget(human);
        _previewBox->addSpacing(4);
        for (const QString& run : _preview->nextRuns) {
            auto* label = plainLabel(formatStamp(Json(run.toStdString())), monoStyle(11.5).font,
                                     AppTheme::muted());
            label->setObjectName(QStringLiteral("cronNextRun"));
            _previewBox->addWidget(label);
        }
    }
    if (_previewError) {
        _previewBox->addSpacing(8);
        auto* error =
            plainLabel(QStringLiteral("表达式无效：") + *_previewError, 12, AppTheme::rose());
        error->setObjectName(QStringLiteral("cronPreviewError"));
        error->setWordWrap(true);
        _previewBox->addWidget(error);
    }
}

QCoro::Task<> CronDialog::_doPreview() {
    const auto alive = _life.watch();
    const QString expr = _cron->text().trimmed();
    if (expr.isEmpty()) co_return;
    // Numbers this request: if request 1 is pending and a second press makes the counter 2, the
    // answer to 1 finds that 1 is not 2 and is dropped, whichever reply arrives first.
    const quint64 serial = ++_previewSerial;
    _previewing = true;
    // Only the error is cleared; the last good preview stays in view until a new one replaces it.
    _previewError.reset();
    _renderPreview();
    std::exception_ptr failure;
    std::optional<CronPreview> answer;
    try {
        CronPreview fetched = co_await _svc.preview(_workspaceId, expr);
        answer.emplace(std::move(fetched));
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed meanwhile, or a newer request was made: this answer is not the one to show.
    if (!alive || serial != _previewSerial) co_return;
    _previewing = false;
    if (failure) {
        _previewError = errorText(failure);
    } else {
        _preview = std::move(answer);
    }
    _renderPreview();
}

// The checks run on trimmed text, so a command of spaces counts as empty. A refusal leaves the
// dialog open with its input intact, and only the first failed check is reported.
void CronDialog::_submit() {
    const QString name = _name->text().trimmed();
    const QString expr = _cron->text().trimmed();
    const QString command = _cmd->toPlainText().trimmed();
    if (name.isEmpty() || expr.isEmpty() || command.isEmpty()) {
        showSnack(this, QStringLiteral("名称 / Cron 表达式 / 命令都不能为空"),
                  SnackBarHost::defaultDurationMs, SnackTone::error);
        return;
    }
    if (_targets.isEmpty()) {
        showSnack(this, QStringLiteral("至少选择一台目标服务器"), SnackBarHost::defaultDurationMs,
                  SnackTone::error);
        return;
    }
    // Set before accept(), because the opener reads result() once the dialog has closed.
    _result = {name, expr, command, _targets};
    accept();
}
