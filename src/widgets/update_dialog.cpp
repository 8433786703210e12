/*
 * Carries a self-update from the question to the hand-over as a chain of coroutines:
 * checkAndPromptUpdate awaits the check and passes an offered release to showConfirmUpdateDialog,
 * whose yes leads to _downloadAndApply, which tries _tryDelta first where the release allows it
 * and falls back to the full package. The page and the dialogs can be destroyed while a routine is
 * suspended, so they are held in QPointers and tested after resuming. One process-wide flag,
 * s_updating, keeps a second attempt from starting. The loading and progress dialogs refuse to
 * close until the routine that opened them calls finish().
 */
#include "widgets/plain_widgets.h"
#include "widgets/update_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/errors.h"
#include "services/update_script.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

namespace {

// QProgressBar counts in integers, so a fraction is scaled to thousandths: 0.4567 becomes 457.
constexpr int kBarSteps = 1000;
bool s_updating = false;

// A dialog with a title, one message and one "知道了" button.
QCoro::Task<> showFailure(QWidget* window, QString title, QString text) {
    auto* dialog = new AppDialog(title, window);
    dialog->setObjectName(QStringLiteral("updateFailureDialog"));
    auto* body = plainLabel(text, 13, AppTheme::textSecondary(), dialog);
    body->setWordWrap(true);
    body->setMinimumWidth(340);
    dialog->content()->addWidget(body);
    QPushButton* ok = dialog->addButton(QStringLiteral("知道了"), AppDialog::ButtonKind::filled);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    co_await showDialog(dialog);
}

// The QPointer turns null when the dialog is destroyed, for instance with its parent window; the
// report is then dropped and the download goes on.
void report(const QPointer<UpdateProgressDialog>& dialog, const QString& message,
            std::optional<double> progress) {
    if (dialog) dialog->set(message, progress);
}

// Leaves the progress alone, so the bar keeps its last fraction or its indeterminate state under
// the new message.
void reportMessage(const QPointer<UpdateProgressDialog>& dialog, const QString& message) {
    if (dialog) dialog->setMessage(message);
}

// Marks the one update attempt of the process for as long as it runs.
struct UpdateSlot {
    // Sets the flag without testing it, so the caller has to ask isUpdateInProgress() first, with
    // no co_await in between. The destructor clears it on each way out of the coroutine, a thrown
    // exception included.
    UpdateSlot() { s_updating = true; }
    ~UpdateSlot() { s_updating = false; }
    // The destructor of a copy would clear the flag while the original attempt still runs.
    UpdateSlot(const UpdateSlot&) = delete;
    UpdateSlot& operator=(const UpdateSlot&) = delete;
};

}  // namespace

bool isUpdateInProgress() {
    return s_updating;
}

QString _mb(qint64 bytes) {
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1);
}

// ---- UpdateLoadingDialog -----------------------------------------------------------------------

UpdateLoadingDialog::UpdateLoadingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("updateLoadingDialog"));
    fillBackground(this, AppTheme::surface());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(0);
    row->addWidget(new KitSpinner(20, 2, AppTheme::teal(), this));
    row->addSpacing(16);
    _label = plainLabel(QStringLiteral("检查更新..."), 13.5, AppTheme::textSecondary(), this);
    row->addWidget(_label);
}

QString UpdateLoadingDialog::text() const {
    return _label->text();
}

// _finishing goes first because reject() and closeEvent() hold the dialog open without it.
// deleteLater keeps the object valid until control is back in the event loop.
void UpdateLoadingDialog::finish() {
    _finishing = true;
    done(QDialog::Accepted);
    deleteLater();
}

// Escape and the window's close request are ignored: the check ends the dialog itself.
void UpdateLoadingDialog::reject() {
    if (_finishing) QDialog::reject();
}

