#include "core/window_prefs.h"

#include <QSettings>
#include <QStringList>
#include <cmath>

#include "core/preferences.h"

WindowPrefs& WindowPrefs::instance() {
    static WindowPrefs prefs;
    return prefs;
}

void WindowPrefs::load() {
    _settings = Preferences::open();
    closeToTray = _settings->value(closeToTrayKey, true).toBool();
    rememberBounds = _settings->value(rememberBoundsKey, true).toBool();
}

std::optional<QString> WindowPrefs::loadBoundsRaw(const QString& key) const {
    if (!_settings) return std::nullopt;
    const QVariant value = _settings->value(key);
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

void WindowPrefs::close() {
    _settings.reset();
    closeToTray = true;
    rememberBounds = true;
}

std::optional<QRectF> decodeWindowBounds(const std::optional<QString>& text, QSizeF minSize) {
    if (!text || text->isEmpty()) return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // C-locale decimal reading; it also takes "nan" and "inf", which the finiteness test
        // then refuses.
        n[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(n[i])) return std::nullopt;
    }
    return QRectF(n[0], n[1], qMax(n[2], minSize.width()), qMax(n[3], minSize.height()));
}

QRectF sanitizeWindowBounds(QRectF rect, QSizeF minSize) {
    const qreal w = qMax(rect.width(), minSize.width());
    const qreal h = qMax(rect.height(), minSize.height());
    qreal left = std::isfinite(rect.left()) ? rect.left() : 0;
    qreal top = std::isfinite(rect.top()) ? rect.top() : 0;
    // Less than 160 of the window right of x = 0 leaves nothing to grab it by.
    if (left + w < 160) left = 0;
    if (top < 0 || top + h <= 0) top = 0;
    return QRectF(left, top, w, h);
}

QRectF resolveStartupBounds(QSizeF defaultSize, QSizeF minSize,
                            const std::optional<QString>& text) {
    if (const auto saved = decodeWindowBounds(text, minSize))
        return sanitizeWindowBounds(*saved, minSize);
    return QRectF(QPointF(0, 0), defaultSize);
}
