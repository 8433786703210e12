#pragma once
// What every export button in these screens does alike: show "导出中…" on the one running and
// hold all of them meanwhile, then save the file into Downloads and say where it went.
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/downloads.h"

class KitButton;
class QWidget;

namespace inspection {

// Sets a button for `format` while `exporting` (if any) runs; `start` begins its export.
void showExportButton(KitButton* button, const QString& format, const QString& label,
                      const std::optional<QString>& exporting, std::function<void()> start);

// The file saved, or why fetching or saving it failed.
struct ExportOutcome {
    QString path;
    std::exception_ptr failure;
};

// Awaits the fetched file and saves it; never throws.
QCoro::Task<ExportOutcome> saveFetched(QCoro::Task<RemoteFile> fetch);

// Tells the user where the file went, or why it did not.
void tellExportOutcome(QWidget* host, const ExportOutcome& outcome);

}  // namespace inspection
