#include "models/figures.h"

#include <cmath>

std::optional<QString> formatFigure(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= kMaxShownFigure) return std::nullopt;
    if (decimals <= 0) return QString::number(std::llround(value));
    const QString text = QString::number(value, 'f', decimals);
    // -0.04 at one place would read "-0.0".
    if (text.startsWith(u'-') && QString::number(-value, 'f', decimals).toDouble() == 0)
        return text.mid(1);
    return text;
}
