#pragma once
// The server chooser of "一键巡检" and "发起排查": one row per server, a tap picks it.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"
#include "widgets/dialogs.h"

namespace inspection {

class ServerPickerDialog : public AppDialog {
    Q_OBJECT
public:
    ServerPickerDialog(const QList<Server>& servers, const QString& prompt,
                       QWidget* parent = nullptr);
    std::optional<QString> chosen() const { return _chosen; }

private:
    std::optional<QString> _chosen;
};

// The chosen server's id; nothing when the user cancels, dismisses the dialog or `context`
// goes away meanwhile.
QCoro::Task<std::optional<QString>> pickServer(QWidget* context, QList<Server> servers,
                                               QString prompt);

}  // namespace inspection
