#pragma once
// What a power action achieved, as the backend observed it.
#include <QStringList>

#include "models/integration_records.h"
#include "widgets/dialogs.h"

class PowerResultDialog : public AppDialog {
    Q_OBJECT
public:
    explicit PowerResultDialog(const VirtualPowerResult& result, QWidget* parent = nullptr);

    // The title and the detail lines in the order shown.
    static QString titleFor(const VirtualPowerResult& result);
    static QStringList linesFor(const VirtualPowerResult& result);
};
