#pragma once
// Remote paths in the server's own notation, the order of a folder listing, the names the
// file manager refuses to act on, and the line endings a saved text keeps.
//
// A remote path is plain text: "/" and below it on Unix, a drive root such as "C:\" and below
// it on Windows. Nothing here touches the local file system.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/server_tool_records.h"

namespace files_paths {

// "C:\" when the operating-system text mentions Windows in any case, else "/".
QString startPath(const QString& osText);
// "\" when the path holds a "\" and no "/", else "/".
QChar separatorOf(const QString& path);
// "/", a drive letter with its colon ("C:") or a drive root ("C:\").
bool isRoot(const QString& path);
// The folder and the name joined with the folder's separator; a root is followed by exactly
// one separator.
QString joinPath(const QString& folder, const QString& name);
// One level up; a root is its own parent.
QString parentOf(const QString& path);

// Why a name from a listing or typed by the user cannot be used as one path segment: empty,
// "." or "..", or holding "/", "\" or NUL. No value when the name is fine.
std::optional<QString> nameProblem(const QString& name);

// The remote name of an upload: the last segment of the local path ("\" and "/" both
// separate), "upload.bin" when there is none.
QString uploadName(const QString& localPath);

// A listing in shown order (folders first, then by lower-cased name in code order; equal
// names keep the order received), with each name's lower-cased form for the filter.
class SortedListing {
public:
    SortedListing() = default;
    explicit SortedListing(const QList<FileEntry>& entries);

    int size() const { return int(_entries.size()); }
    // In shown order, and as received.
    const QList<FileEntry>& entries() const { return _entries; }
    const QList<FileEntry>& received() const { return _received; }
    // The entries whose lower-cased name contains the trimmed, lower-cased filter, in order.
    QList<FileEntry> shown(const QString& filter) const;

private:
    QList<FileEntry> _received;
    QList<FileEntry> _entries;
    QStringList _lower;
};

// The line break a text uses, judged by its first one: "\r\n", "\r" or "\n" ("\n" when it
// has none).
QString lineBreakOf(const QString& text);
// The text with every line break as "\n", the form a text editor hands back.
QString withUnixBreaks(const QString& text);
// An editor's "\n" text written back with `lineBreak`.
QString withBreaks(const QString& editorText, const QString& lineBreak);

}  // namespace files_paths
