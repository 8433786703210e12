/*
 * Draws a value as a sliding knob and turns a click into a request. The click handler passes the
 * opposite of the shown value to the callback, and the picture changes only once setValue() is
 * called, because nextCheckState() does nothing. Whether a callback is set also decides whether
 * the switch is enabled, which paintEvent() shows by fading its colours.
 */
#include "widgets/mini_switch.h"

#include <QPainter>

#include "theme/app_theme.h"

MiniSwitch::MiniSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setEnabled(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The click asks; the page answers by setting the value once it holds.
        if (_onChanged) {
            // The copy keeps the function alive while it runs, even if it replaces _onChanged or
            // deletes the switch.
            const std::function<void(bool)> changed = _onChanged;
            changed(!isChecked());
        }
    });
}

MiniSwitch::MiniSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : MiniSwitch(parent) {
    setValue(value);
    setOnChanged(std::move(onChanged));
}

void MiniSwitch::setValue(bool value) {
    if (isChecked() == value) return;
    setChecked(value);
    update();
}

void MiniSwitch::setOnChanged(std::function<void(bool)> onChanged) {
    _onChanged = std::move(onChanged);
    setEnabled(bool(_onChanged));
}

void MiniSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = isEnabled() ? 1.0 : 0.38;
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor trackColor = isChecked() ? AppTheme::teal() : AppTheme::raisedSurface();
    painter.setPen(
        QPen(AppTheme::alpha(isChecked() ? AppTheme::teal() : AppTheme::outline(), opacity), 1));
    painter.setBrush(AppTheme::alpha(trackColor, opacity));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 6;
    // At the 40 by 22 size the track is 38 by 20 and the knob 14 wide, so x goes from 4 when off
    // to 22 when on.
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        AppTheme::alpha(isChecked() ? AppTheme::inkOnTeal() : AppTheme::textSecondary(), opacity));
    painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
}
