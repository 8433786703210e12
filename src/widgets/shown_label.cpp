/*
 * Keeps the cut, marked text in _shown and hands its plain form to QLabel, which sizes the label
 * from it. When that text has marks, painting happens here instead: the text is split at line
 * breaks, wrapped, aligned as one block and drawn line by line.
 */
#include "widgets/shown_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include "widgets/mark_style.h"
#include "widgets/shown_text.h"

ShownLabel::ShownLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setShownText(text);
}

void ShownLabel::setShownText(const QString& text) {
    _shown = MarkedText(text, kMaxLabelChars);
    setText(_shown.text());
}

void ShownLabel::paintEvent(QPaintEvent* event) {
    // Without marks, or after a plain setText(), the label paints as any other.
    if (!_shown.hasMarks() || text() != _shown.text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    // This path skips QLabel::paintEvent(), so the frame has to be drawn here.
    drawFrame(&p);
    const int m = margin();
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    _paintLines(p, contentsRect().adjusted(m, m, -m, -m));
}

void ShownLabel::_paintLines(QPainter& p, const QRect& area) const {
    // Line breaks as QLabel keeps them, and wrapped at word boundaries as it wraps.
    const QString& text = _shown.text();
    QTextOption option;
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    QList<MarkedText> lines;
    qreal step = 0;
    // The <= lets an empty last paragraph through: "a\n" gives lines at start 0 and start 2, so
    // the block keeps its full height.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = text.size();
        const MarkedText paragraph = _shown.mid(start, end - start);
        start = end + 1;
        QTextLayout layout(paragraph.text(), font(), p.device());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area.width());
            qsizetype length = line.textLength();
            // A wrapped line's length includes the space it broke at; without it, centred and
            // right-aligned lines are placed by their visible characters.
            while (length > 0 && paragraph.text().at(line.textStart() + length - 1).isSpace())
                --length;
            lines.append(paragraph.mid(line.textStart(), length));
            step = qMax(step, line.height());
        }
        layout.endLayout();
    }
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const qreal height = step * lines.size();
    qreal top = area.top();
    if (align & Qt::AlignVCenter) {
        top += (area.height() - height) / 2;
    } else if (align & Qt::AlignBottom) {
        // QRect::bottom() is the last row inside: top 10 and height 40 give 49, so a block 30 high
        // starts at 20.
        top = area.bottom() + 1 - height;
    }
    for (const MarkedText& line : lines) {
        line.draw(p, QRectF(area.left(), top, area.width(), step),
                  int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
        top += step;
    }
}

void setShownText(QLabel* label, const QString& text) {
    // QLabel::setText() is not virtual: called on a ShownLabel it would leave _shown holding the
    // old text.
    if (auto* shown = qobject_cast<ShownLabel*>(label)) {
        shown->setShownText(text);
        return;
    }
    label->setTextFormat(Qt::PlainText);
    label->setText(MarkedText(text, kMaxLabelChars).text());
}
