/*
 * Builds the window that asks before a rule is removed: the chain key, the rule's description and
 * a note stacked in one column, with two buttons below. It sends no request itself. Pressing a
 * button just ends the dialog as rejected or accepted, and the rules tab reads that result to
 * decide whether to go on with the deletion.
 */
#include "pages/server/firewall/delete_rule_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_label.h"

DeleteRuleDialog::DeleteRuleDialog(const QString& chainKey, const FirewallRule& rule,
                                   QWidget* parent)
    : AppDialog(QStringLiteral("删除规则"), parent) {
    setObjectName(QStringLiteral("deleteRuleDialog"));
    auto* box = new QWidget;
    // The fixed width gives the two wrapping labels a set line length, so a long rule grows
    // downwards instead of widening the dialog.
    box->setFixedWidth(420);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* chain = new ShownLabel(chainKey);
    chain->setObjectName(QStringLiteral("deleteChain"));
    monoStyle(13, AppTheme::teal()).applyTo(chain);
    column->addWidget(chain);
    QLabel* described = plainLabel(rule.describe(), 13.5, AppTheme::textPrimary());
    described->setObjectName(QStringLiteral("deleteRuleText"));
    described->setWordWrap(true);
    column->addWidget(described);
    QLabel* note = plainLabel(
        QStringLiteral("删除时会把签名一并回传：若该序号的规则已被改动，服务端会拒绝，避免删错。"),
        11.5, AppTheme::muted());
    note->setWordWrap(true);
    column->addWidget(note);
    content()->addWidget(box);

    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancel->setObjectName(QStringLiteral("deleteCancel"));
    _delete = addButton(QStringLiteral("删除"), ButtonKind::danger);
    _delete->setObjectName(QStringLiteral("deleteConfirm"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_delete, &QPushButton::clicked, this, &QDialog::accept);
}
