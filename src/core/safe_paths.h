#pragma once
// Names and paths that come from an update manifest and end up on disk or in a batch script.
//
// The manifest is served by whoever controls the update source, so none of it is trusted to
// stay inside the folder it is meant for: a relative path is checked segment by segment the
// way Windows would read it, a version becomes a plain folder name, and a path that goes into
// the updater script is escaped for, or refused by, the command interpreter.
#include <QString>
#include <QStringList>
#include <optional>

namespace safe_paths {

// The segments of a relative path ("/" and "\" both separate), or no value when any segment
// could leave the folder or cannot be created on Windows: empty (which also catches a leading,
// trailing or doubled separator), "." or "..", a drive ("C:") or any ":" (alternate streams),
// characters reserved on Windows, control characters, a trailing dot or blank (Windows drops
// them, so "a." would alias "a"), a device name with or without extension ("CON", "nul.txt"),
// or longer than 255 characters.
std::optional<QStringList> relativeSegments(const QString& path);
bool isSafeRelativePath(const QString& path);

// Whether one segment passes the rules above.
bool isPlainSegment(const QString& segment);

// A version text as a folder name: ASCII letters, digits, ".", "_" and "-" only, no leading or
// trailing dots, at most 64 characters, never a device name; "unknown" when nothing is left.
QString versionFolderName(const QString& version);

// True when `path` lies strictly inside `folder`, comparing the resolved forms (".." and
// symbolic links followed as far as the parts exist).
bool isInside(const QString& path, const QString& folder);

// A path for a batch-script line "set "NAME=<path>"": "%" doubled so the interpreter reads
// it literally. No value when the path holds a character that no quoting carries through
// cmd.exe with delayed expansion on: a double quote, "!", a control character, or a trailing
// separator (it would escape the closing quote of "%NAME%\").
std::optional<QString> batchQuoted(const QString& path);

}  // namespace safe_paths
