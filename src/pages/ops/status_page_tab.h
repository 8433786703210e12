#pragma once
// The ops centre's "站点监控": the workspace's public status pages with their address and
// publish state, publishing or withdrawing one with its switch, deleting one at once and
// creating one from a name and a slug.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"

class KitButton;
class QLabel;

class StatusPageTab : public OpsTab {
    Q_OBJECT
public:
    explicit StatusPageTab(QString workspaceId, QWidget* parent = nullptr);
    ~StatusPageTab() override;

    // "/status/" + slug, and "  ·  " + the custom domain when one is set (even an empty one).
    static QString addressOf(const StatusPage& page);

    const QList<StatusPage>& items() const { return _items; }

private:
    QCoro::Task<> _load() override;
    QCoro::Task<> _toggle(StatusPage page);
    QCoro::Task<> _delete(StatusPage page);
    QCoro::Task<> _create();
    void _render() override;
    QWidget* _content();
    QWidget* _card(const StatusPage& page);

    StatusPageService _svc;
    QList<StatusPage> _items;

    QLabel* _count = nullptr;
    KitButton* _refresh = nullptr;
};