void UpdateLoadingDialog::closeEvent(QCloseEvent* event) {
    if (_finishing) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// ---- UpdateProgressDialog ----------------------------------------------------------------------

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    fillBackground(this, AppTheme::surface());
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(24, 22, 24, 22);
    auto* column = new QWidget(this);
    // The fixed column keeps the dialog's width steady while the wrapped message below the bar
    // changes its length.
    column->setFixedWidth(380);
    frame->addWidget(column);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(
        plainLabel(QStringLiteral("正在更新 Corvane"), 14, AppTheme::textPrimary(), column, 600));
    layout->addSpacing(16);

    _bar = new QProgressBar(column);
    _bar->setFixedHeight(6);
    _bar->setTextVisible(false);
    _bar->setAccessibleName(QStringLiteral("更新进度"));
    _bar->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
            .arg(AppTheme::css(AppTheme::outline()), AppTheme::css(AppTheme::teal())));
    layout->addWidget(_bar);
    layout->addSpacing(10);

    _label = plainLabel(QString(), 12, AppTheme::textSecondary(), column);
    _label->setWordWrap(true);
    layout->addWidget(_label);
    // Puts the bar into its indeterminate state at once; a fresh QProgressBar would show an empty
    // 0 to 100 range until the first report.
    _redraw();
}

void UpdateProgressDialog::setMessage(const QString& message) {
    _message = message;
    _redraw();
}

void UpdateProgressDialog::setProgress(std::optional<double> progress) {
    _progress = progress;
    _redraw();
}

// Stores both values before one redraw, so changed() fires once and no listener sees the new
// message beside the old progress.
void UpdateProgressDialog::set(const QString& message, std::optional<double> progress) {
    _message = message;
    _progress = progress;
    _redraw();
}

void UpdateProgressDialog::_redraw() {
    _label->setText(_message);
    _label->setAccessibleName(_message);
    if (_progress) {
        // A server may send a little more than it announced; the bar never runs past full.
        const double fraction = std::clamp(*_progress, 0.0, 1.0);
        // Set again on each redraw, since the indeterminate branch leaves the range at 0 to 0; a
        // progress of 0.25 then stands at 250 of 1000.
        _bar->setRange(0, kBarSteps);
        _bar->setValue(int(std::lround(fraction * kBarSteps)));
    } else {
        // A minimum and maximum of 0 switch QProgressBar to its busy display.
        _bar->setRange(0, 0);
    }
    // Comes after the label and the bar are up to date, so a slot that reads either finds the new
    // state.
    Q_EMIT changed();
}

// Has to be called once the attempt is over, whatever its result: until then the operator has no
// way to dismiss the dialog.
void UpdateProgressDialog::finish() {
    _finishing = true;
    done(QDialog::Accepted);
    deleteLater();
}

void UpdateProgressDialog::reject() {
    if (_finishing) QDialog::reject();
}

