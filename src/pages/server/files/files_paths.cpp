/*
 * Takes remote paths apart and puts them together as plain text, orders folder listings and
 * converts line breaks. No separator setting is kept: joinPath and parentOf read it off the path
 * they get through separatorOf, so a path derived from another keeps its notation. For a file
 * being edited, lineBreakOf has to see the text before withUnixBreaks flattens it, because
 * withBreaks needs that answer to write the breaks back.
 */
#include "pages/server/files/files_paths.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "widgets/shown_text.h"

namespace files_paths {
namespace {

bool isDriveLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "C:" exactly.
bool isBareDrive(const QString& path) {
    return path.size() == 2 && isDriveLetter(path[0]) && path[1] == u':';
}

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

}  // namespace

QString startPath(const QString& osText) {
    return osText.toLower().contains(QLatin1String("windows")) ? QStringLiteral("C:\\")
                                                               : QStringLiteral("/");
}

QChar separatorOf(const QString& path) {
    // A path with both kinds counts as "/", and so does one with neither, such as a bare "C:".
    return path.contains(u'\\') && !path.contains(u'/') ? u'\\' : u'/';
}

bool isRoot(const QString& path) {
    if (path == QLatin1String("/")) return true;
    if (isBareDrive(path)) return true;
    // "C:/" as well as "C:\": a backend may answer in either notation.
    return path.size() == 3 && isBareDrive(path.left(2)) && isSeparator(path[2]);
}

QString joinPath(const QString& folder, const QString& name) {
    const QChar sep = separatorOf(folder);
    if (isRoot(folder)) {
        // The root's own separator comes off first so that it isn't doubled: "/" shrinks to "" and
        // gives "/etc", "C:\" shrinks to "C:" and gives "C:\Users".
        QString root = folder;
        while (!root.isEmpty() && isSeparator(root.back())) root.chop(1);
        return root + sep + name;
    }
    return folder + sep + name;
}

QString parentOf(const QString& path) {
    const QChar sep = separatorOf(path);
    QString rest = path;
    while (!rest.isEmpty() && isSeparator(rest.back())) rest.chop(1);
    if (isBareDrive(rest)) return rest + u'\\';
    const qsizetype last = rest.lastIndexOf(sep);
    // Covers a separator at the very start ("/etc" has last = 0) and none at all (-1, as when "/"
    // was stripped to ""): both give the root.
    if (last <= 0) return QString(sep);
    const QString before = rest.left(last);
    // "C:\Users" leaves "C:", which needs its separator back to name the drive's root;
    // "C:\Users\bob" leaves "C:\Users" as it is.
    return isBareDrive(before) ? before + sep : before;
}

std::optional<QString> nameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("名称为空");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("名称不能是 . 或 ..");
    if (name.contains(u'/') || name.contains(u'\\')) return QStringLiteral("名称不能包含 / 或 \\");
    if (name.contains(QChar(u'\0'))) return QStringLiteral("名称不能包含空字符");
    return std::nullopt;
}

QString uploadName(const QString& localPath) {
    const QString last =
        localPath.mid(qMax(localPath.lastIndexOf(u'/'), localPath.lastIndexOf(u'\\')) + 1);
    return last.isEmpty() ? QStringLiteral("upload.bin") : last;
}

// ---- SortedListing ------------------------------------------------------------------------

SortedListing::SortedListing(const QList<FileEntry>& entries) : _received(entries) {
    const qsizetype n = entries.size();
    QStringList lower;
    lower.reserve(n);
    for (const FileEntry& e : entries) lower.append(searchKey(e.name));
    // Positions are sorted instead of entries, so the lower-cased names are made once and both
    // lists can follow the same order.
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (entries[a].isDir != entries[b].isDir) return entries[a].isDir;
        return lower[a] < lower[b];
    });
    _entries.reserve(n);
    _lower.reserve(n);
    for (qsizetype i : order) {
        // Both lists are filled in step: shown() relies on _lower[i] belonging to _entries[i].
        _entries.append(entries[i]);
        _lower.append(lower[i]);
    }
}

QList<FileEntry> SortedListing::shown(const QString& filter) const {
    const QString query = filter.trimmed().toLower();
    if (query.isEmpty()) return _entries;
    QList<FileEntry> out;
    out.reserve(_entries.size());
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_lower[i].contains(query)) out.append(_entries[i]);
    }
    return out;
}

// ---- line endings -------------------------------------------------------------------------

QString lineBreakOf(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') return QStringLiteral("\n");
        if (text[i] == u'\r') {
            // A "\r" counts as a break of its own unless "\n" follows directly, also when it is
            // the last character.
            return i + 1 < text.size() && text[i + 1] == u'\n' ? QStringLiteral("\r\n")
                                                               : QStringLiteral("\r");
        }
    }
    return QStringLiteral("\n");
}

QString withUnixBreaks(const QString& text) {
    QString out = text;
    // The pairs must go first; otherwise "a\r\nb" would become "a\n\nb" and gain an empty line.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

QString withBreaks(const QString& editorText, const QString& lineBreak) {
    if (lineBreak == QLatin1String("\n")) return editorText;
    QString out = editorText;
    // Every break gets the one style, so a text that mixed them comes out uniform: "a\r\nb\nc" is
    // judged "\r\n" and is written back as "a\r\nb\r\nc".
    out.replace(QLatin1String("\n"), lineBreak);
    return out;
}

}  // namespace files_paths
