#pragma once
// The plainest building blocks of pages and dialogs: labels that show their text as typed and
// widgets filled with one colour.
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWidget;

// A backend text for one line: every line break (CR, LF, CRLF, the Unicode line and paragraph
// separators) becomes a blank, as text painted on one line shows it.
QString singleLine(const QString& text);

// A label that never reads its text as HTML: the text may be a server name or a message from
// the backend. It is a ShownLabel: a direction control shows as a mark; change its text with
// setShownText() (shown_label.h) to keep that.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr);
// The same in the theme's font at `px` pixels.
QLabel* plainLabel(const QString& text, qreal px, const QColor& color, QWidget* parent = nullptr,
                   int weight = QFont::Normal);
// A plain label centred in its line, wrapping when it does not fit: the text of an empty,
// error or notice view.
QLabel* centredLabel(const QString& text, qreal px, const QColor& color, QWidget* parent = nullptr,
                     int weight = QFont::Normal);

// Fills `widget`'s background with `color` through its palette and returns it.
QWidget* fillBackground(QWidget* widget, const QColor& color);
// A one-pixel horizontal line in `color`.
QWidget* horizontalRule(const QColor& color, QWidget* parent = nullptr);

// A multi-line field's hint: shown while the field is empty, and its accessible description,
// as screen readers do not read a multi-line field's placeholder.
void setFieldHint(QPlainTextEdit* field, const QString& hint);
