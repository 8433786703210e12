/*
 * Climbs from a widget's parent to the nearest ancestor that is an AppPages; the widget itself is
 * skipped.
 */
#include "widgets/app_pages.h"

#include <QWidget>

const AppPages* AppPages::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (const auto* pages = dynamic_cast<const AppPages*>(w)) return pages;
    }
    return nullptr;
}
