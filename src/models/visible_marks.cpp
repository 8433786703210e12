/*
 * Finds the characters that have to be made visible and writes them as escapes. A text passes
 * through hasMarks first, a cheap scan of its UTF-16 units; after that, runs decodes it to code
 * points and cuts it into plain and escaped stretches, which marked joins again. markedCut works
 * on the same runs, because it must know which backslashes begin an escape in order to shorten the
 * result without splitting one.
 */
#include "models/visible_marks.h"

namespace visible_marks {
namespace {

bool isInvisible(char32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r') return true;
    const auto category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
           (category == QChar::Separator_Space && cp != ' ') ||
           category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned;
}

bool isMarked(char32_t cp, Marked which) {
    return which == Marked::directionControls ? isDirectionControl(cp) : isInvisible(cp);
}

QString escapeOf(char32_t cp) {
    if (cp == '\t') return QStringLiteral("\\t");
    if (cp == '\n') return QStringLiteral("\\n");
    if (cp == '\r') return QStringLiteral("\\r");
    // Padded to four digits, or eight beyond U+FFFF. Only the digits are upper-cased, so the
    // prefix keeps its own case.
    if (cp <= 0xFFFF)
        return QStringLiteral("\\u") +
               QStringLiteral("%1").arg(cp, 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("\\U") + QStringLiteral("%1").arg(cp, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

bool hasMarks(const QString& text, Marked which) {
    if (which == Marked::directionControls) {
        // All of them lie in the first plane, at U+061C or above.
        for (const QChar c : text) {
            if (c.unicode() >= 0x061C && isDirectionControl(c.unicode())) return true;
        }
        return false;
    }
    for (const QChar c : text) {
        // A surrogate half is marked on its own only when unpaired; leave those to the full pass.
        if (c.isSurrogate() || isMarked(c.unicode(), which)) return true;
    }
    return false;
}

bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QList<QPair<QString, bool>> runs(const QString& text, Marked which) {
    QList<QPair<QString, bool>> out;
    // Neighbours of one kind are merged, so one escape run may hold several escapes. With
    // Marked::invisible, "a", a line break and "b" give three runs: "a", the escape, then the
    // break together with "b".
    const auto add = [&out](const QString& part, bool escape) {
        if (!out.isEmpty() && out.last().second == escape) {
            out.last().first += part;
        } else {
            out.append({part, escape});
        }
    };
    const QList<uint> points = text.toUcs4();
    for (const uint cp : points) {
        if (!isMarked(char32_t(cp), which)) {
            add(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1), false);
            continue;
        }
        add(escapeOf(char32_t(cp)), true);
        // Made visible, and still broken.
        if (cp == '\n') add(QStringLiteral("\n"), false);
    }
    return out;
}

QString marked(const QString& text, Marked which) {
    // A text with a surrogate pair gets past this check too; runs puts an unmarked pair back
    // unchanged.
    if (!hasMarks(text, which)) return text;
    QString out;
    for (const auto& run : runs(text, which)) out += run.first;
    return out;
}

QString markedCut(const QString& text, Marked which, qsizetype max) {
    // Needed before left(), which returns the whole text for a negative length; a max of 0 would
    // leave no room for the ellipsis.
    if (max <= 0) return QString();
    // Nothing past the first `max` characters could show, marked or not.
    const QString head = text.left(max);
    const QString shown = marked(head, which);
    // Both tests matter: a shortened head may fit exactly and still needs the ellipsis. "abcdef"
    // with max 4 gives "abc" and the ellipsis.
    if (shown.size() <= max && head.size() == text.size()) return shown;
    const QChar ellipsis(0x2026);
    const qsizetype room = max - 1;
    QString out;
    for (const auto& [part, escape] : runs(head, which)) {
        if (!escape) {
            qsizetype take = qMin(part.size(), room - out.size());
            if (take < part.size() && take > 0 && part.at(take - 1).isHighSurrogate()) --take;
            out += part.left(take);
            if (take < part.size()) break;
            continue;
        }
        // An escape run holds several escapes, each starting with its backslash: whole or none.
        bool full = false;
        qsizetype start = 0;
        while (start < part.size()) {
            qsizetype end = part.indexOf(QLatin1Char('\\'), start + 1);
            if (end < 0) end = part.size();
            if (out.size() + (end - start) > room) {
                full = true;
                break;
            }
            out += part.mid(start, end - start);
            start = end;
        }
        if (full) break;
    }
    return out + ellipsis;
}

}  // namespace visible_marks
