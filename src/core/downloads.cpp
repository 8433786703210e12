#include "core/downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <utility>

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

// Unicode's default-ignorable code points, which are drawn as nothing: U+FEFF, U+200B, the
// joiners, U+2060 and its kin, variation selectors, fillers and tags.
bool drawsAsNothing(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},
        {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x206F},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// A name of blanks and characters drawn as nothing shows as no name at all: nobody could find
// the file or tell it from another such one.
bool showsNothing(const QString& name) {
    const QList<uint> points = name.toUcs4();
    return std::all_of(points.begin(), points.end(),
                       [](uint c) { return QChar::isSpace(c) || drawsAsNothing(c); });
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
    if (showsNothing(out)) return fallback;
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
