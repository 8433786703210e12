#include "core/downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "core/windows_file_names.h"
#include "models/errors.h"
#include "models/visible_marks.h"

namespace {

QString baseFolder() {
    // An empty variable names no folder: it would put Downloads under the working directory.
    for (const char* var : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) return value;
    }
    return QDir::tempPath();
}

// A file system names a file in at most 255 units: UTF-16 ones on Windows, bytes elsewhere.
// Counting UTF-8 bytes fits both.
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxKeptSuffix = 32;

qsizetype utf8Size(QStringView s) {
    return s.toUtf8().size();
}

// Cuts the stem (never inside a surrogate pair) so the name fits, keeping a short extension.
QString fitted(const QString& name) {
    if (utf8Size(name) <= kMaxNameBytes) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool keepSuffix = dot > 0 && name.size() - dot <= kMaxKeptSuffix;
    const QString suffix = keepSuffix ? name.mid(dot) : QString();
    QString stem = keepSuffix ? name.left(dot) : name;
    const qsizetype room = kMaxNameBytes - utf8Size(suffix);
    qsizetype bytes = 0;
    qsizetype keep = 0;
    while (keep < stem.size()) {
        const qsizetype step = stem.at(keep).isHighSurrogate() && keep + 1 < stem.size() ? 2 : 1;
        const qsizetype add = utf8Size(QStringView(stem).mid(keep, step));
        if (bytes + add > room) break;
        bytes += add;
        keep += step;
    }
    stem.truncate(keep);
    return stem + suffix;
}

// Beyond the classic device names, the superscript ports (COM¹ …) and the console's CONIN$ and
// CONOUT$ open a device on the Windows versions that know them. COM0 and LPT0 open none.
bool opensDevice(const QString& name) {
    if (windows_file_names::isDeviceName(name)) return true;
    if (!windows_file_names::isAnyDeviceName(name)) return false;
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' ')) stem.chop(1);
    return stem.size() != 4 || stem.at(3) != u'0';
}

}  // namespace

QString downloadsFolder() {
    return QDir(baseFolder()).filePath(QStringLiteral("Downloads"));
}

QString plainFileName(const QString& name, const QString& fallback) {
    QString out = name.mid(qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    for (QChar& c : out) {
        // A direction control would make a program read as an image: "invoice\u202Egpj.exe".
        if (windows_file_names::isReservedCharacter(c) ||
            visible_marks::isDirectionControl(c.unicode()))
            c = u'_';
    }
    out = fitted(out);
    while (windows_file_names::endsInDroppedCharacter(out)) out.chop(1);
    if (out.isEmpty()) return fallback;
    if (opensDevice(out)) out.prepend(u'_');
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
