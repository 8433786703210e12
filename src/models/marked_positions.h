#pragma once
// A text with its direction controls written as escapes ("\u202E"), and where each of its
// positions falls in that form. A field that edits a name keeps the name itself and draws this
// form of it: an escape stands for one character, so a position lies on either side of an
// escape, never inside one.
#include <QList>
#include <QString>

class MarkedPositions {
public:
    // Where an escape lies in the drawn form.
    struct Span {
        int start;
        int length;
    };

    explicit MarkedPositions(const QString& text = {});

    // The text as drawn.
    const QString& shown() const { return _shown; }
    // The escapes, in order.
    const QList<Span>& marks() const { return _marks; }
    // The drawn position of the text's position `at` (0 to the text's length).
    int shownAt(int at) const;
    // Which edge of an escape a drawn position inside it goes to.
    enum class Edge { nearer, start, end };
    // The text's position for drawn position `shownAt`. Inside an escape: its nearer edge (the
    // start on a tie) for a cursor put there; its start or its end for the edge of a selection
    // that must take the whole escape.
    int storedAt(int shownAt, Edge edge = Edge::nearer) const;

private:
    QString _shown;
    // The drawn position of each position of the text; empty when nothing is marked.
    QList<int> _shownOf;
    QList<Span> _marks;
};
