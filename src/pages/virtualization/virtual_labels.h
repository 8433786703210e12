#pragma once
// The words and colours the virtualization page gives the backend's keys: providers, metrics
// sources, power actions, power and connection states, audit outcomes. An unknown key shows
// as itself (or "未知" for states) so nothing the backend adds is hidden.
#include <QColor>
#include <QList>
#include <QString>

#include "widgets/kit_icons.h"

namespace virt {

struct PowerAction {
    const char* key;
    const char* label;
    KitIcon icon;
};

// The five actions in the order they are offered.
const QList<PowerAction>& powerActions();

QString providerLabel(const QString& adapter);
QString sourceLabel(const QString& source);
// The label of an action key; the key itself when it is not one of the five.
QString actionLabel(const QString& action);

QString powerStateLabel(const QString& state);
QColor powerStateColor(const QString& state);
QString connectionStateLabel(const QString& state);
QColor connectionStateColor(const QString& state);
QString outcomeLabel(const QString& outcome);
QColor outcomeColor(const QString& outcome);

}  // namespace virt
