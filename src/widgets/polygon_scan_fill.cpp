#include "widgets/polygon_scan_fill.h"

#include <QtNumeric>
#include <algorithm>
#include <vector>

namespace {

// Positions on the 1/64 pixel grid, and 16.16 fixed point, as the raster engine keeps them.
qint64 toGrid(qreal v) {
    return qRound(v * 64);
}

constexpr qint64 kHalf = 1 << 15;

// One edge going down: its crossing of the first row it meets and the step per row.
struct Edge {
    qint64 x;
    qint64 step;
    int top;
    int bottom;
};

}  // namespace

void scanFillPolygon(QImage& image, const QPolygonF& polygon, const QImage& rowColours) {
    const int width = image.width();
    const int height = std::min(image.height(), rowColours.height());
    const qsizetype n = polygon.size();
    if (n < 3 || width <= 0 || height <= 0 || rowColours.width() < 1) return;

    std::vector<Edge> edges;
    edges.reserve(size_t(n));
    std::vector<int> change(size_t(height) + 1, 0);  // edges starting minus edges ending per row
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& from = polygon[i];
        const QPointF& to = polygon[(i + 1) % n];
        qint64 ax = toGrid(from.x()), ay = toGrid(from.y());
        qint64 bx = toGrid(to.x()), by = toGrid(to.y());
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // The rows whose centres lie in (a.y, b.y].
        const int top = int(std::max<qint64>(0, (ay + 32) >> 6));
        const int bottom = int(std::min<qint64>(height - 1, (by - 32) >> 6));
        if (top > bottom) continue;
        Edge e{kHalf + (ax << 10), 0, top, bottom};
        if (bx != ax) {
            e.step = qint64(double(bx - ax) / double(by - ay) * 65536.);
            e.x += (e.step * ((qint64(top) << 16) + kHalf - (ay << 10))) >> 16;
        }
        edges.push_back(e);
        ++change[size_t(top)];
        --change[size_t(bottom) + 1];
    }

    // Every row's crossings side by side, then sorted in place.
    std::vector<int> rowStart(size_t(height) + 1, 0);
    int active = 0;
    int total = 0;
    for (int row = 0; row < height; ++row) {
        active += change[size_t(row)];
        rowStart[size_t(row)] = total;
        total += active;
    }
    rowStart[size_t(height)] = total;
    std::vector<int> crossings(static_cast<size_t>(total));
    std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
    for (const Edge& e : edges) {
        qint64 x = e.x;
        for (int row = e.top; row <= e.bottom; ++row, x += e.step)
            crossings[size_t(next[size_t(row)]++)] = int(x >> 16);
    }

    for (int row = 0; row < height; ++row) {
        int* first = crossings.data() + rowStart[size_t(row)];
        int* last = crossings.data() + rowStart[size_t(row) + 1];
        if (last - first < 2) continue;
        std::sort(first, last);
        const QRgb colour = reinterpret_cast<const QRgb*>(rowColours.constScanLine(row))[0];
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(row));
        // Odd-even: inside from each odd crossing to the next one.
        for (const int* c = first; c + 1 < last; c += 2) {
            std::fill(pixels + std::clamp(c[0], 0, width), pixels + std::clamp(c[1], 0, width),
                      colour);
        }
    }
}
