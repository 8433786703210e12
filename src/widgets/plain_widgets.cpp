/*
 * Builds labels, filled widgets and field hints from a few shared steps: the label makers all end
 * in the plainLabel() that takes a font, and horizontalRule() gets its colour from
 * fillBackground().
 */
#include "widgets/plain_widgets.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>

#include "theme/app_theme.h"
#include "widgets/shown_label.h"
#include "widgets/shown_text.h"

QString singleLine(const QString& text) {
    // One line shows no more than kMaxLineChars: the rest is never copied or scanned.
    QString out = shownPart(text);
    // Pairs go first, so "a\r\nb" becomes "a b"; the loop alone would leave two blanks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : out) {
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return out;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    // Cut to what a label can show, before the label lays it out.
    auto* label = new ShownLabel(text, parent);
    label->setFont(font);
    AppTheme::setTextColor(label, color);
    return label;
}

QLabel* plainLabel(const QString& text, qreal px, const QColor& color, QWidget* parent,
                   int weight) {
    return plainLabel(text, AppTheme::font(px, weight), color, parent);
}

QLabel* centredLabel(const QString& text, qreal px, const QColor& color, QWidget* parent,
                     int weight) {
    QLabel* label = plainLabel(text, px, color, parent, weight);
    // Replaces the vertical centring a label has by default too, so in a label taller than its
    // text the text sits at the top.
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

QWidget* fillBackground(QWidget* widget, const QColor& color) {
    // A plain child widget does not paint its palette's Window colour unless this is on.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

QWidget* horizontalRule(const QColor& color, QWidget* parent) {
    auto* line = new QWidget(parent);
    // Only the height is fixed, so a layout can stretch the line to any width.
    line->setFixedHeight(1);
    return fillBackground(line, color);
}

void setFieldHint(QPlainTextEdit* field, const QString& hint) {
    field->setPlaceholderText(hint);
    field->setAccessibleDescription(hint);
}
