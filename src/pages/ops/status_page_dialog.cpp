/*
 * Builds a narrow form of two labelled fields over a cancel and a create button. The buttons only
 * end the dialog as rejected or accepted; whoever opened it reads the fields afterwards.
 */
#include "pages/ops/status_page_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"

StatusPageDialog::StatusPageDialog(QWidget* parent)
    : AppDialog(QStringLiteral("新建状态页"), parent) {
    setObjectName(QStringLiteral("statusPageDialog"));
    setFixedWidth(420);
    content()->addWidget(plainLabel(QStringLiteral("名称"), 12, AppTheme::textSecondary()));
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("statusName"));
    content()->addWidget(_name);
    content()->addWidget(plainLabel(QStringLiteral("Slug"), 12, AppTheme::textSecondary()));
    _slug = new QLineEdit(this);
    _slug->setObjectName(QStringLiteral("statusSlug"));
    // Only a hint: text that breaks the rule can still be typed and accepted.
    _slug->setPlaceholderText(QStringLiteral("只允许小写字母、数字与连字符"));
    _slug->setFont(monoStyle(12.5).font);
    content()->addWidget(_slug);
    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    QPushButton* create = addButton(QStringLiteral("创建"), ButtonKind::filled);
    create->setObjectName(QStringLiteral("statusCreate"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepts whatever the fields hold, empty text included, so trimming is left to the reader of
    // the fields.
    connect(create, &QPushButton::clicked, this, &QDialog::accept);
    _name->setFocus();
}
