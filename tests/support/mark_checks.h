#pragma once
// What the eye tells apart in a backend text holding a direction control: the escape that
// stands for the control, drawn in the mark style, against the same characters typed. Tests
// read the shown text where a widget offers it and look for the mark's colour in its picture.
#include <QColor>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

#include "widgets/mark_style.h"

namespace mark_checks {

// The controls every table runs: an override, an isolate, a mark, and the Arabic letter mark.
inline void addControlColumns() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("escape");
}
inline void addControlRows() {
    const struct {
        const char* label;
        char16_t control;
    } rows[] = {{"U+202E right-to-left override", u'\u202E'},
                {"U+2067 right-to-left isolate", u'\u2067'},
                {"U+200F right-to-left mark", u'\u200F'},
                {"U+061C Arabic letter mark", u'\u061C'},
                {"U+202A left-to-right embedding", u'\u202A'},
                {"U+2069 pop directional isolate", u'\u2069'}};
    for (const auto& row : rows) {
        QTest::newRow(row.label)
            << QString(QChar(row.control))
            << QStringLiteral("\\u") +
                   QStringLiteral("%1").arg(uint(row.control), 4, 16, QLatin1Char('0')).toUpper();
    }
}

// Pixels of a picture in the mark's colour (its escapes' glyphs): none where no mark is drawn,
// as no other text of the theme is amber.
inline int markPixels(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QColor mark = mark_style::foreground();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int distance = qAbs(qRed(c) - mark.red()) + qAbs(qGreen(c) - mark.green()) +
                                 qAbs(qBlue(c) - mark.blue());
            if (distance < 60) ++count;
        }
    }
    return count;
}
inline int markPixels(QWidget* widget) {
    return markPixels(widget->grab().toImage());
}

}  // namespace mark_checks
