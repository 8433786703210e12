/*
 * Maps the backend's string keys to display text and theme colours through plain lookups that
 * compare keys exactly, case included. The power actions sit in one shared table that also fixes
 * their order and icons, and actionLabel searches that same table, so a new action is added in one
 * place. Labels and colours of a state are separate functions with their own comparisons, so a new
 * state has to be entered in both.
 */
#include "pages/virtualization/virtual_labels.h"

#include "theme/app_theme.h"

namespace virt {

const QList<PowerAction>& powerActions() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The keys are plain ASCII, but the labels are UTF-8 bytes and have to be read with fromUtf8,
    // as actionLabel does.
    static const QList<PowerAction> all = {
        {"start", "开机", KitIcon::Play},       {"gracefulStop", "正常关机", KitIcon::Power},
        {"stop", "强制关机", KitIcon::Warning}, {"reboot", "重启", KitIcon::Refresh},
        {"suspend", "挂起", KitIcon::Pause},
    };
    return all;
}

QString providerLabel(const QString& adapter) {
    static const QList<QPair<QString, QString>> labels = {
        {"vcenter", "VMware vCenter"}, {"esxi", "VMware ESXi"},    {"proxmox", "Proxmox VE"},
        {"aliyun", "阿里云 ECS"},      {"tencent", "腾讯云 CVM"},  {"zstack", "ZStack"},
        {"huawei", "华为云 ECS"},      {"openstack", "OpenStack"}, {"hyperv", "Hyper-V"},
    };
    for (const auto& [key, label] : labels)
        if (key == adapter) return label;
    return adapter;
}

QString sourceLabel(const QString& source) {
    if (source == u"native") return QStringLiteral("平台原库");
    if (source == u"cloud-monitor") return QStringLiteral("云监控");
    if (source == u"none") return QStringLiteral("无");
    return source;
}

QString actionLabel(const QString& action) {
    for (const PowerAction& a : powerActions())
        if (action == QLatin1String(a.key)) return QString::fromUtf8(a.label);
    return action;
}

QString powerStateLabel(const QString& state) {
    if (state == u"on") return QStringLiteral("运行中");
    if (state == u"off") return QStringLiteral("已停止");
    if (state == u"suspended") return QStringLiteral("已挂起");
    return QStringLiteral("未知");
}

// A stopped machine and an unknown state share the muted colour, so only the label tells them
// apart.
QColor powerStateColor(const QString& state) {
    if (state == u"on") return AppTheme::green();
    if (state == u"suspended") return AppTheme::amber();
    return AppTheme::muted();
}

QString connectionStateLabel(const QString& state) {
    if (state == u"connected") return QStringLiteral("已连接");
    if (state == u"disconnected") return QStringLiteral("已断开");
    if (state == u"not_responding") return QStringLiteral("无响应");
    return QStringLiteral("未知");
}

QColor connectionStateColor(const QString& state) {
    if (state == u"connected") return AppTheme::green();
    if (state == u"disconnected") return AppTheme::amber();
    if (state == u"not_responding") return AppTheme::rose();
    return AppTheme::muted();
}

QString outcomeLabel(const QString& outcome) {
    if (outcome == u"ok") return QStringLiteral("成功");
    if (outcome == u"denied") return QStringLiteral("被拒绝");
    if (outcome == u"failed") return QStringLiteral("失败");
    return outcome;
}

// An unknown outcome takes the failure colour while outcomeLabel shows its raw key: anything that
// is not plainly "ok" or "denied" stands out.
QColor outcomeColor(const QString& outcome) {
    if (outcome == u"ok") return AppTheme::green();
    if (outcome == u"denied") return AppTheme::amber();
    return AppTheme::rose();
}

}  // namespace virt
