#pragma once
// What the backend read from one bound hosting panel: the host's figures, the panel's sites and
// its certificates. Each section shows its own data or its own failure, so one part of the
// panel failing leaves the others readable. The dialog sends nothing and changes nothing.
#include <QColor>
#include <QString>
#include <optional>

#include "models/integration_records.h"
#include "widgets/dialogs.h"

// "到期时间未知", "已过期 3 天" or "剩 14 天".
QString certDaysText(std::optional<qint64> daysLeft);
// Grey when unknown, rose once expired, amber up to 14 days, green beyond.
QColor certColor(std::optional<qint64> daysLeft);
// "—" or the value with one decimal and "%".
QString panelCpuText(std::optional<double> percent);
// "—" unless both are known; else "<used> / <total>" as byte sizes.
QString panelMemText(std::optional<qint64> used, std::optional<qint64> total);

class PanelOverviewDialog : public AppDialog {
    Q_OBJECT
public:
    PanelOverviewDialog(const PanelBinding& binding, const PanelOverview& overview,
                        QWidget* parent = nullptr);

private:
    QWidget* _systemSection(const PanelSection<PanelSystemStats>& section);
    QWidget* _sitesSection(const PanelSection<QList<PanelSite>>& section);
    QWidget* _certsSection(const PanelSection<QList<PanelCert>>& section);
};
