#pragma once
// Characters that would not show as themselves, written out as escapes such as "\u202E", so a
// text reads in the order its characters are stored. Only what is shown changes: a name or a
// command is still sent as it is.
#include <QList>
#include <QPair>
#include <QString>

namespace visible_marks {

// Which characters become escapes.
enum class Marked {
    // The direction controls only: they reorder what is drawn, so a file stored as
    // "\u202Egnp.exe-F" would read "F-exe.png". What a name needs.
    directionControls,
    // Everything that does not show as itself: controls (tab and line breaks too), format
    // characters (the direction controls among them), line and paragraph separators, spaces
    // other than the blank, lone surrogates and unassigned code points. What a command needs.
    invisible,
};

// Marks, embeddings, overrides and isolates: U+061C, U+200E, U+200F, U+202A–U+202E and
// U+2066–U+2069.
bool isDirectionControl(char32_t c);

// The text cut into runs of characters as stored (false) and of escapes standing for the
// characters `which` picks (true): "\u202E", "\U0001F3FB" beyond the first plane, "\t", "\r",
// and "\n" followed by the line break itself, so a script still reads line by line.
QList<QPair<QString, bool>> runs(const QString& text, Marked which);
// The runs joined: the text as shown. The text itself when nothing in it is marked.
QString marked(const QString& text, Marked which);

// Whether `text` holds a character `which` picks: one pass over the text, no copy, so a text
// without any costs no more than a look at each character.
bool hasMarks(const QString& text, Marked which);

// The text as shown, in at most `max` characters, for places that show plain text only (a
// notification, a window title): the whole marked text when it fits, else its start and "…",
// never ending inside an escape or a surrogate pair. Only the first `max` characters of `text`
// are ever looked at.
QString markedCut(const QString& text, Marked which, qsizetype max);

}  // namespace visible_marks
