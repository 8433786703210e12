#include "core/downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "models/errors.h"

namespace {

// Windows opens the device rather than a file for these names, with any extension too.
bool isDeviceName(const QString& name) {
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' ')) stem.chop(1);
    stem = stem.toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(stem)) return true;
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) &&
           stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

QString baseFolder() {
    // An empty variable names no folder: it would put Downloads under the working directory.
    for (const char* var : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) return value;
    }
    return QDir::tempPath();
}

}  // namespace

QString downloadsFolder() {
    return QDir(baseFolder()).filePath(QStringLiteral("Downloads"));
}

QString plainFileName(const QString& name, const QString& fallback) {
    QString out = name.mid(qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"<>:\"|?*").contains(c))
            c = u'_';
    }
    // Windows drops trailing dots and blanks itself, so "a." and "a" would be the same file.
    while (out.endsWith(u'.') || out.endsWith(u' ')) out.chop(1);
    if (out.isEmpty()) return fallback;
    if (isDeviceName(out)) out.prepend(u'_');
    return out;
}

QString saveToDownloads(const RemoteFile& file) {
    const QString folder = downloadsFolder();
    if (!QDir().mkpath(folder))
        throw FileSaveError(QStringLiteral("无法创建下载文件夹：") +
                            QDir::toNativeSeparators(folder));

    const QString path = QDir(folder).filePath(plainFileName(file.name));
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw FileSaveError(QStringLiteral("无法写入文件：") + shown + QStringLiteral("（") +
                            out.errorString() + QStringLiteral("）"));
    if (out.write(file.bytes) != file.bytes.size() || !out.commit())
        throw FileSaveError(QStringLiteral("无法写入文件：") + shown + QStringLiteral("（") +
                            out.errorString() + QStringLiteral("）"));
    return shown;
}
