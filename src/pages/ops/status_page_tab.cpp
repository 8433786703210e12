/*
 * Shows a list of status pages as cards and sends the changes made on them. Each redraw sets the
 * count, the refresh handler and a new body chosen from the loading flag, the error and the list.
 * Switching, deleting and creating share one path: send the request, then load the whole list
 * again, so no card is altered in place. Closures hold copies of the page they act on, because a
 * reload replaces the list they came from.
 */
#include "pages/ops/status_page_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/ops/status_page_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/mini_switch.h"
#include "widgets/plain_widgets.h"

StatusPageTab::StatusPageTab(QString workspaceId, QWidget* parent)
    : OpsTab(std::move(workspaceId), parent), _svc(ApiClient::instance()) {
    setObjectName(QStringLiteral("statusPageTab"));
    _toolbar->addWidget(new KitIconView(KitIcon::Globe, AppTheme::textSecondary(), 18));
    _count = plainLabel(QString(), 13, AppTheme::textSecondary());
    _count->setObjectName(QStringLiteral("statusCount"));
    _toolbar->addWidget(_count);
    _toolbar->addWidget(KitToolbar::gap());
    _refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    _toolbar->addWidget(_refresh);
    _toolbar->addWidget(new KitButton(
        KitIcon::Add, QStringLiteral("新建状态页"), [this] { spawn(_create()); }, true));
    _render();
    // Comes last because the load starts running at once and redraws the tab, which needs the
    // count label and the refresh button.
    spawn(_load());
}

// Ends the life while this class's members still exist; the base destructor would run only after
// the list and the service are gone.
StatusPageTab::~StatusPageTab() {
    _life.end();
}

QString StatusPageTab::addressOf(const StatusPage& page) {
    QString text = QStringLiteral("/status/") + page.slug;
    if (page.customDomain) text += QStringLiteral("  ·  ") + *page.customDomain;
    return text;
}

void StatusPageTab::_render() {
    _count->setText(countText(_items.size(), QStringLiteral(" 个状态页")));
    // While loading, the button gets an empty handler, so it cannot start a second load beside the
    // first.
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    _setBody(_content());
}

QWidget* StatusPageTab::_content() {
    // The order matters: a failed load leaves the old items in place, so the error has to be
    // tested before the list. The count line still counts those old items.
    if (_loading) return new KitLoading(QStringLiteral("加载状态页…"));
    if (_error) return new KitError(*_error, [this] { spawn(_load()); });
    if (_items.isEmpty()) {
        return new KitEmpty(KitIcon::Globe, QStringLiteral("还没有状态页"),
                            QStringLiteral("状态页可以把服务器可用性对外公示，配合通知渠道发布。"));
    }
    return opsCardList<StatusPage>(
        _items, [this](const StatusPage& p) { return _card(p); }, QStringLiteral("statusList"));
}

QWidget* StatusPageTab::_card(const StatusPage& page) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = plainLabel(page.name, 13.5, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    name->setObjectName(QStringLiteral("statusName"));
    head->addWidget(name);
    auto* state = page.isPublished ? new KitPill(QStringLiteral("已发布"), AppTheme::green())
                                   : new KitPill(QStringLiteral("草稿"), AppTheme::muted());
    state->setObjectName(QStringLiteral("statusState"));
    head->addWidget(state);
    head->addStretch(1);
    column->addLayout(head);
    // The address wraps rather than being cut.
    auto* address = plainLabel(addressOf(page), monoStyle(11.5).font, AppTheme::muted());
    address->setObjectName(QStringLiteral("statusAddress"));
    address->setWordWrap(true);
    column->addWidget(address);
    row->addLayout(column, 1);
    // The switch's new value is ignored; _toggle works from the copied page. A second click on the
    // same card before the reload therefore sends the same target state again, not the reverse.
    auto* sw = new MiniSwitch(page.isPublished, [this, page](bool) { spawn(_toggle(page)); });
    sw->setObjectName(QStringLiteral("statusSwitch"));
    row->addWidget(sw);
    row->addWidget(new KitButton(
        KitIcon::Delete, QStringLiteral("删除"), [this, page] { spawn(_delete(page)); }, false,
        AppTheme::rose()));
    auto* card = new KitCard(inner);
    card->setObjectName(QStringLiteral("statusCard"));
    return card;
}

QCoro::Task<> StatusPageTab::_load() {
    // The list is passed by reference and written only after the load has found the tab still
    // alive.
    return _loadList<StatusPage>(
        _items, [this] { return _svc.list(_workspaceId); }, QStringLiteral("加载状态页失败："));
}

QCoro::Task<> StatusPageTab::_toggle(StatusPage page) {
    // The opposite of what the card shows; the switch moves with the reload.
    return _changeThenReload([this, page]() -> QCoro::Task<> {
        co_await _svc.update(_workspaceId, page.id, !page.isPublished);
    });
}

QCoro::Task<> StatusPageTab::_delete(StatusPage page) {
    return _changeThenReload(
        [this, page]() -> QCoro::Task<> { co_await _svc.remove(_workspaceId, page.id); });
}

QCoro::Task<> StatusPageTab::_create() {
    const auto alive = _life.watch();
    auto* dialog = new StatusPageDialog(this);
    const int result = co_await showDialog(dialog);
    // The life is tested first: the dialog is a child of this tab and goes with it, so its fields
    // may be read only while the tab lives.
    if (!alive || result != QDialog::Accepted) co_return;
    // Both fields are copied out before the next co_await, as the closed dialog is deleted later.
    // Trimming turns "  api " into "api"; an empty name or slug is still sent.
    const QString name = dialog->nameField()->text().trimmed();
    const QString slug = dialog->slugField()->text().trimmed();
    // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
    auto change = _changeThenReload(
        [this, name, slug]() -> QCoro::Task<> { co_await _svc.create(_workspaceId, name, slug); });
    co_await std::move(change);
}
