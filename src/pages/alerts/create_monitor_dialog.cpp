/*
 * Builds the form for a new monitor, checks it on "创建" and keeps the values for the caller. The
 * constructor creates the inputs, gives them start values and wires the buttons; _submit is the
 * one place that fills _result before accepting. A cancelled dialog leaves _result empty, so a
 * caller tests it before reading. The drop-downs carry typed values beside their labels, so
 * nothing is parsed back from shown text.
 */
#include "pages/alerts/create_monitor_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pages/alerts/alerts_widgets.h"

namespace {

const QString kStartType = QStringLiteral("http");
// In seconds, while kStartTimeout is in milliseconds. Both must be among the items offered below:
// findData gives -1 for a missing value, and the box would then show no choice.
constexpr qint64 kStartInterval = 60;
constexpr qint64 kStartTimeout = 5000;

}  // namespace

CreateMonitorDialog::CreateMonitorDialog(QWidget* parent)
    : AppDialog(QStringLiteral("新建监控任务"), parent) {
    setObjectName(QStringLiteral("createMonitorDialog"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _nameInput = new QLineEdit;
    _nameInput->setObjectName(QStringLiteral("monitorNameInput"));
    _nameInput->setPlaceholderText(QStringLiteral("例如：官网可用性"));
    column->addWidget(labelledField(QStringLiteral("名称"), _nameInput));

    _type = choiceBox({{QStringLiteral("HTTP(S) 探测"), kStartType},
                       {QStringLiteral("TCP 端口探测"), QStringLiteral("tcp")},
                       {QStringLiteral("Ping 延迟探测"), QStringLiteral("ping")},
                       {QStringLiteral("DNS 解析"), QStringLiteral("dns")}});
    _type->setObjectName(QStringLiteral("monitorType"));
    column->addWidget(labelledField(QStringLiteral("类型"), _type));

    _targetInput = new QLineEdit;
    _targetInput->setObjectName(QStringLiteral("monitorTargetInput"));
    // Set by hand for the start type: the box has its first item selected before the handler below
    // is connected, so no signal brings this hint.
    _targetInput->setPlaceholderText(targetHint(kStartType));
    column->addWidget(labelledField(QStringLiteral("目标"), _targetInput));
    connect(_type, &QComboBox::currentIndexChanged, this, [this] {
        _targetInput->setPlaceholderText(targetHint(choiceValue(_type, kStartType).toString()));
    });

    QList<QPair<QString, QVariant>> intervals;
    for (const qint64 s : {30, 60, 120, 300, 600, 1800})
        intervals.append({QString::number(s) + QStringLiteral(" 秒"), s});
    _interval = choiceBox(intervals);
    _interval->setObjectName(QStringLiteral("monitorInterval"));
    // choiceBox starts on the first item, 30; the lookup moves it to 60, at index 1.
    _interval->setCurrentIndex(_interval->findData(kStartInterval));
    QList<QPair<QString, QVariant>> timeouts;
    // The label is in whole seconds, the value in milliseconds: 5000 reads "5 秒". The division
    // drops a remainder, so 2500 would read "2 秒".
    for (const qint64 ms : {2000, 5000, 10000, 20000, 30000})
        timeouts.append({QString::number(ms / 1000) + QStringLiteral(" 秒"), ms});
    _timeout = choiceBox(timeouts);
    _timeout->setObjectName(QStringLiteral("monitorTimeout"));
    _timeout->setCurrentIndex(_timeout->findData(kStartTimeout));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(labelledField(QStringLiteral("间隔"), _interval), 1);
    row->addWidget(labelledField(QStringLiteral("超时"), _timeout), 1);
    column->addLayout(row);
    column->addStretch(1);
    content()->addWidget(dialogScroller(body, 420));

    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancel->setObjectName(QStringLiteral("monitorCancel"));
    _create = addButton(QStringLiteral("创建"), ButtonKind::filled);
    _create->setObjectName(QStringLiteral("monitorCreate"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, [this] { _submit(); });
    _nameInput->setFocus();
}

// A type not named here gets the web address hint, as "http" does.
QString CreateMonitorDialog::targetHint(const QString& type) {
    if (type == u"tcp") return QStringLiteral("host:port");
    if (type == u"ping" || type == u"dns") return QStringLiteral("域名或 IP");
    return QStringLiteral("https://www.example.com");
}

void CreateMonitorDialog::_submit() {
    const QString name = _nameInput->text().trimmed();
    const QString target = _targetInput->text().trimmed();
    if (name.isEmpty() || target.isEmpty()) return;  // stays open as it is, without a word
    // The values follow the field order of MonitorFormData. Interval and timeout share a type, so
    // swapping them would compile and mix seconds with milliseconds.
    _result = MonitorFormData{
        name,
        choiceValue(_type, kStartType).toString(),
        target,
        choiceValue(_interval, kStartInterval).toLongLong(),
        choiceValue(_timeout, kStartTimeout).toLongLong(),
    };
    accept();
}
