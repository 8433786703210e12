/*
 * Builds a string whose escapes are recorded as marks (start and length within it), cuts it with
 * the marks kept in step, and paints it. The constructor fills text and marks; mid(), cut(),
 * cutFront() and elided() return new values with the marks shifted to match. Marks stay in
 * ascending order without overlap, which lets cut() stop at the first one past its end. Text
 * without marks is painted by QPainter::drawText alone; otherwise a OneLine, laid out for that one
 * call, paints the fills and then the text.
 */
#include "widgets/marked_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

#include "models/visible_marks.h"
#include "widgets/mark_style.h"

namespace {

// The constructor's test and its split must use the same set, or marks could be missed.
constexpr auto kWhich = visible_marks::Marked::directionControls;
constexpr QChar kEllipsis(0x2026);

// Lays the text out on one line with the escapes in the mark's colour, as QPainter::drawText
// lays out a single line: unbounded, so the placement is computed the same way after.
struct OneLine {
    OneLine(const QString& text, const QList<MarkedText::Mark>& marks, QPainter& p)
        : layout(text, p.font(), p.device()) {
        QTextOption option;
        option.setTextDirection(p.layoutDirection());
        option.setWrapMode(QTextOption::NoWrap);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(option);
        QTextCharFormat escape;
        // Only the text colour goes into the layout; draw() paints the fill itself, as a rounded
        // box.
        escape.setForeground(mark_style::foreground());
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(marks.size());
        for (const MarkedText::Mark& m : marks)
            formats.append({int(m.start), int(m.length), escape});
        layout.setFormats(formats);
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
    }

    // The line's own height, unrounded, which is what drawText centres.
    qreal height() const { return line.ascent() + line.descent(); }

    // The fill behind each escape, then the text, with the line's top left at `origin`.
    void draw(QPainter& p, const QList<MarkedText::Mark>& marks, const QPointF& origin) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(mark_style::background());
        for (const MarkedText::Mark& m : marks) {
            // In right-to-left text a mark's end can lie left of its start, hence min and abs. The
            // box reaches 1 past each side: from 40 to 76 it starts at 39 and is 38 wide.
            const qreal a = line.cursorToX(int(m.start));
            const qreal b = line.cursorToX(int(m.start + m.length));
            const QRectF box(origin.x() + std::min(a, b) - 1, origin.y(), std::abs(b - a) + 2,
                             height());
            p.drawRoundedRect(box, 3, 3);
        }
        // Restored before the text is drawn: unmarked characters take the painter's pen, which is
        // off until here.
        p.restore();
        layout.draw(&p, origin);
    }

    QTextLayout layout;
    QTextLine line;
};

}  // namespace

MarkedText::MarkedText(const QString& text, qsizetype max) {
    QString part = shownPart(text, max);
    if (!visible_marks::hasMarks(part, kWhich)) {
        _text = std::move(part);
        return;
    }
    for (const auto& [piece, escape] : visible_marks::runs(part, kWhich)) {
        if (!escape) {
            _text += piece;
            continue;
        }
        // One mark per escape, so each is kept or dropped whole.
        qsizetype start = 0;
        while (start < piece.size()) {
            // A piece can hold several escapes in a row, each starting at a backslash, so the
            // search begins one past the current one. Two six-character escapes after 4 plain
            // characters give {4, 6} and {10, 6}.
            qsizetype end = piece.indexOf(QLatin1Char('\\'), start + 1);
            if (end < 0) end = piece.size();
            _marks.append({_text.size() + start, end - start});
            start = end;
        }
        // Appended last, since the marks above count from the length _text had before this piece.
        _text += piece;
    }
}

// Unlike cut(), this may split an escape, and the part left stays marked: with a mark {3, 6},
// mid(5, 10) of a long enough text holds {0, 4}.
MarkedText MarkedText::mid(qsizetype start, qsizetype length) const {
    MarkedText out;
    start = std::clamp<qsizetype>(start, 0, _text.size());
    length = std::clamp<qsizetype>(length, 0, _text.size() - start);
    out._text = _text.mid(start, length);
    const qsizetype end = start + length;
    for (const Mark& m : _marks) {
        const qsizetype from = std::max(m.start, start);
        const qsizetype to = std::min(m.start + m.length, end);
        if (from < to) out._marks.append({from - start, to - from});
    }
    return out;
}

