/*
 * Collects the parts of an alert rule and hands them over only when the name is filled in and the
 * threshold is a usable number. The constructor lays out the inputs and connects "创建" to _submit,
 * which reads them, runs parseThreshold and stores a RuleFormData before it accepts. Cancelling
 * skips _submit, so _result stays empty. Only the name and the threshold are free text; the other
 * values come from fixed lists.
 */
#include "pages/alerts/create_rule_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "pages/alerts/alerts_widgets.h"

namespace {

// These three are the first items of their boxes, which is why the constructor sets no index.
// _submit also uses them as fallbacks, so keep the order of the items and these values in step.
const QString kStartMetric = QStringLiteral("cpu");
const QString kStartOperator = QStringLiteral("gt");
const QString kStartSeverity = QStringLiteral("warning");

QList<QPair<QString, QVariant>> durations() {
    // Zero stands for "立即", with no waiting time. The cast gives this entry the same value type as
    // the ones added in the loop.
    QList<QPair<QString, QVariant>> out{{QStringLiteral("立即"), qint64(0)}};
    for (const qint64 s : {60, 120, 300, 600, 1800})
        out.append({QString::number(s) + QStringLiteral(" 秒"), s});
    return out;
}

// Equal stretch lets the two fields share the row. The row has no parent yet; the caller's
// addLayout takes it over.
QHBoxLayout* pairRow(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

}  // namespace

CreateRuleDialog::CreateRuleDialog(QWidget* parent)
    : AppDialog(QStringLiteral("新建告警规则"), parent) {
    setObjectName(QStringLiteral("createRuleDialog"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _nameInput = new QLineEdit;
    _nameInput->setObjectName(QStringLiteral("ruleNameInput"));
    _nameInput->setPlaceholderText(QStringLiteral("例如：CPU 超标警报"));
    column->addWidget(labelledField(QStringLiteral("名称"), _nameInput));

    _metric = choiceBox({{QStringLiteral("CPU 使用率"), kStartMetric},
                         {QStringLiteral("内存使用率"), QStringLiteral("memory")},
                         {QStringLiteral("磁盘使用率"), QStringLiteral("disk")},
                         {QStringLiteral("网络流量"), QStringLiteral("network")},
                         {QStringLiteral("Ping 延迟"), QStringLiteral("ping")}});
    _metric->setObjectName(QStringLiteral("ruleMetric"));
    _operator = choiceBox({{QStringLiteral("> 大于"), kStartOperator},
                           {QStringLiteral("≥ 大于等于"), QStringLiteral("gte")},
                           {QStringLiteral("< 小于"), QStringLiteral("lt")},
                           {QStringLiteral("≤ 小于等于"), QStringLiteral("lte")},
                           {QStringLiteral("= 等于"), QStringLiteral("eq")},
                           {QStringLiteral("≠ 不等于"), QStringLiteral("neq")}});
    _operator->setObjectName(QStringLiteral("ruleOperator"));
    column->addLayout(pairRow(labelledField(QStringLiteral("指标"), _metric),
                              labelledField(QStringLiteral("运算符"), _operator)));

    _thresholdInput = new QLineEdit(QStringLiteral("80"));
    _thresholdInput->setObjectName(QStringLiteral("ruleThresholdInput"));
    // Only a hint to on-screen keyboards: letters can still be typed or pasted, so parseThreshold
    // has to do the checking.
    _thresholdInput->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(labelledField(QStringLiteral("阈值"), _thresholdInput));

    _severity = choiceBox({{QStringLiteral("警告"), kStartSeverity},
                           {QStringLiteral("严重"), QStringLiteral("critical")},
                           {QStringLiteral("紧急"), QStringLiteral("emergency")}});
    _severity->setObjectName(QStringLiteral("ruleSeverity"));
    _duration = choiceBox(durations());
    _duration->setObjectName(QStringLiteral("ruleDuration"));
    column->addLayout(pairRow(labelledField(QStringLiteral("严重度"), _severity),
                              labelledField(QStringLiteral("持续时间"), _duration)));
    column->addStretch(1);
    content()->addWidget(dialogScroller(body, 420));

    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancel->setObjectName(QStringLiteral("ruleCancel"));
    _create = addButton(QStringLiteral("创建"), ButtonKind::filled);
    _create->setObjectName(QStringLiteral("ruleCreate"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, [this] { _submit(); });
    _nameInput->setFocus();
}

// Works on text alone, without the dialog's state. The sign and size are not limited: "-5" gives
// -5 and "1e2" gives 100.
std::optional<double> CreateRuleDialog::parseThreshold(const QString& text) {
    // The C locale makes the point the decimal sign whatever the user's system is set to, so "
    // 80.5 " gives 80.5 everywhere.
    QLocale c = QLocale::c();
    // Without this option a comma could pass as a thousands separator and "1,000" would be read as
    // 1000; with it the text gives no value.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text.trimmed(), &ok);
    // A NaN or an infinity would reach the wire as null.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void CreateRuleDialog::_submit() {
    const QString name = _nameInput->text().trimmed();
    // Parsed before the check below, so that a blank name and a bad threshold end in the same
    // early return and _result is not touched.
    const std::optional<double> threshold = parseThreshold(_thresholdInput->text());
    if (name.isEmpty() || !threshold) return;  // stays open as it is, without a word
    // The order is that of the fields in RuleFormData. Name, metric and op are all strings, so a
    // swap among them would compile unnoticed.
    _result = RuleFormData{
        name,
        choiceValue(_metric, kStartMetric).toString(),
        choiceValue(_operator, kStartOperator).toString(),
        *threshold,
        choiceValue(_duration, qint64(0)).toLongLong(),
        choiceValue(_severity, kStartSeverity).toString(),
    };
    accept();
}
