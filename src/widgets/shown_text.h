#pragma once
// How much of a backend text can show. Texts are cut to that before layout and elision, so a
// server name of 50,000,000 characters costs what its visible part costs.
#include <QString>

// The most characters one line of text can show at any window width.
inline constexpr qsizetype kMaxLineChars = 4096;
// A label, wrapping or not, never shows more than this.
inline constexpr qsizetype kMaxLabelChars = 8 * kMaxLineChars;

// `text` when it has at most `max` characters; else its first `max` characters (never half a
// surrogate pair) and "…".
QString shownPart(const QString& text, qsizetype max = kMaxLineChars);

// What a search looks at in a backend text: the part that can show, lower-cased. A match
// further on could not be seen, and looking there would cost what the whole text costs.
QString searchKey(const QString& text);

// A name as the operator reads it before acting on it: the part that can show, its direction
// controls written as escapes ("\u202E"), so it reads in the order its characters are stored.
QString shownName(const QString& name, qsizetype max = kMaxLineChars);