// An end that falls inside an escape moves back to its start: with a mark {4, 6}, cut(7) keeps 4
// characters. The tail is never marked.
MarkedText MarkedText::cut(qsizetype length, const QString& tail) const {
    length = std::clamp<qsizetype>(length, 0, _text.size());
    MarkedText out;
    for (const Mark& m : _marks) {
        if (m.start >= length) break;
        if (m.start + m.length > length) {
            length = m.start;
            break;
        }
        out._marks.append(m);
    }
    out._text = _text.left(length) + tail;
    return out;
}

// Here a start inside an escape moves on to its end: with a mark {4, 6}, 7 becomes 10. A mark at
// 12 then lands at 3 behind a one-character head.
MarkedText MarkedText::cutFront(qsizetype start, const QString& head) const {
    start = std::clamp<qsizetype>(start, 0, _text.size());
    for (const Mark& m : _marks) {
        if (m.start < start && m.start + m.length > start) {
            start = m.start + m.length;
            break;
        }
    }
    MarkedText out;
    out._text = head + _text.mid(start);
    for (const Mark& m : _marks) {
        if (m.start >= start) out._marks.append({m.start - start + head.size(), m.length});
    }
    return out;
}

MarkedText MarkedText::elided(const QFontMetricsF& metrics, qreal width,
                              Qt::TextElideMode mode) const {
    const QString shown = metrics.elidedText(_text, mode, qMax<qreal>(0, width));
    if (shown.size() == _text.size() && shown == _text) return *this;
    if (_marks.isEmpty()) {
        MarkedText out;
        out._text = shown;
        return out;
    }
    // Elision keeps a start of the text and puts "…" after it, or "…" and an end of it.
    if (mode == Qt::ElideLeft) {
        // Qt's result only tells how many characters fit; the cut is made on _text, so a split
        // escape goes whole and the result can be shorter than Qt's.
        const bool ellipsis = shown.startsWith(kEllipsis);
        const qsizetype kept = ellipsis ? shown.size() - 1 : shown.size();
        return cutFront(_text.size() - kept, ellipsis ? QString(kEllipsis) : QString());
    }
    const bool ellipsis = shown.endsWith(kEllipsis);
    const qsizetype kept = ellipsis ? shown.size() - 1 : shown.size();
    return cut(kept, ellipsis ? QString(kEllipsis) : QString());
}

void MarkedText::draw(QPainter& p, const QRectF& rect, int flags) const {
    if (_marks.isEmpty()) {
        p.drawText(rect, flags | Qt::TextSingleLine, _text);
        return;
    }
    OneLine one(_text, _marks, p);
    // Placed and clipped as drawText places and clips a line, so a marked text sits where the
    // same text without marks would.
    const Qt::Alignment align = QStyle::visualAlignment(p.layoutDirection(), Qt::Alignment(flags));
    qreal x = rect.left();
    if (align & Qt::AlignRight) {
        x += rect.width() - one.line.horizontalAdvance();
    } else if (align & Qt::AlignHCenter) {
        x += (rect.width() - one.line.horizontalAdvance()) / 2;
    }
    qreal y = rect.top();
    if (align & Qt::AlignBottom) {
        y += rect.height() - one.height();
    } else if (align & Qt::AlignVCenter) {
        y += (rect.height() - one.height()) / 2;
    }
    // Text wider than a centred rect sticks out on both sides, so the whole line's box is tested,
    // not just its right edge.
    const bool clip = !(flags & Qt::TextDontClip) &&
                      !rect.contains(QRectF(x, y, one.line.naturalTextWidth(), one.height()));
    if (clip) {
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
    }
    one.draw(p, _marks, QPointF(x, y));
    if (clip) p.restore();
}

void MarkedText::draw(QPainter& p, const QPointF& baseline) const {
    if (_marks.isEmpty()) {
        p.drawText(baseline, _text);
        return;
    }
    OneLine one(_text, _marks, p);
    // The layout draws from the line's top, so the ascent comes off: baseline 20 with ascent 12
    // starts at 8.
    one.draw(p, _marks, QPointF(baseline.x(), baseline.y() - one.line.ascent()));
}
