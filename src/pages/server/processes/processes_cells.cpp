/*
 * Paints two table cells without child widgets: a meter with a figure, and an icon with a name.
 * Each cell keeps what it draws in fields set at construction, and sizeHint and paintEvent measure
 * with the same font, so the hinted size matches the drawing. Shared constants hold the icon
 * measures together.
 */
#include "pages/server/processes/processes_cells.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/kit_display.h"

namespace {

constexpr int kIcon = 15;
constexpr int kIconGap = 8;

}  // namespace

ProcessMeterCell::ProcessMeterCell(double value, const QColor& color, const QString& figure,
                                   const QFont& font, QWidget* parent)
    : QWidget(parent), _value(value), _color(color), _figure(figure) {
    setFont(font);
    // Mouse events pass through to the widget beneath, so the meter does not get in the way of
    // hovering or clicking there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(figure);
}

QSize ProcessMeterCell::sizeHint() const {
    const QFontMetricsF fm(font());
    // A figure 40.2 wide gives 56 + 8 + 41 + 1 = 106; the extra pixel guards against rounding.
    return {meterWidth + gap + int(std::ceil(fm.horizontalAdvance(_figure))) + 1,
            int(std::ceil(fm.height()))};
}

void ProcessMeterCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    // Laid out from the right edge: in a cell 170 wide with that figure the text starts at 128 and
    // the track at 128 - 8 - 56 = 64.
    const qreal textWidth = std::ceil(fm.horizontalAdvance(_figure)) + 1;
    const qreal textLeft = width() - textWidth;
    const QRectF track(textLeft - gap - meterWidth, (height() - KitMeter::height) / 2.0, meterWidth,
                       KitMeter::height);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::divider());
    p.drawRoundedRect(track, 2.5, 2.5);
    const qreal filled = track.width() * KitMeter::fillFraction(_value);
    if (filled > 0) {
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()),
                          std::min<qreal>(2.5, filled / 2), 2.5);
    }
    p.setPen(AppTheme::textPrimary());
    p.setFont(font());
    p.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
               _figure);
}

ProcessNameCell::ProcessNameCell(KitIcon icon, const QColor& iconColor, const QString& name,
                                 QWidget* parent)
    : QWidget(parent), _icon(icon), _iconColor(iconColor), _name(name), _shown(name) {
    setFont(AppTheme::font(12.5));
    setAccessibleName(_shown.text());
    // The slot's whole width, so a long name is cut at its end.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize ProcessNameCell::sizeHint() const {
    const QFontMetricsF fm(font());
    return {kIcon + kIconGap + int(std::ceil(fm.horizontalAdvance(_shown.text()))) + 1,
            int(std::ceil(qMax<qreal>(fm.height(), kIcon)))};
}

QRectF ProcessNameCell::_textRect() const {
    // Clamped at zero, because a cell narrower than icon and gap (23) would otherwise get a
    // negative width.
    return QRectF(kIcon + kIconGap, 0, qMax(0, width() - kIcon - kIconGap), height());
}

MarkedText ProcessNameCell::shownLine() const {
    // Both paintEvent and shownText go through here, so the text reported is the text drawn.
    return _shown.elided(QFontMetricsF(font()), _textRect().width());
}

void ProcessNameCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, QRectF(0, (height() - kIcon) / 2.0, kIcon, kIcon), _icon, _iconColor);
    p.setPen(AppTheme::textPrimary());
    p.setFont(font());
    shownLine().draw(p, _textRect(), Qt::AlignLeft | Qt::AlignVCenter);
}
