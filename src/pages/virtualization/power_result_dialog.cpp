/*
 * Turns the record of a finished power action into a dialog that states the outcome and its
 * details. Two static functions derive the title and the detail lines from the record alone,
 * without touching a widget; the constructor then lays that text out under an outcome icon. The
 * dialog keeps no copy of the record, so its text is fixed once it is built.
 */
#include "pages/virtualization/power_result_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/virtualization/virtual_labels.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/plain_widgets.h"

QString PowerResultDialog::titleFor(const VirtualPowerResult& result) {
    return result.ok ? QStringLiteral("操作成功") : QStringLiteral("操作未达成");
}

// Action, expected state and observed state are listed whatever the outcome; the later lines
// appear only when the record has something to say. An absent expected state becomes an empty
// string, which powerStateLabel turns into "未知", while an absent observed state shows as a dash:
// not measured differs from unknown.
QStringList PowerResultDialog::linesFor(const VirtualPowerResult& r) {
    QStringList lines;
    lines << QStringLiteral("动作：") + virt::actionLabel(r.action);
    lines << QStringLiteral("期望状态：") +
                 virt::powerStateLabel(r.expectedState.value_or(QString()));
    lines << QStringLiteral("实测状态：") +
                 (r.observedState ? virt::powerStateLabel(*r.observedState) : QStringLiteral("—"));
    // Dividing by 1000.0 keeps the fraction: 2340 ms gives 2.34 and shows as "2.3s". A wait of
    // zero gets no line.
    if (r.waitedMs > 0)
        lines << QStringLiteral("耗时：") + QString::number(r.waitedMs / 1000.0, 'f', 1) +
                     QLatin1Char('s');
    if (r.error && !r.error->isEmpty()) lines << QStringLiteral("错误：") + *r.error;
    if (r.guestToolsHint && !r.guestToolsHint->isEmpty())
        lines << QStringLiteral("提示：") + *r.guestToolsHint;
    return lines;
}

PowerResultDialog::PowerResultDialog(const VirtualPowerResult& result, QWidget* parent)
    : AppDialog(titleFor(result), parent) {
    setObjectName(QStringLiteral("powerResultDialog"));
    // The frame's title line gains the outcome's icon in front.
    titleLabel()->hide();
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new KitIconView(result.ok ? KitIcon::CheckCircle : KitIcon::Error,
                                    result.ok ? AppTheme::green() : AppTheme::rose(), 20, this));
    auto* title = plainLabel(titleFor(result), AppTheme::font(18, QFont::DemiBold),
                             AppTheme::textPrimary(), this);
    title->setObjectName(QStringLiteral("powerResultTitle"));
    head->addWidget(title, 1);
    content()->addLayout(head);
    content()->addSpacing(4);
    for (const QString& line : linesFor(result)) {
        auto* label = plainLabel(line, 13, AppTheme::textPrimary(), this);
        label->setObjectName(QStringLiteral("powerResultLine"));
        // Error and hint texts have no length limit here, so lines wrap instead of stretching the
        // dialog.
        label->setWordWrap(true);
        label->setMinimumWidth(320);
        content()->addWidget(label);
    }
    QPushButton* ok = addButton(QStringLiteral("好"), ButtonKind::filled);
    // The button accepts after a failed action too: the dialog's own result says only that it was
    // closed, not how the action went.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
