#pragma once
// The rules Windows applies to one file name, shared by every place that turns outside data
// into a name on disk.
#include <QChar>
#include <QString>

namespace windows_file_names {

// Control characters, DEL and < > : " / \ | ? *: Windows accepts none of them in a name.
bool isReservedCharacter(QChar c);

// Windows drops a trailing dot or blank itself, so "a." and "a " would name the file "a".
bool endsInDroppedCharacter(const QString& name);

// CON, PRN, AUX, NUL, COM1–COM9 and LPT1–LPT9 in any case, with or without an extension and
// with blanks before the dot ("nul .txt"): every Windows opens the device instead of a file.
bool isDeviceName(const QString& name);

// isDeviceName(), and also the names only some Windows versions reserve: COM0, LPT0, the
// superscript ports (COM¹, COM², COM³ and the same for LPT), CONIN$ and CONOUT$. For names that
// are refused rather than renamed, where a false alarm costs nothing.
bool isAnyDeviceName(const QString& name);

}  // namespace windows_file_names
