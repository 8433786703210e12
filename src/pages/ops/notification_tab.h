#pragma once
// The ops centre's "通知渠道": the webhooks, mail addresses and chat bots the backend alerts,
// with their type and target, switching one on or off, deleting one at once and adding one
// through NotifyDialog. Targets can carry tokens: they are shown as the channel's target hint
// and written nowhere else.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"

class KitButton;
class QLabel;

class NotificationTab : public OpsTab {
    Q_OBJECT
public:
    explicit NotificationTab(QString workspaceId, QWidget* parent = nullptr);
    ~NotificationTab() override;

    const QList<NotificationChannel>& items() const { return _items; }

private:
    QCoro::Task<> _load() override;
    QCoro::Task<> _toggle(NotificationChannel channel);
    QCoro::Task<> _delete(NotificationChannel channel);
    QCoro::Task<> _create();
    void _render() override;
    QWidget* _content();
    QWidget* _card(const NotificationChannel& channel);

    NotificationService _svc;
    QList<NotificationChannel> _items;

    QLabel* _count = nullptr;
    KitButton* _refresh = nullptr;
};
