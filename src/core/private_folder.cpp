/*
 * Builds a chain of folders below a root and refuses it at the first level that fails a check.
 * ensure() creates the root, has partsBelow() split the remainder into names, and passes each
 * longer prefix to ensureOne(), which has one version for Windows and one for other systems.
 * Functions returning an optional string give a displayable reason on failure and no value on
 * success.
 */
#include "core/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace private_folder {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

#ifndef Q_OS_WIN
// One folder: made 0700 when missing, then checked without following a link.
std::optional<QString> ensureOne(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is accepted because the entry may be left from an earlier run; the checks below then
    // judge whatever is there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("无法创建文件夹 %1").arg(shown(folder));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return QStringLiteral("无法读取文件夹 %1").arg(shown(folder));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("更新文件夹 %1 是一个链接，已拒绝使用").arg(shown(folder));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("更新文件夹 %1 不是文件夹").arg(shown(folder));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("更新文件夹 %1 属于其他用户，已拒绝使用").arg(shown(folder));
    // Any group or other permission bit refuses the folder: 0750 & 077 leaves 050, while 0700
    // leaves 0.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("更新文件夹 %1 可被其他用户访问，已拒绝使用").arg(shown(folder));
    return std::nullopt;
}
#else
std::optional<QString> ensureOne(const QString& folder) {
    // The link test comes before exists(), which follows symbolic links and would report a
    // dangling one as missing.
    const QFileInfo info(folder);
    // A junction is the folder link any user can make on NTFS; Qt reports it apart from
    // symlinks.
    if (info.isSymLink() || info.isJunction())
        return QStringLiteral("更新文件夹 %1 是一个链接，已拒绝使用").arg(shown(folder));
    if (!info.exists() && !QDir().mkdir(folder))
        return QStringLiteral("无法创建文件夹 %1").arg(shown(folder));
    // A fresh QFileInfo is needed, since `info` may still hold the state from before mkdir.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("更新文件夹 %1 不是文件夹").arg(shown(folder));
    return std::nullopt;
}
#endif

}  // namespace

std::optional<QStringList> partsBelow(const QString& root, const QString& path) {
    const QString rest = QDir(QDir::cleanPath(root)).relativeFilePath(QDir::cleanPath(path));
    // Between Windows drives no relative path exists and Qt returns an absolute one, hence the
    // last test. A name such as "..x" is not a step upwards and passes.
    if (rest == u".." || rest.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(rest))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
        // When both paths are equal the result is ".", which gives an empty list rather than no
        // value.
        if (part != u".") parts << part;
    }
    return parts;
}

std::optional<QString> ensure(const QString& root, const QString& path) {
    const QString base = QDir::cleanPath(root);
    if (!QDir().mkpath(base)) return QStringLiteral("无法创建文件夹 %1").arg(shown(base));
    const std::optional<QStringList> parts = partsBelow(base, path);
    if (!parts)
        return QStringLiteral("%1 不在 %2 之内").arg(shown(QDir::cleanPath(path)), shown(base));
    QString folder = base;
    // Goes from the top down, so a folder is only created inside one that has already passed.
    for (const QString& part : *parts) {
        folder += u'/' + part;
        if (auto reason = ensureOne(folder)) return reason;
    }
    return std::nullopt;
}

std::optional<QString> clearForNewFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // QFile::remove on a link removes the link, never what it points at.
        if (!QFile::remove(path)) return QStringLiteral("无法删除链接 %1").arg(shown(path));
        return std::nullopt;
    }
    // An existing regular file is accepted and left in place.
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 已存在且不是文件").arg(shown(path));
    return std::nullopt;
}

}  // namespace private_folder
