// The writing side of WindowPrefs and the bounds text it writes.
#include "core/window_prefs.h"

#include <QSettings>
#include <QStringList>
#include <charconv>
#include <cmath>

namespace {

// std::to_chars gives the shortest text that reads back to the same double, independent of
// the locale. Fixed notation keeps pixel coordinates readable ("100000.0", not "1e+05");
// only magnitudes no window has fall back to the exponent form.
QString shortestDecimal(double value) {
    char buffer[64];
    const auto format = std::isfinite(value) && std::fabs(value) < 1e21
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (error != std::errc()) return QStringLiteral("0.0");
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) &&
        !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

QString encodeWindowBounds(const QRectF& rect) {
    return QStringList{shortestDecimal(rect.left()), shortestDecimal(rect.top()),
                       shortestDecimal(rect.width()), shortestDecimal(rect.height())}
        .join(QLatin1Char(','));
}

void WindowPrefs::saveBounds(const QRectF& rect, const QString& key) {
    if (!_settings) return;
    _settings->setValue(key, encodeWindowBounds(rect));
    _settings->sync();
}

void WindowPrefs::clearBounds() {
    if (!_settings) return;
    _settings->remove(mainBoundsKey);
    _settings->sync();
}

void WindowPrefs::setRememberBounds(bool flag) {
    rememberBounds = flag;
    if (!_settings) return;
    _settings->setValue(rememberBoundsKey, flag);
    _settings->sync();
}

void WindowPrefs::setCloseToTray(bool flag) {
    closeToTray = flag;
    if (!_settings) return;
    _settings->setValue(closeToTrayKey, flag);
    _settings->sync();
}
