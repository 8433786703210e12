/*
 * Carries an export from button to message: the format now running decides each button's label and
 * handler, fetching and saving fold into one outcome, and that outcome picks the snack bar text.
 */
#include "pages/inspection/export_action.h"

#include "models/errors.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace inspection {

void showExportButton(KitButton* button, const QString& format, const QString& label,
                      const std::optional<QString>& exporting, std::function<void()> start) {
    button->setLabel(exporting == format ? QStringLiteral("导出中…") : label);
    // Any running format empties the handler, so the other formats' buttons cannot start a second
    // export.
    button->setOnPressed(exporting ? std::function<void()>() : std::move(start));
}

QCoro::Task<ExportOutcome> saveFetched(QCoro::Task<RemoteFile> fetch) {
    ExportOutcome outcome;
    try {
        RemoteFile file = co_await std::move(fetch);
        outcome.path = saveExport(file);
    } catch (...) {
        // Covers both the fetch and the save, so path stays empty whenever failure is set.
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void tellExportOutcome(QWidget* host, const ExportOutcome& outcome) {
    if (outcome.failure) {
        showSnack(host, errorText(outcome.failure), SnackBarHost::defaultDurationMs,
                  SnackTone::error);
    } else {
        showSnack(host, QStringLiteral("已导出到 ") + outcome.path);
    }
}

}  // namespace inspection
