/*
 * Builds the drawn form of a text and converts positions between it and the stored text. The
 * constructor fills one table of drawn offsets, which shownAt indexes and storedAt searches the
 * other way. A text without direction controls leaves the table empty, and positions then pass
 * through unchanged.
 */
#include "models/marked_positions.h"

#include <algorithm>

#include "models/visible_marks.h"

MarkedPositions::MarkedPositions(const QString& text) : _shown(text) {
    if (std::none_of(text.begin(), text.end(),
                     [](QChar c) { return visible_marks::isDirectionControl(c.unicode()); }))
        return;
    // Every direction control lies in the first plane: one code unit each.
    _shown.clear();
    _shownOf.reserve(text.size() + 1);
    for (const QChar c : text) {
        _shownOf.append(int(_shown.size()));
        if (!visible_marks::isDirectionControl(c.unicode())) {
            _shown += c;
            continue;
        }
        const QString escape =
            visible_marks::marked(QString(c), visible_marks::Marked::directionControls);
        _marks.append({int(_shown.size()), int(escape.size())});
        _shown += escape;
    }
    // The end of the text is a position too, so n code units give n + 1 entries.
    _shownOf.append(int(_shown.size()));
}

int MarkedPositions::shownAt(int at) const {
    if (_shownOf.isEmpty()) return at;
    return _shownOf.at(qBound(0, at, int(_shownOf.size()) - 1));
}

int MarkedPositions::storedAt(int shownAt, Edge edge) const {
    if (_shownOf.isEmpty()) return qBound(0, shownAt, int(_shown.size()));
    // The first position drawn at or after `shownAt`.
    const auto after = std::lower_bound(_shownOf.begin(), _shownOf.end(), shownAt);
    if (after == _shownOf.end()) return int(_shownOf.size()) - 1;
    const int next = int(after - _shownOf.begin());
    if (*after == shownAt || next == 0) return next;
    switch (edge) {
        case Edge::start:
            return next - 1;
        case Edge::end:
            return next;
        case Edge::nearer:
            break;
    }
    // With "a", a control and "b", and a six-unit escape, the table is 0, 1, 7, 8. Drawn 4 is
    // three from both edges and goes back to 1; drawn 5 goes on to 2.
    return shownAt - _shownOf.at(next - 1) <= *after - shownAt ? next - 1 : next;
}