void UpdateProgressDialog::closeEvent(QCloseEvent* event) {
    if (_finishing) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// ---- the routines ------------------------------------------------------------------------------

QCoro::Task<> checkAndPromptUpdate(QWidget* page, UpdatePromptOptions options) {
    // page itself is used only before the first suspension; after a co_await the guard tells
    // whether it still exists.
    QPointer<QWidget> guard(page);
    if (!page) co_return;
    QPointer<UpdateLoadingDialog> loading;
    if (!options.silent) {
        loading = new UpdateLoadingDialog(page->window());
        // open() returns at once, unlike exec(), so this coroutine goes on to the check while the
        // dialog is shown.
        loading->open();
    }

    std::optional<UpdateInfo> offered;
    // Carries the error text out of the handler: C++ allows no co_await inside a catch block, so
    // the failure dialog has to wait until after it.
    std::optional<QString> failure;
    try {
        UpdateService service;
        std::optional<UpdateInfo> result = co_await service.checkForUpdate();
        offered = std::move(result);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Comes before the page test: the dialog belongs to the window, which may outlive the page,
    // and would otherwise stay open with no way to close it.
    if (loading) loading->finish();

    if (!guard) co_return;
    if (failure) {
        // A silent check that failed ends here with nothing shown.
        if (!options.silent) {
            co_await showFailure(guard->window(), QStringLiteral("检查更新失败"),
                                 *failure + QStringLiteral("\n\n请检查网络连接后重试。"));
        }
    } else if (offered) {
        // The automatic check may find the release an attempt already being installed offers.
        if (!isUpdateInProgress()) co_await showConfirmUpdateDialog(guard, *offered);
    } else if (!options.silent) {
        showSnack(guard, QStringLiteral("已是最新版本（v%1）").arg(appVersion()));
    }
}

QCoro::Task<> showConfirmUpdateDialog(QWidget* page, UpdateInfo info) {
    QPointer<QWidget> guard(page);
    if (!page) co_return;
    auto* dialog =
        new AppDialog(QStringLiteral("发现新版本 v%1").arg(info.version), page->window());
    dialog->setObjectName(QStringLiteral("updateConfirmDialog"));
    const QString notes = info.notes.isEmpty() ? QStringLiteral("推荐尽快更新。") : info.notes;
    auto* body = plainLabel(QStringLiteral("当前版本：v%1\n\n").arg(appVersion()) + notes, 13,
                            AppTheme::textSecondary(), dialog);
    body->setObjectName(QStringLiteral("updateNotes"));
    body->setWordWrap(true);
    body->setMinimumWidth(360);
    dialog->content()->addWidget(body);
    QPushButton* later = dialog->addButton(QStringLiteral("稍后"), AppDialog::ButtonKind::text);
    QPushButton* now = dialog->addButton(QStringLiteral("立即更新"), AppDialog::ButtonKind::filled);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(now, &QPushButton::clicked, dialog, &QDialog::accept);

    const int answer = co_await showDialog(dialog);
    // The page may have gone while the question was open; then even a yes starts nothing.
    if (answer == QDialog::Accepted && guard) co_await _downloadAndApply(guard, std::move(info));
}

// A failure in planning or downloading comes back as a fallbackReason with staging left empty, and
// staging is what the caller branches on. The service is taken by reference and has to outlive the
// task; the caller keeps it in its own frame and awaits the task there.
QCoro::Task<DeltaOutcome> _tryDelta(UpdateService& service, UpdateInfo info,
                                    QPointer<UpdateProgressDialog> dialog) {
    DeltaOutcome outcome;
    try {
        report(dialog, QStringLiteral("正在比对本地文件..."), std::nullopt);
        // Each task is named before it is awaited: g++ 12 mishandles argument temporaries of a
        // co_await that initializes a declaration.
        auto planning = service.planDelta(info);
        const DeltaPlan plan = co_await std::move(planning);
        // Without a differing file there is nothing to stage, so the empty staging sends the
        // caller on to the full package.
        if (plan.changed.isEmpty()) {
            outcome.fallbackReason = QStringLiteral("本地文件已与清单一致");
            co_return outcome;
        }
        if (!UpdateService::deltaWorthwhile(info, plan)) {
            outcome.fallbackReason = QStringLiteral("整包更省");
            co_return outcome;
        }

        reportMessage(dialog,
                      QStringLiteral("增量更新 %1 个文件，共 %2 MB")
                          .arg(QString::number(plan.changed.size()), _mb(plan.changedBytes())));
        const UpdateService::DeltaProgress onProgress = [dialog](qint64 received, qint64 total,
                                                                 int done, int count) {
            // The file in progress, which after the last one stays at the count.
            const int current = std::min(done + 1, count);
            // With 2 of 5 files done this reads 3/5, and with all 5 done it stays at 5/5. A total
            // of 0 gives an indeterminate bar instead of a division by zero.
            report(dialog,
                   QStringLiteral("下载中 %1 / %2 MB · %3/%4 个文件")
                       .arg(_mb(received), _mb(total), QString::number(current),
                            QString::number(count)),
                   total >= 1 ? std::optional<double>(double(received) / double(total))
                              : std::nullopt);
        };
        auto downloading = service.downloadDelta(info, plan, onProgress);
        outcome.staging = co_await std::move(downloading);
    } catch (...) {
        outcome.fallbackReason = errorText(std::current_exception());
    }
    co_return outcome;
}

QCoro::Task<> _downloadAndApply(QWidget* page, UpdateInfo info) {
    QPointer<QWidget> guard(page);
    // This test and the slot stand before the first co_await, so no other coroutine of this thread
    // can run between them and let two attempts through.
    if (!page || isUpdateInProgress()) co_return;
    // Lives in the coroutine frame, so the flag stays set until a closing failure dialog has been
    // answered too.
    UpdateSlot slot;

    QPointer<UpdateProgressDialog> dialog = new UpdateProgressDialog(page->window());
    dialog->set(QStringLiteral("准备下载..."), std::nullopt);
    dialog->open();

    // Declared outside the try block so that the handler can still ask it to discard what the
    // attempt wrote.
    UpdateService service;
    bool handedOver = false;
    std::optional<QString> failure;
    try {
        // A manifest naming a path outside the installation is trusted with nothing.
        if (info.unsafePath) {
            throw UpdateException(
                QStringLiteral("更新清单包含不安全的路径：%1").arg(*info.unsafePath));
        }
        if (info.canDelta()) {
            auto trying = _tryDelta(service, info, dialog);
            const DeltaOutcome outcome = co_await std::move(trying);
            if (outcome.staging) {
                reportMessage(dialog, QStringLiteral("增量校验通过，正在准备重启并应用更新..."));
                // Awaited here and not in _tryDelta, so a failed launch ends the whole attempt
                // instead of falling back to the package.
                co_await service.launchStagedUpdater(*outcome.staging);
                handedOver = true;
            } else {
                reportMessage(dialog, QStringLiteral("增量更新不可用（%1），改用完整安装包...")
                                          .arg(outcome.fallbackReason));
            }
        }
        if (!handedOver) {
            const UpdateService::DownloadProgress onProgress = [dialog](
                                                                   qint64 received,
                                                                   std::optional<qint64> total) {
                // With no total, or a total of 0, only the received amount is shown and the bar
                // runs indeterminately.
                if (total && *total > 0) {
                    report(dialog,
                           QStringLiteral("下载中 %1 MB / %2 MB").arg(_mb(received), _mb(*total)),
                           double(received) / double(*total));
                } else {
                    report(dialog, QStringLiteral("下载中 %1 MB").arg(_mb(received)), std::nullopt);
                }
            };
            auto downloading = service.download(info, onProgress);
            const QString file = co_await std::move(downloading);
            reportMessage(dialog, QStringLiteral("校验文件完整性..."));
            // Has to precede launchUpdater. No result is inspected here, so an exception is the
            // one thing that keeps a package with a wrong checksum from being launched.
            co_await service.verifySha256(file, info.sha256);
            reportMessage(dialog, QStringLiteral("正在准备重启并应用更新..."));
            co_await service.launchUpdater(file);
            handedOver = true;
        }
    } catch (...) {
        failure = errorText(std::current_exception());
        // Nothing this failed update wrote stays behind, the package that failed its check
        // first; what was there before it, or lies behind a refused link, is left alone.
        service.discardCreated();
    }
    // Runs after success and failure alike, and ahead of the failure dialog, which would otherwise
    // open beside a progress dialog nobody can dismiss.
    if (dialog) dialog->finish();

    if (handedOver) {
        // Reached even when the page is gone: the updater has been launched by now, so the process
        // has to end either way.
        update_script::exitApplication(0);
        co_return;
    }
    if (failure && guard) {
        co_await showFailure(guard->window(), QStringLiteral("更新失败"),
                             *failure + QStringLiteral("\n\n请稍后重试。"));
    }
}
