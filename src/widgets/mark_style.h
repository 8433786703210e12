#pragma once
// How a character that would not show as itself is drawn once it is written out as an escape
// ("\u202E"): amber on an amber fill, never in the colour of the text around it, so an override
// made visible and the same six characters typed by someone never look alike.
#include <QColor>
#include <QTextCharFormat>

namespace mark_style {

QColor foreground();
QColor background();
// The two as a character format, for text documents and editors.
QTextCharFormat format();

}  // namespace mark_style
