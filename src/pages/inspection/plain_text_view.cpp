/*
 * Shows a text unformatted in a read-only editor without scroll bars that sizes itself to its
 * content. The constructor fixes font, colour and line spacing once; afterwards each resize lays
 * the text out at the new width and sets the height from the result.
 */
#include "pages/inspection/plain_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "theme/app_theme.h"

PlainTextView::PlainTextView(const QString& text, const QFont& font, const QColor& color,
                             qreal lineHeight, QWidget* parent)
    : QTextEdit(parent) {
    setAcceptRichText(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(0);
    AppTheme::setTextColor(this, color);
    // Must come before the formatting below, which applies only to blocks and characters already
    // in the document.
    setPlainText(text);
    // Line spacing is a block property: give every block of the plain text the same height.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    // The factor becomes a whole percentage: 1.3 gives 130.
    spacing.setLineHeight(std::round(lineHeight * 100), QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(spacing);
    QTextCharFormat ink;
    ink.setForeground(color);
    all.mergeCharFormat(ink);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A one-line height to start with; the first resize replaces it.
    setFixedHeight(fontMetrics().height() + 2);
    setAccessibleName(text.left(200));
}

QSize PlainTextView::minimumSizeHint() const {
    return {60, fontMetrics().height()};
}

// The empty result stands in for QTextEdit's own lookup, which could read local files.
QVariant PlainTextView::loadResource(int, const QUrl&) {
    return {};
}

void PlainTextView::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the viewport has its new width when _fitHeight reads it.
    QTextEdit::resizeEvent(event);
    _fitHeight();
}

// The document has just been laid out at the new width; its height is the view's.
void PlainTextView::_fitHeight() {
    document()->setTextWidth(viewport()->width());
    const int wanted = int(std::ceil(document()->size().height())) + 2;
    // Setting the height causes another resize and so another call here. The second pass finds the
    // same height and stops: a document 41.3 high wants 42 + 2 = 44 both times.
    if (wanted != height()) setFixedHeight(wanted);
}
