#pragma once
// The summary of one workspace, the body of the home page's rail entry "监控面板": four key
// figures, the per-server comparison of CPU, memory and disk, and the latest online and
// offline events. It loads when it opens and then quietly every 30 seconds.
//
// The home page makes one per workspace (its key is "dash-" + the workspace id), so the page
// never has to follow a change of workspace itself.
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/workspace_service.h"
#include "widgets/lazy_cards.h"
#include "widgets/monitor_glyphs.h"

class KitError;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class SectionCard;

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(QString workspaceId, QWidget* parent = nullptr);
    ~DashboardPage() override;

    // Period of the quiet reload; tests shorten it before they open a page.
    static inline int refreshIntervalMs = 30000;

    // How long ago `timestamp` was, as an activity row writes it: "刚刚" under a minute (and
    // for any future time), "5 分钟前", "3 小时前", and from a day on the local date and time
    // without the year ("3/7 09:05").
    static QString fmtTime(const QDateTime& timestamp,
                           const QDateTime& now = QDateTime::currentDateTime());

    const QString& workspaceId() const { return _workspaceId; }
    const std::optional<DashboardStats>& stats() const { return _stats; }
    const QList<ServerComparison>& comparisons() const { return _comparisons; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }

private:
    QCoro::Task<> _load(bool silent);
    void _startLoad(bool silent);
    void _render(bool freshData);
    QWidget* _dashboardView();
    QWidget* _kpiCard(AnyIcon icon, const QString& label, const QColor& accent, int index);
    void _showComparisons();
    LazyCards<ServerComparison>* _newCompareList() const;
    QWidget* _compareRow(const ServerComparison& row) const;
    void _showActivity();
    LazyCards<RecentActivity>* _newActivityList() const;
    QWidget* _activityRow(const RecentActivity& activity) const;

    const QString _workspaceId;
    DashboardService _service;

    std::optional<DashboardStats> _stats;
    QList<ServerComparison> _comparisons;
    bool _loading = true;
    std::optional<QString> _error;

    QTimer* _refreshTimer = nullptr;
    QStackedWidget* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    KitError* _errorView = nullptr;
    QScrollArea* _dashboard = nullptr;
    QList<QLabel*> _figures;
    SectionCard* _compareCard = nullptr;
    SectionCard* _activityCard = nullptr;
    // The panels' rows, built as they scroll into view; none while a panel shows its empty
    // text.
    QPointer<LazyCards<ServerComparison>> _compareList;
    QPointer<LazyCards<RecentActivity>> _activityList;

    PageLife _life;
};
