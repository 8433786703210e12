/*
 * Joins the system folder and a program name with a backslash, or returns an empty string when the
 * folder lookup fails.
 */
#include "platform/system_program.h"

#include "platform/system_folder.h"

QString systemProgramPath(const QString& exe) {
    wchar_t buffer[1024];
    unsigned length = 0;
    if (!corvaneSystemFolder(buffer, sizeof buffer / sizeof buffer[0], &length)) return {};
    return QString::fromWCharArray(buffer, int(length)) + QLatin1Char('\\') + exe;
}
