#pragma once
// The direction controls a backend name may hold, and how a test tells a control drawn as its
// mark from the same escape typed as text.
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

namespace marked_names {

struct Control {
    char16_t code;
    const char* escape;
};

// Every direction control, with the escape that stands for it.
inline const QList<Control>& directionControls() {
    static const QList<Control> all = {
        {0x202A, "\\u202A"}, {0x202B, "\\u202B"}, {0x202C, "\\u202C"}, {0x202D, "\\u202D"},
        {0x202E, "\\u202E"}, {0x2066, "\\u2066"}, {0x2067, "\\u2067"}, {0x2068, "\\u2068"},
        {0x2069, "\\u2069"}, {0x200E, "\\u200E"}, {0x200F, "\\u200F"}, {0x061C, "\\u061C"}};
    return all;
}

// What a screen reader reads as the value of `widget` (a field's text as it is drawn).
inline QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Value) : QString();
}

// Pixels of `widget` painted in the warm amber of a mark's characters. Text in the theme's
// text colours, the field's fill and its teal border have none.
inline int markPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.blue() > 60 && c.green() - c.blue() > 40) ++count;
        }
    }
    return count;
}

}  // namespace marked_names
