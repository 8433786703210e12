/*
 * Turns panel records into the text and colours the panel widgets show. Each function is pure: it
 * reads its argument, keeps no state and can be called in any order. Where an optional or empty
 * value reaches a label, a fixed fallback text takes its place.
 */
#include "pages/server/panels/panel_labels.h"

#include "theme/app_theme.h"

QString panelDisplayName(const PanelBinding& binding) {
    if (binding.name && !binding.name->isEmpty()) return *binding.name;
    return binding.panelUrl;
}

QString panelAdapterLabel(const QString& adapter) {
    if (adapter == u"bt") return QStringLiteral("宝塔 BT");
    if (adapter == u"aapanel") return QStringLiteral("aaPanel");
    if (adapter.isEmpty()) return QStringLiteral("未知面板");
    return adapter;
}

QString panelStatusText(const std::optional<QString>& lastStatus) {
    // An optional without a value equals neither literal, so a panel that was never checked falls
    // through to the last line, as does an unknown status.
    if (lastStatus == u"ok") return QStringLiteral("连接正常");
    if (lastStatus == u"error") return QStringLiteral("连接失败");
    return QStringLiteral("未检测");
}

QColor panelStatusColor(const std::optional<QString>& lastStatus) {
    if (lastStatus == u"ok") return AppTheme::green();
    if (lastStatus == u"error") return AppTheme::rose();
    return AppTheme::muted();
}

QString keyText(const PanelBinding& binding) {
    if (!binding.apiKeyConfigured) return QStringLiteral("密钥未配置");
    if (binding.apiKeyHint && !binding.apiKeyHint->isEmpty())
        return QStringLiteral("密钥已配置 · ") + *binding.apiKeyHint;
    return QStringLiteral("密钥已配置");
}

QString panelStoredTestText(const PanelTestResult& result) {
    if (result.ok) {
        // An absent version and an empty one read the same; without the second test the label
        // would show two separators with nothing between.
        const QString version = result.panelVersion && !result.panelVersion->isEmpty()
                                    ? *result.panelVersion
                                    : QStringLiteral("未知版本");
        return QStringLiteral("连接正常 · ") + version + QStringLiteral(" · ") +
               QString::number(result.latencyMs) + QStringLiteral("ms");
    }
    const QString error =
        result.error && !result.error->isEmpty() ? *result.error : QStringLiteral("未知错误");
    return QStringLiteral("连接失败：") + error;
}
