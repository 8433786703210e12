#include "widgets/clamped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "widgets/shown_text.h"

ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         qreal lineHeight, QWidget* parent)
    : QWidget(parent),
      // No line shows more than kMaxLineChars, so the rest of a huge text is never laid out;
      // text() and the accessible name are that part.
      _text(shownPart(text, qsizetype(std::max(1, maxLines)) * kMaxLineChars)),
      _color(color),
      _maxLines(std::max(1, maxLines)),
      _lineHeight(lineHeight > 0 ? lineHeight : 1.0) {
    setFont(font);
    setAccessibleName(_text);
    // Cards that take clicks keep taking them over their text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setFullTextTip() {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setToolTip(_text);
}

qreal ClampedText::_lineStep() const {
    return QFontMetricsF(font()).lineSpacing() * _lineHeight;
}

QStringList ClampedText::shownLines(int width) const {
    QStringList out;
    if (_text.isEmpty() || width <= 0) return out;
    QString body = _text;
    body.remove(QLatin1Char('\r'));
    if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    bool more = false;
    // Hard line breaks first, then wrapping within each paragraph; stop once one line too many
    // has been found.
    for (const QString& paragraph : body.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            any = true;
            if (out.size() == _maxLines) {
                more = true;
                break;
            }
            QString text = paragraph.mid(line.textStart(), line.textLength());
            while (text.endsWith(QLatin1Char(' '))) text.chop(1);
            out << text;
        }
        layout.endLayout();
        if (more) break;
        if (!any) {
            if (out.size() == _maxLines) {
                more = true;
                break;
            }
            out << QString();
        }
    }
    if (more && !out.isEmpty()) {
        const QFontMetricsF metrics(font());
        const QString ellipsis = QStringLiteral("…");
        QString last = out.last();
        // Drop characters until the text and its ellipsis fit the line.
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) last.chop(1);
        out.last() = last + ellipsis;
    }
    return out;
}

int ClampedText::heightForWidth(int width) const {
    const qsizetype n = std::max<qsizetype>(1, shownLines(width).size());
    return int(std::ceil(n * _lineStep()));
}

QSize ClampedText::sizeHint() const {
    const int w = std::min(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_text))) + 1, 480);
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
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QPointF(0, y + lead + metrics.ascent()), line);
        y += step;
    }
}
