#pragma once
// A backend text as the client draws it: the part that can show, each direction control in it
// written as its escape ("\u202E") and drawn in the mark style. The text then reads in the order
// its characters are stored, and an escape that stands for a control never looks like the same
// six characters typed into a name.
//
// Texts without a direction control (every text of the client's own, nearly every backend one)
// keep no marks and draw exactly as QPainter::drawText draws them.
#include <QList>
#include <QString>

#include "widgets/shown_text.h"

class QFontMetricsF;
class QPainter;
class QPointF;
class QRectF;

class MarkedText {
public:
    // Where one escape lies in text().
    struct Mark {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Mark&) const = default;
    };

    MarkedText() = default;
    // `text` cut to `max` characters (shownPart), then its direction controls made escapes.
    explicit MarkedText(const QString& text, qsizetype max = kMaxLineChars);

    // The text as shown.
    const QString& text() const { return _text; }
    const QList<Mark>& marks() const { return _marks; }
    bool hasMarks() const { return !_marks.isEmpty(); }
    bool isEmpty() const { return _text.isEmpty(); }

    // Characters `start` to `start + length`, with the marks that lie in them (a mark cut by the
    // range keeps its part: a wrapped line may break inside an escape and still shows it whole
    // across the two lines).
    MarkedText mid(qsizetype start, qsizetype length) const;
    // The first `length` characters and `tail` after them; an escape reaching past `length`
    // goes whole, so no half of one is ever shown on its own.
    MarkedText cut(qsizetype length, const QString& tail) const;
    // `head` and the characters from `start` on; an escape reaching before `start` goes whole.
    MarkedText cutFront(qsizetype start, const QString& head) const;
    // Cut with "…" to fit `width` (QFontMetricsF::elidedText, at the end or, with
    // Qt::ElideLeft, at the start), never inside an escape.
    MarkedText elided(const QFontMetricsF& metrics, qreal width,
                      Qt::TextElideMode mode = Qt::ElideRight) const;

    // Draws on one line in `rect`, placed by the alignment in `flags`, with the painter's font
    // and pen; the escapes in the mark style.
    void draw(QPainter& painter, const QRectF& rect, int flags) const;
    // The same with the baseline's left end at `baseline`, as QPainter::drawText(QPointF).
    void draw(QPainter& painter, const QPointF& baseline) const;

    bool operator==(const MarkedText&) const = default;

private:
    QString _text;
    QList<Mark> _marks;
};
