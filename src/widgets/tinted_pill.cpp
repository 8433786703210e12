/*
 * Draws a short text in a tinted capsule sized to that text: setText keeps the raw string for
 * text() and builds a MarkedText from it, which feeds the measured width, the accessible name and
 * the painting alike, so the three agree.
 */
#include "widgets/tinted_pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/paint_support.h"

TintedPill::TintedPill(const QFont& font, const QColor& color, int padH, QWidget* parent)
    : QWidget(parent), _color(color), _padH(padH) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintedPill::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    _shown = MarkedText(text);
    setAccessibleName(_shown.text());
    updateGeometry();
    update();
}

void TintedPill::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

QSize TintedPill::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up so a fractional advance is not cut short: 30.2 px with a _padH of 14 gives a
    // width of 45.
    return {int(std::ceil(fm.horizontalAdvance(_shown.text()))) + _padH,
            int(std::ceil(fm.height())) + 6};
}

void TintedPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = hairlineRect(rect());
    p.setPen(QPen(AppTheme::alpha(_color, 0.35), 1));
    p.setBrush(AppTheme::alpha(_color, 0.10));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(_color);
    p.setFont(font());
    _shown.draw(p, QRectF(rect()), Qt::AlignCenter);
}
