#pragma once
// What the panel-binding tab and its dialogs show of a binding, worked out apart from the
// widgets.
#include <QColor>
#include <QString>
#include <optional>

#include "models/integration_records.h"

// The binding's name, or its address when it has no name or an empty one.
QString panelDisplayName(const PanelBinding& binding);
// "bt" reads "宝塔 BT", "aapanel" "aaPanel", an empty adapter "未知面板"; any other its own text.
QString panelAdapterLabel(const QString& adapter);
// The connection state of the last check: "连接正常", "连接失败" or "未检测".
QString panelStatusText(const std::optional<QString>& lastStatus);
QColor panelStatusColor(const std::optional<QString>& lastStatus);
// "密钥未配置", "密钥已配置 · <hint>" or "密钥已配置".
QString keyText(const PanelBinding& binding);
// What a test of a stored connection reports: "连接正常 · <version> · 12ms" or "连接失败：…".
QString panelStoredTestText(const PanelTestResult& result);
