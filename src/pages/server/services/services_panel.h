#pragma once
// The systemd units of one server, the detail page's "系统服务" tab: a list narrowed by a
// search text, each unit opening a dialog with its status, its recent journal and the actions
// start, restart and stop. Nothing refreshes by itself; the list loads when the tab opens and
// when the user asks.
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/server_tool_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"
#include "widgets/lazy_cards.h"

class KitSearch;
class QStackedWidget;
class QVBoxLayout;

class ServicesPanel : public QWidget {
    Q_OBJECT
public:
    explicit ServicesPanel(QString workspaceId, QString serverId, QWidget* parent = nullptr);
    ~ServicesPanel() override;

    // The units whose lower-cased name or description contains the trimmed, lower-cased
    // query, in the order received; all of them for an empty query.
    static QList<ServiceUnit> filtered(const QList<ServiceUnit>& units, const QString& search);

    const QList<ServiceUnit>& units() const { return _units; }
    bool isLoading() const { return _unitsLoading; }
    std::optional<QString> error() const { return _unitsError; }

private:
    QCoro::Task<> _load();
    void _reload() { spawn(_load()); }
    void _render();
    void _renderRows();
    QWidget* _unitRow(const ServiceUnit& unit);
    void _showDetail(const ServiceUnit& unit);

    const QString _workspaceId;
    const QString _serverId;
    SystemdService _systemdService;

    QList<ServiceUnit> _units;
    bool _unitsLoading = true;
    std::optional<QString> _unitsError;
    quint64 _loadSerial = 0;  // the load asked for last; older answers are dropped

    QStackedWidget* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    QWidget* _content = nullptr;
    KitSearch* _search = nullptr;
    QStackedWidget* _listViews = nullptr;
    QWidget* _noMatch = nullptr;
    QWidget* _rowsHost = nullptr;
    QVBoxLayout* _rows = nullptr;
    LazyCards<ServiceUnit>* _unitList = nullptr;

    PageLife _life;
};
