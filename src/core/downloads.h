#pragma once
// Saving files that came from the backend into the user's Downloads folder.
//
// A name from backend data is reduced to a plain file name, so whatever the backend sends
// the file lands directly inside the folder; the bytes go through QSaveFile, so a failed write
// leaves the previous file (or none) rather than half a file.
#include <QString>

#include "models/remote_file.h"

// USERPROFILE, else HOME, else the temporary folder, followed by "Downloads".
QString downloadsFolder();
// The last part after "/" or "\" with characters reserved on Windows, control characters and
// bidirectional controls replaced, cut to 255 bytes (keeping a short extension), trailing dots
// and blanks removed, device names (CON, NUL, COM1 …) and "." / ".."
// avoided; `fallback` when nothing usable remains: nothing, or only blanks and characters that
// are drawn as nothing (U+FEFF, U+200B, U+2060 …).
QString plainFileName(const QString& name, const QString& fallback = QStringLiteral("download"));
// Writes the file into downloadsFolder() (created when missing), replacing a file of the same
// name, and returns its full path. Throws FileSaveError with the file system's reason.
QString saveToDownloads(const RemoteFile& file);
// The exported reports' name for the same thing.
inline QString saveExport(const RemoteFile& file) {
    return saveToDownloads(file);
}
