/*
 * Wraps plain text to a width and paints at most a set number of lines. The constructor bounds the
 * text and derives from it the marked body that the measuring and painting work on. markedLines()
 * does the wrapping and the ellipsis; shownLines(), heightForWidth() and paintEvent() go through
 * it, so the height asked of a layout and the lines painted agree for the same width. Nothing is
 * cached, so each call lays the text out again.
 */
#include "widgets/clamped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "widgets/shown_text.h"

// _body is built from _text, so _text must stay declared before it in the class: members are
// initialised in declaration order, whatever the order of this list.
ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         qreal lineHeight, QWidget* parent)
    : QWidget(parent),
      // No line shows more than kMaxLineChars, so the rest of a huge text is never laid out;
      // text() and the accessible name are that part.
      _text(shownPart(text, qsizetype(std::max(1, maxLines)) * kMaxLineChars)),
      _body(_bodyOf(_text)),
      _color(color),
      _maxLines(std::max(1, maxLines)),
      _lineHeight(lineHeight > 0 ? lineHeight : 1.0) {
    setFont(font);
    setAccessibleName(MarkedText(_text, _text.size()).text());
    // Cards that take clicks keep taking them over their text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setFullTextTip() {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setToolTip(accessibleName());
}

qreal ClampedText::_lineStep() const {
    return QFontMetricsF(font()).lineSpacing() * _lineHeight;
}

// Only one break is dropped: "a\n\n" becomes "a\n", which still shows an empty second line.
MarkedText ClampedText::_bodyOf(const QString& text) {
    QString body = text;
    body.remove(QLatin1Char('\r'));
    if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    return MarkedText(body, body.size());
}

QStringList ClampedText::shownLines(int width) const {
    QStringList out;
    for (const MarkedText& line : markedLines(width)) out << line.text();
    return out;
}

QList<MarkedText> ClampedText::markedLines(int width) const {
    QList<MarkedText> out;
    if (_text.isEmpty() || width <= 0) return out;
    const QString& body = _body.text();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    bool more = false;
    // Hard line breaks first, then wrapping within each paragraph; stop once one line too many
    // has been found.
    for (qsizetype start = 0; start <= body.size();) {
        qsizetype end = body.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = body.size();
        const MarkedText paragraph = _body.mid(start, end - start);
        // Steps over the break. For the last paragraph `end` is body.size(), so `start` passes it
        // and the loop ends; an empty paragraph after a final break is still visited because the
        // condition is <=.
        start = end + 1;
        QTextLayout layout(paragraph.text(), font());
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line has no length until its width is set; textLength() and the next createLine()
            // depend on it.
            line.setLineWidth(width);
            any = true;
            // The line beyond the limit is not added; it only proves that text is left over.
            if (out.size() == _maxLines) {
                more = true;
                break;
            }
            // A wrapped line includes the blanks it was broken at; they are trimmed so that an
            // ellipsis follows the last word directly.
            qsizetype length = line.textLength();
            while (length > 0 && paragraph.text().at(line.textStart() + length - 1) == u' ')
                --length;
            out << paragraph.mid(line.textStart(), length);
        }
        layout.endLayout();
        if (more) break;
        if (!any) {
            if (out.size() == _maxLines) {
                more = true;
                break;
            }
            out << MarkedText();
        }
    }
    if (more && !out.isEmpty()) {
        const QFontMetricsF metrics(font());
        const QString ellipsis = QStringLiteral("…");
        const MarkedText last = out.last();
        // Drop characters until the text and its ellipsis fit the line; an escape goes whole.
        MarkedText shown = last.cut(last.text().size(), ellipsis);
        while (shown.text().size() > ellipsis.size() &&
               metrics.horizontalAdvance(shown.text()) > width) {
            // Cuts afresh from `last`, one character shorter than before: with 10 characters and
            // the ellipsis shown (11), the next cut is at 9. At worst the ellipsis stands alone,
            // even if it is wider than the line.
            shown = last.cut(shown.text().size() - ellipsis.size() - 1, ellipsis);
        }
        out.last() = shown;
    }
    return out;
}

// Counts at least one line, so an empty text keeps a row. Rounded up so the last line is not
// clipped: 3 lines of 19.2 need 58 pixels.
int ClampedText::heightForWidth(int width) const {
    const qsizetype n = std::max<qsizetype>(1, shownLines(width).size());
    return int(std::ceil(n * _lineStep()));
}

// The extra pixel keeps rounding from wrapping text that just fits. Text wider than 480 wraps
// there, and the height is computed for that width.
QSize ClampedText::sizeHint() const {
    const int w =
        std::min(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_body.text()))) + 1, 480);
    return {w, heightForWidth(w)};
}

QSize ClampedText::minimumSizeHint() const {
    return {0, int(std::ceil(_lineStep()))};
}

void ClampedText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height follows the width: let the layout ask again.
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_color);
    p.setFont(font());
    const qreal step = _lineStep();
    const QFontMetricsF metrics(font());
    // Splits the extra spacing evenly above and below the glyphs: a step of 30 with a font height
    // of 20 starts the text 5 lower.
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    for (const MarkedText& line : markedLines(width())) {
        line.draw(p, QPointF(0, y + lead + metrics.ascent()));
        y += step;
    }
}
