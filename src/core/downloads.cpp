#include "core/downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "core/windows_file_names.h"
#include "models/errors.h"

namespace {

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
        if (windows_file_names::isReservedCharacter(c)) c = u'_';
    }
    while (windows_file_names::endsInDroppedCharacter(out)) out.chop(1);
    if (out.isEmpty()) return fallback;
    if (windows_file_names::isDeviceName(out)) out.prepend(u'_');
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
