#pragma once
// Where a window opens: its saved bounds when they still fit a screen, else its default size
// centred on the primary screen; never larger than the screen it opens on.
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>

struct WindowPlacement {
    QRect geometry;  // frame position, client size (as QWidget::move and resize take them)
    QSize minimumSize;
};

// `saved`: the sanitised saved bounds, or none. `screens`: the available areas of all screens,
// the primary one first. An empty list leaves the size as it is (no screen known).
WindowPlacement placeWindow(const std::optional<QRectF>& saved, QSize defaultSize,
                            QSize minimumSize, const QList<QRect>& screens);
