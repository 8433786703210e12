#pragma once
// An aliased odd-even polygon fill that gives the raster engine's pixels in linear time.
//
// The engine merges each row's edge crossings into a search tree in the order of the path, so
// a curve whose points run left to right builds every row's tree as one long branch: a day of
// noisy samples, hundreds of crossings a row, cost most of a millisecond per chart. This fill
// samples as the engine does (vertices on the 1/64 pixel grid, pixel centres, the same fixed
// point steps) and sorts each row's crossings instead, so it sets exactly the pixels
// QPainter::drawPolygon sets without antialiasing.
#include <QImage>
#include <QPolygonF>

// Fills `polygon` (device pixels, closed from its last point to its first) into `image`, an
// ARGB32 premultiplied picture: every pixel inside takes the colour of its row in the first
// column of `rowColours` (at least as tall as `image`), as a fill with an opaque brush or one
// over a transparent picture would leave it.
void scanFillPolygon(QImage& image, const QPolygonF& polygon, const QImage& rowColours);
