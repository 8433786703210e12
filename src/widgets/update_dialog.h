#pragma once
// The operator's side of the self-update: the check, the question before anything is
// downloaded, the progress of the download and its verification, the hand-over and the end
// of the process.
//
// These are routines of their own, not members of a page: each takes the page it was called
// from and shows its dialogs over that page's window. A dialog that needs an answer from the
// operator, a failure dialog and the snack bar appear only while the page is still open; the
// loading and progress dialogs are always closed again, also when the page went away.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/update_service.h"

class QLabel;
class QProgressBar;
class QWidget;

struct UpdatePromptOptions {
    // The automatic check after start-up: nothing is shown unless a newer release exists.
    bool silent = false;
};

// Runs the check and, when a newer release is offered, the confirmation and the update. Ends
// when all of it has ended; a successful update ends the process instead.
QCoro::Task<> checkAndPromptUpdate(QWidget* page, UpdatePromptOptions options = {});
// Asks whether to install `info` ("稍后" or closing the dialog counts as no).
QCoro::Task<> showConfirmUpdateDialog(QWidget* page, UpdateInfo info);
// One update attempt with its progress dialog: the per-file path first when offered, then the
// full package. Only one attempt runs at a time; a second one returns at once.
QCoro::Task<> _downloadAndApply(QWidget* page, UpdateInfo info);
// Whether an update attempt is running in this process.
bool isUpdateInProgress();

// Megabytes with one decimal: 1572864 gives "1.5".
QString _mb(qint64 bytes);

// "检查更新..." beside a spinner; closed only by the check itself.
class UpdateLoadingDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateLoadingDialog(QWidget* parent = nullptr);
    QString text() const;
    // Closes and deletes the dialog; the only way it closes.
    void finish();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* _label;
    bool _finishing = false;
};

// The progress of one update attempt: a title, a bar that runs indeterminately while the
// progress is unknown, and the current step's message.
class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* parent = nullptr);

    QString message() const { return _message; }
    // A fraction from 0 to 1, or none for an indeterminate bar.
    std::optional<double> progress() const { return _progress; }
    void setMessage(const QString& message);
    void setProgress(std::optional<double> progress);
    void set(const QString& message, std::optional<double> progress);

    QProgressBar* bar() const { return _bar; }
    QLabel* messageLabel() const { return _label; }

    void finish();
    void reject() override;

Q_SIGNALS:
    // After every change of the message or the progress.
    void changed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _redraw();

    QString _message;
    std::optional<double> _progress;
    QProgressBar* _bar;
    QLabel* _label;
    bool _finishing = false;
};

// What the per-file path came to: its staged folder, or why the package is used instead.
struct DeltaOutcome {
    std::optional<QString> staging;
    QString fallbackReason;
};

// The per-file path up to its staged, checked copies (the hand-over is the caller's). Only a
// failure here falls back to the full package. Reports its steps on `dialog` while that still
// exists.
QCoro::Task<DeltaOutcome> _tryDelta(UpdateService& service, UpdateInfo info,
                                    QPointer<UpdateProgressDialog> dialog);
