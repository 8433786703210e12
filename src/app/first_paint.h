#pragma once
// Waiting for a widget to reach the screen: start-up puts its first page there before the
// work that can wait for it.
#include <qcoro/qcorotask.h>

class QWidget;

// Ends one turn of the event loop after `widget`'s first paint (the window's backing store is
// flushed right after its paint events), after `limitMs` when it has not been painted by then
// (a window started minimised), or once the widget is gone.
QCoro::Task<> firstPaintOf(QWidget* widget, int limitMs);
