/*
 * Records the pointer entering and leaving and requests a repaint before passing the event on.
 */
#include "widgets/hover_button.h"

#include <QEnterEvent>

void HoverButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
