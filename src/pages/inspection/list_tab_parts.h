#pragma once
// The parts the reports and diagnoses tabs are both made of: a toolbar with the server filter,
// "刷新" and one main action above a body that shows one view at a time, the columns their
// tables share, and the server list their rows take names from.
#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "models/json_readers.h"
#include "models/workspace_records.h"
#include "pages/inspection/inspection_vocab.h"
#include "services/workspace_service.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

class KitButton;
class KitToolbar;
class QVBoxLayout;
class QWidget;

namespace inspection {

class ServerFilter;

// A toolbar that opens with "服务器" and the filter; the caller adds the rest.
KitToolbar* serverToolbar(ServerFilter* filter);

// The toolbar's main action: what its button shows and the name tests find it by.
struct MainAction {
    KitIcon icon;
    QString text;
    QString objectName;
};

// The toolbar's right end: a flexible gap, then "刷新" and the main action.
void addRefreshAndAction(KitToolbar* toolbar, const QString& refreshName, const MainAction& main,
                         KitButton*& refresh, KitButton*& action);

// A button that shows `busyText` and holds while its work runs.
void showBusyButton(KitButton* button, bool busy, const QString& busyText, const QString& idleText,
                    std::function<void()> start);

// A failed load, with a retry that loads again.
QWidget* loadError(const QString& text, const QString& objectName, std::function<void()> retry);

// Lays the toolbar over an empty body that takes the tab's free height; returns the body.
QVBoxLayout* toolbarOverBody(QWidget* tab, KitToolbar* toolbar);

// Puts `next` in the body in place of `shown`, which goes once its events are done.
void swapShown(QVBoxLayout* body, QWidget*& shown, QWidget* next);

// The workspace's servers, or none when they cannot be read: rows then show the ids.
QCoro::Task<QList<Server>> serversOrNone(ServerService& service, QString ws);

template <class Row>
KitColumn<Row> titleColumn(const QString& objectName) {
    return {.label = QStringLiteral("标题"), .flex = 3, .cell = [objectName](const Row& r) {
                auto* text = new KitText(r.title, AppTheme::font(13), AppTheme::textPrimary());
                text->setObjectName(objectName);
                return static_cast<QWidget*>(text);
            }};
}

template <class Row>
KitColumn<Row> serverColumn(qreal width, const QList<Server>& servers) {
    return {.label = QStringLiteral("服务器"), .width = width, .text = [servers](const Row& r) {
                return serverName(r.serverId, servers);
            }};
}

template <class Row>
KitColumn<Row> statusColumn(qreal width) {
    return {.label = QStringLiteral("状态"), .width = width, .cell = [](const Row& r) -> QWidget* {
                return new KitPill(statusText(r.status), statusColor(r.status));
            }};
}

template <class Row>
KitColumn<Row> createdColumn() {
    return {.label = QStringLiteral("时间"), .width = 150, .cell = [](const Row& r) -> QWidget* {
                const Json stamp = r.createdAt ? Json(toStd(*r.createdAt)) : Json(nullptr);
                return new KitText(formatStamp(stamp), monoStyle(11.5).font, AppTheme::muted());
            }};
}

}  // namespace inspection
