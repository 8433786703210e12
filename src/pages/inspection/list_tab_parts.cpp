/*
 * Builds the toolbar, body and error view of a list tab and loads the server names for its rows.
 * The functions keep no state: the button pointers and the view on show belong to the caller and
 * are passed by reference. A tab calls toolbarOverBody once, then swapShown on the returned layout
 * for each new view.
 */
#include "pages/inspection/list_tab_parts.h"

#include <QLabel>
#include <QVBoxLayout>

#include "pages/inspection/server_picker.h"
#include "widgets/plain_widgets.h"

namespace inspection {

KitToolbar* serverToolbar(ServerFilter* filter) {
    auto* toolbar = new KitToolbar;
    toolbar->addWidget(plainLabel(QStringLiteral("服务器"), 12.5, AppTheme::textSecondary()));
    toolbar->addWidget(filter);
    return toolbar;
}

void addRefreshAndAction(KitToolbar* toolbar, const QString& refreshName, const MainAction& main,
                         KitButton*& refresh, KitButton*& action) {
    toolbar->addWidget(KitToolbar::gap());
    // Both buttons are made without an action, so the caller has to set one through the returned
    // pointers.
    refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    refresh->setObjectName(refreshName);
    toolbar->addWidget(refresh);
    action = new KitButton(main.icon, main.text, {}, true);
    action->setObjectName(main.objectName);
    toolbar->addWidget(action);
}

void showBusyButton(KitButton* button, bool busy, const QString& busyText, const QString& idleText,
                    std::function<void()> start) {
    button->setLabel(busy ? busyText : idleText);
    // An empty action holds the button while busy, and `start` is then dropped; the idle call must
    // pass it again.
    button->setOnPressed(busy ? std::function<void()>() : std::move(start));
}

QWidget* loadError(const QString& text, const QString& objectName, std::function<void()> retry) {
    auto* view = new KitError(text, std::move(retry));
    view->setObjectName(objectName);
    return view;
}

QVBoxLayout* toolbarOverBody(QWidget* tab, KitToolbar* toolbar) {
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body, 1);
    return body;
}

void swapShown(QVBoxLayout* body, QWidget*& shown, QWidget* next) {
    if (shown) {
        // Deletion waits for the event loop because the swap may come from a button inside the old
        // view, such as a retry. Hiding it first keeps both views from showing meanwhile.
        shown->hide();
        shown->deleteLater();
    }
    shown = next;
    body->addWidget(shown);
}

// `ws` is taken by value so that it lives on in the suspended coroutine; `service` is a reference
// and must outlive the task.
QCoro::Task<QList<Server>> serversOrNone(ServerService& service, QString ws) {
    try {
        co_return co_await service.list(std::move(ws));
    } catch (...) {
        co_return QList<Server>();
    }
}

}  // namespace inspection
