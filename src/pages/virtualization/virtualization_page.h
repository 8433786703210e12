#pragma once
// The virtualization platforms bound to a workspace (the home rail's "虚拟化"): the bindings on
// the left, the selected one's inventory with the machines' power actions and adoption, or its
// audit trail, on the right. Bindings are created in the backend's web panel; here they are
// only read and tested. No timer: the page reloads when asked or after an action.
//
// The home page makes one per workspace (its key is "virt-" + the workspace id).
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "pages/page_support.h"
#include "services/integration_services.h"
#include "widgets/lazy_cards.h"

class BindingCard;
class InventoryView;
class QScrollArea;
class QVBoxLayout;

class VirtualizationPage : public QWidget {
    Q_OBJECT
public:
    explicit VirtualizationPage(QString workspaceId, QWidget* parent = nullptr);
    ~VirtualizationPage() override;

    const QString& workspaceId() const { return _workspaceId; }
    const QList<VirtualBinding>& bindings() const { return _bindings; }
    std::optional<QString> selectedId() const { return _selectedId; }
    bool loadingBindings() const { return _bindingLoads > 0; }
    bool loadingDetail() const { return _loadingDetail; }
    bool testing() const { return _testing; }
    int tab() const { return _tab; }
    // Whether a power action on this machine of this binding is under way.
    bool isBusy(const QString& bindingId, const QString& platformId) const;

private:
    QCoro::Task<> _loadBindings(std::optional<QString> preferId = std::nullopt);
    QCoro::Task<> _loadDetail(QString id);
    void _select(const VirtualBinding& binding);
    QCoro::Task<> _test();
    QCoro::Task<> _confirmPower(VirtualGuest guest, QString action);
    QCoro::Task<> _adopt(VirtualGuest guest);
    void _snack(const QString& text, const QColor& color);
    const VirtualBinding* _selected() const;
    // Moves the selection; a different binding drops the detail held for the previous one.
    void _setSelection(const std::optional<QString>& id);

    void _render();
    void _renderList();
    void _renderListToolbar();
    // Shows which built card is the selected binding's.
    void _markSelected(BindingCard* card) const;
    void _renderDetail();
    void _setDetail(QWidget* content);
    QWidget* _header(const VirtualBinding& binding);
    QWidget* _subTabs(const VirtualBinding& binding);
    QWidget* _errorBanner(const QString& message);
    QWidget* _detailBody(const VirtualBinding& binding);

    static QString _busyKey(const QString& bindingId, const QString& platformId);

    const QString _workspaceId;
    VirtualizationService _service;

    QList<VirtualBinding> _bindings;
    std::optional<QString> _selectedId;
    int _bindingLoads = 0;  // loads of the list under way
    quint64 _bindingsStarted = 0;
    quint64 _bindingsApplied = 0;
    std::optional<QString> _bindingsError;
    std::optional<VirtualInventory> _inventory;
    QList<VirtualActionRecord> _auditRecords;
    bool _loadingDetail = false;
    quint64 _detailSerial = 0;  // the detail load whose result may still be shown
    std::optional<QString> _detailError;
    bool _testing = false;
    QSet<QString> _busy;  // _busyKey of every machine with a power action under way
    int _tab = 0;

    QWidget* _listToolbarSlot = nullptr;
    QVBoxLayout* _listBody = nullptr;
    QWidget* _listContent = nullptr;
    QScrollArea* _listScroll = nullptr;
    // Built as they scroll into view; a reload keeps the cards of unchanged bindings.
    LazyCards<VirtualBinding>* _cardList = nullptr;
    bool _listDirty = true;
    QVBoxLayout* _detailLayout = nullptr;
    QWidget* _detailContent = nullptr;
    InventoryView* _inventoryView = nullptr;
    QString _inventoryShownFor;

    PageLife _life;
};
