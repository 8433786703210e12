/*
 * Shows a YAML text unparsed in one plain text box of fixed size, with a single button that closes
 * the dialog.
 */
#include "pages/ops/compose_dialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"

ComposeDialog::ComposeDialog(const QString& name, const QString& composeYaml, QWidget* parent)
    : AppDialog(name + QStringLiteral(" · compose.yaml"), parent) {
    setObjectName(QStringLiteral("composeDialog"));
    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("composeText"));
    _text->setPlainText(composeYaml);
    _text->setReadOnly(true);
    // setReadOnly() resets these flags, so they are set after it; the keyboard flag lets the text
    // be selected without a mouse.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setLineWrapMode(QPlainTextEdit::NoWrap);
    monoStyle(12, AppTheme::textSecondary()).applyTo(_text);
    _text->setFixedSize(680, 420);
    content()->addWidget(_text);
    QPushButton* close = addButton(QStringLiteral("关闭"), ButtonKind::text);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
