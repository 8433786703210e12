#include "core/windows_file_names.h"

#include <QStringList>

namespace windows_file_names {

namespace {

// The part Windows compares against device names: up to the first dot, trailing blanks
// dropped, upper case.
QString deviceStem(const QString& name) {
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' ')) stem.chop(1);
    return stem.toUpper();
}

bool isPortName(const QString& stem) {
    return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"));
}

bool isDeviceStem(const QString& stem) {
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(stem)) return true;
    return isPortName(stem) && stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

}  // namespace

bool isReservedCharacter(QChar c) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return QStringView(u"<>:\"/\\|?*").contains(c);
}

bool endsInDroppedCharacter(const QString& name) {
    return name.endsWith(u'.') || name.endsWith(u' ');
}

bool isDeviceName(const QString& name) {
    return isDeviceStem(deviceStem(name));
}

bool isAnyDeviceName(const QString& name) {
    const QString stem = deviceStem(name);
    if (isDeviceStem(stem)) return true;
    if (stem == u"CONIN$" || stem == u"CONOUT$") return true;
    return isPortName(stem) && QStringView(u"0\u00b9\u00b2\u00b3").contains(stem.at(3));
}

}  // namespace windows_file_names
