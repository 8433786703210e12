#pragma once
// Scrolling as the operator does it, and what a scroll area shows, for the conversation pages.
#include <QApplication>
#include <QRect>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>

// Turns the mouse wheel over `w` by `notches` (up when positive).
inline void turnWheel(QWidget* w, int notches) {
    const QPoint at = w->rect().center();
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Whether the whole of `item` lies within what `scroll` shows.
inline bool inSight(QScrollArea* scroll, QWidget* item) {
    const QRect shown(item->mapTo(scroll->viewport(), QPoint(0, 0)), item->size());
    return scroll->viewport()->rect().contains(shown);
}
