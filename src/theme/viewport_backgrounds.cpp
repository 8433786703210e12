#include "theme/viewport_backgrounds.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

class ViewportBackgrounds : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A viewport is polished after its scroll area, so by now the area's rule has been
        // applied and the viewport marked.
        if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
        auto* viewport = static_cast<QWidget*>(watched);
        auto* area = qobject_cast<QAbstractScrollArea*>(viewport->parentWidget());
        if (!area || area->viewport() != viewport) return false;
        // A viewport with a style sheet of its own is styled like any widget; one whose fill is
        // still on was never marked by a rule.
        if (!viewport->styleSheet().isEmpty() || viewport->autoFillBackground()) return false;
        if (viewport->testAttribute(Qt::WA_StyledBackground))
            viewport->setAttribute(Qt::WA_StyledBackground, false);
        return false;
    }
};

}  // namespace

void paintViewportsWithoutStyleCache(QCoreApplication& app) {
    static const QString kName = QStringLiteral("viewportBackgrounds");
    if (app.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new ViewportBackgrounds(&app);
    filter->setObjectName(kName);
    app.installEventFilter(filter);
}
