/*
 * Shows the workspace's notification channels as cards and sends changes to the service. The
 * constructor builds the toolbar, renders once and starts the first load; _render() sets the
 * count, the refresh handler and the body from the fields. Switching, deleting and adding hand
 * their requests to _changeThenReload() and do not edit _items themselves, unlike the row actions
 * of MirrorTab. _create() also waits on a dialog first, so it asks _life whether the tab still
 * exists before going on.
 */
#include "pages/ops/notification_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/ops/notify_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/mini_switch.h"
#include "widgets/plain_widgets.h"

NotificationTab::NotificationTab(QString workspaceId, QWidget* parent)
    : OpsTab(std::move(workspaceId), parent), _svc(ApiClient::instance()) {
    setObjectName(QStringLiteral("notificationTab"));
    _toolbar->addWidget(new KitIconView(KitIcon::Bell, AppTheme::textSecondary(), 18));
    _count = plainLabel(QString(), 13, AppTheme::textSecondary());
    _count->setObjectName(QStringLiteral("notifyCount"));
    _toolbar->addWidget(_count);
    _toolbar->addWidget(KitToolbar::gap());
    _refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    _toolbar->addWidget(_refresh);
    _toolbar->addWidget(new KitButton(
        KitIcon::Add, QStringLiteral("新增渠道"), [this] { spawn(_create()); }, true));
    // Needs _count and _refresh to exist, as _render() uses both unchecked; it also gives the
    // refresh button its first handler.
    _render();
    spawn(_load());
}

NotificationTab::~NotificationTab() {
    // Lets a coroutine that is still waiting see that the tab is gone, so it returns without using
    // its members.
    _life.end();
}

void NotificationTab::_render() {
    _count->setText(countText(_items.size(), QStringLiteral(" 个渠道")));
    // An empty handler during a load keeps a press from starting another.
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    _setBody(_content());
}

QWidget* NotificationTab::_content() {
    // Loading wins over an error and an error over the list, so the empty notice is left for a
    // load that neither runs nor failed.
    if (_loading) return new KitLoading(QStringLiteral("加载通知渠道…"));
    if (_error) return new KitError(*_error, [this] { spawn(_load()); });
    if (_items.isEmpty()) {
        return new KitEmpty(
            KitIcon::Bell, QStringLiteral("还没有通知渠道"),
            QStringLiteral("告警触发后，面板会往这里配置的 webhook / 邮箱 / 群机器人推送。"));
    }
    return opsCardList<NotificationChannel>(
        _items, [this](const NotificationChannel& c) { return _card(c); },
        QStringLiteral("notifyList"));
}

QWidget* NotificationTab::_card(const NotificationChannel& channel) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = plainLabel(channel.name, 13.5, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    name->setObjectName(QStringLiteral("notifyName"));
    head->addWidget(name);
    auto* type = new KitPill(channel.type, AppTheme::textSecondary());
    type->setObjectName(QStringLiteral("notifyType"));
    head->addWidget(type);
    head->addStretch(1);
    column->addLayout(head);
    // Without a hint the card simply has no target line. The configuration itself is not shown in
    // its place.
    if (const std::optional<QString> hint = channel.targetHint()) {
        auto* target = new KitText(*hint, monoStyle(11.5).font, AppTheme::muted());
        target->setObjectName(QStringLiteral("notifyTarget"));
        column->addWidget(target);
    }
    row->addLayout(column, 1);
    auto* sw =
        new MiniSwitch(channel.isEnabled, [this, channel](bool) { spawn(_toggle(channel)); });
    sw->setObjectName(QStringLiteral("notifySwitch"));
    row->addWidget(sw);
    row->addWidget(new KitButton(
        KitIcon::Delete, QStringLiteral("删除"), [this, channel] { spawn(_delete(channel)); },
        false, AppTheme::rose()));
    auto* card = new KitCard(inner);
    card->setObjectName(QStringLiteral("notifyCard"));
    return card;
}

QCoro::Task<> NotificationTab::_load() {
    return _loadList<NotificationChannel>(
        _items, [this] { return _svc.list(_workspaceId); }, QStringLiteral("加载通知渠道失败："));
}

QCoro::Task<> NotificationTab::_toggle(NotificationChannel channel) {
    // The opposite of what the card shows; the switch moves with the reload.
    return _changeThenReload([this, channel]() -> QCoro::Task<> {
        co_await _svc.update(_workspaceId, channel.id, !channel.isEnabled);
    });
}

// Sends the removal without a question first, unlike the delete in MirrorTab.
QCoro::Task<> NotificationTab::_delete(NotificationChannel channel) {
    return _changeThenReload(
        [this, channel]() -> QCoro::Task<> { co_await _svc.remove(_workspaceId, channel.id); });
}

QCoro::Task<> NotificationTab::_create() {
    const auto alive = _life.watch();
    auto* dialog = new NotifyDialog(this);
    const int result = co_await showDialog(dialog);
    // The tab is tested before the dialog is read, since the dialog was created as its child. Any
    // close other than save creates nothing.
    if (!alive || result != QDialog::Accepted) co_return;
    const NotifyDraft draft = dialog->result();
    // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
    auto change = _changeThenReload([this, draft]() -> QCoro::Task<> {
        co_await _svc.create(_workspaceId, draft.name, draft.type, draft.config);
    });
    co_await std::move(change);
}
