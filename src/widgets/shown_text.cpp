/*
 * Cuts texts to a bounded length, counted in UTF-16 units, for display and search.
 */
#include "widgets/shown_text.h"

#include "models/visible_marks.h"

QString shownPart(const QString& text, qsizetype max) {
    if (text.size() <= max) return text;
    // A negative max keeps nothing and yields just the ellipsis.
    qsizetype keep = qMax<qsizetype>(0, max);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep) + QChar(0x2026);
}

QString searchKey(const QString& text) {
    return text.left(kMaxLineChars).toLower();
}

QString shownName(const QString& name, qsizetype max) {
    // Cutting comes first, so no escape is split, though the result can exceed max.
    return visible_marks::marked(shownPart(name, max), visible_marks::Marked::directionControls);
}
