/*
 * Checks names and paths before they are used on disk or in a batch script. relativeSegments()
 * splits a path and accepts it only if isPlainSegment() passes each piece, whereas
 * versionFolderName() repairs its input instead of refusing it. isInside() consults the file
 * system through resolved(); the other functions work on the text alone. The rules for Windows
 * names come from windows_file_names and apply on every platform.
 */
#include "core/safe_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/windows_file_names.h"

namespace safe_paths {

namespace {

constexpr int kMaxSegment = 255;
constexpr int kMaxVersionName = 64;

// The absolute form with as much of the path resolved through the file system as exists, so a
// symbolic link inside the folder cannot point out of it unnoticed.
QString resolved(const QString& path) {
    // canonicalFilePath() is empty for a missing path, so trailing parts move from `head` to
    // `rest` until something exists. With /d linking to /e and no /d/new, "/d/new/x" becomes head
    // "/d" and rest "/new/x", giving "/e/new/x".
    QString rest;
    QString head = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty()) return QDir::cleanPath(canonical + rest);
        const int cut = head.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) break;
        rest.prepend(head.mid(cut));
        head.truncate(cut);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool isPlainSegment(const QString& segment) {
    if (segment.isEmpty() || segment.size() > kMaxSegment) return false;
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
    for (QChar c : segment) {
        if (windows_file_names::isReservedCharacter(c)) return false;
    }
    if (windows_file_names::endsInDroppedCharacter(segment)) return false;
    return !windows_file_names::isAnyDeviceName(segment);
}

std::optional<QStringList> relativeSegments(const QString& path) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Empty pieces are kept on purpose: "a//b" yields an empty middle segment, which is then
    // refused.
    const QStringList segments = path.split(separators);
    for (const QString& segment : segments) {
        if (!isPlainSegment(segment)) return std::nullopt;
    }
    return segments;
}

bool isSafeRelativePath(const QString& path) {
    return relativeSegments(path).has_value();
}

QString versionFolderName(const QString& version) {
    QString name;
    for (QChar c : version) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                          (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (keep) name.append(c);
    }
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    // Cutting comes before trailing dots are removed, because the cut itself can leave a dot at
    // the end. For example, "..1.2/3." is filtered to "..1.23." and ends as "1.23".
    name.truncate(kMaxVersionName);
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty()) return QStringLiteral("unknown");
    if (windows_file_names::isAnyDeviceName(name)) name.prepend(QLatin1Char('v'));
    return name;
}

bool isInside(const QString& path, const QString& folder) {
    const QString inner = resolved(path);
    QString outer = resolved(folder);
    // The added separator keeps "/a/bc" from counting as inside "/a/b", and the folder itself
    // fails because it is shorter than `outer`.
    if (!outer.endsWith(QLatin1Char('/'))) outer.append(QLatin1Char('/'));
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return inner.size() > outer.size() && inner.startsWith(outer, cs);
}

std::optional<QString> batchQuoted(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') ||
            c == QLatin1Char('!')) {
            return std::nullopt;
        }
    }
    // Refused rather than trimmed, so the caller never receives a path different from the one it
    // passed, apart from doubled percent signs.
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))) return std::nullopt;
    QString out = path;
    out.replace(QLatin1Char('%'), QLatin1String("%%"));
    return out;
}

}  // namespace safe_paths
