#pragma once
// The ops centre's "镜像源": the workspace's mirror sources with their last probe, probing
// one or all of them, switching one on or off, deleting those not built in and adding new
// ones through MirrorDialog.
#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"

class KitButton;
class QLabel;

class MirrorTab : public OpsTab {
    Q_OBJECT
public:
    explicit MirrorTab(QString workspaceId, QWidget* parent = nullptr);
    ~MirrorTab() override;

    // The label of a kind (pages/ops/mirror_kinds.h); a kind outside them shows as it came.
    static QString kindLabel(const QString& kind);

    const QList<MirrorSource>& items() const { return _items; }
    bool isProbingAll() const { return _probingAll; }
    const std::optional<QString>& busyId() const { return _busyId; }

private:
    QCoro::Task<> _load() override;
    // A switch or a probe of one source: its answer takes the card's place.
    QCoro::Task<> _rowAction(MirrorSource source, bool probe);
    QCoro::Task<> _probeAll();
    QCoro::Task<> _delete(MirrorSource source);
    QCoro::Task<> _create();
    void _render() override;
    QWidget* _content();
    QWidget* _card(const MirrorSource& source);

    MirrorSourceService _svc;
    QList<MirrorSource> _items;
    bool _probingAll = false;
    std::optional<QString> _busyId;

    QLabel* _count = nullptr;
    KitButton* _refresh = nullptr;
    KitButton* _probeAllButton = nullptr;
};
