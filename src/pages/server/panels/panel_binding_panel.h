#pragma once
// The "面板集成" tab of a server: the hosting-panel bindings of that server as cards. A stored
// connection is tested from its card, its overview opened, the binding edited or deleted; new
// bindings come from the binding dialog. Everything goes through one PanelBindingService; the
// tab owns no timer and is made afresh each time it is shown.
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "pages/page_support.h"
#include "services/integration_services.h"
#include "widgets/lazy_cards.h"

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class PanelBindingPanel : public QWidget {
    Q_OBJECT
public:
    explicit PanelBindingPanel(QString workspaceId, QString serverId, QWidget* parent = nullptr);
    ~PanelBindingPanel() override;

    const QString& workspaceId() const { return _workspaceId; }
    const QString& serverId() const { return _serverId; }
    const QList<PanelBinding>& bindings() const { return _bindings; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& busyId() const { return _busyId; }

    // How long the panel's messages stay.
    static constexpr int toastMs = 3000;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _test(PanelBinding binding);
    QCoro::Task<> _overview(PanelBinding binding);
    QCoro::Task<> _remove(PanelBinding binding);
    QCoro::Task<> _edit(std::optional<PanelBinding> binding);

    QWidget* _header();
    void _buildContent();
    void _render();
    void _applyBusy();
    // Shows on `card` whether its binding is the busy one.
    void _applyBusy(QWidget* card, const PanelBinding& binding) const;
    void _setBusy(std::optional<QString> id);
    QWidget* _bindingCard(const PanelBinding& binding);
    void _toast(const QString& text);

    const QString _workspaceId;
    const QString _serverId;
    PanelBindingService _service;

    QList<PanelBinding> _bindings;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _busyId;
    // Only the newest load may apply its answer: an older one finishing late would bring
    // back a binding that was deleted in between.
    quint64 _loadSerial = 0;

    QPushButton* _refresh = nullptr;
    QStackedWidget* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    QWidget* _errorView = nullptr;
    QWidget* _emptyView = nullptr;
    QScrollArea* _listView = nullptr;
    // Built as they scroll into view; a reload keeps the cards of unchanged bindings.
    LazyCards<PanelBinding>* _cardList = nullptr;

    PageLife _life;
};
