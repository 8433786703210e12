#pragma once
// The page of one server, pushed over the page that opened it (a server card or hotkey of the
// home page, quick connect, a monitor-wall card; each chooses its own transition).
//
// A header with the server's identity and status, the time range of the telemetry, the Shell
// AI button and refresh; under it seven tabs. The first, the telemetry, belongs to this page:
// four key figures of the newest sample and five charts over the range, reloaded quietly every
// 30 seconds whichever tab is shown. The other six host the server tools, each made for this
// workspace and server when its tab is selected and discarded when another one is. A tool
// holding work the user would lose (an unsaved file edit) is asked first, both when another
// tab is chosen and when the page itself is about to go.
//
// The server record is the caller's: the page never fetches it again, so the name, host and
// online state shown stay those it was opened with.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/workspace_service.h"
#include "widgets/leave_question.h"
#include "widgets/monitor_glyphs.h"

class TelemetryChart;
class KitError;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

// One key figure: a tinted icon square, the label over the value (one decimal) and its unit,
// and a ring filled to value / 100. It paints its own text, so its accessible name carries it.
class ServerKpiTile : public QWidget {
    Q_OBJECT
public:
    ServerKpiTile(AnyIcon icon, const QString& label, const QColor& color,
                  QWidget* parent = nullptr);

    void setValue(double value, const QString& unit);

    QString label() const { return _label; }
    QColor color() const { return _color; }
    double value() const { return _value; }
    QString valueText() const;
    QString unitText() const { return _unit; }
    // The share of the ring that is filled: value / 100 clamped to 0..1.
    qreal fraction() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnyIcon _icon;
    QString _label;
    QColor _color;
    double _value = 0;
    QString _unit;
};

class ServerDetailPage : public QWidget, public LeaveQuestion {
    Q_OBJECT
public:
    ServerDetailPage(QString workspaceId, Server server, QWidget* parent = nullptr);
    ~ServerDetailPage() override;

    // Period of the quiet reload; tests shorten it before they open a page.
    static inline int refreshIntervalMs = 30000;

    // The time ranges, in seconds, in the order of the selector.
    static constexpr std::array<qint64, 3> rangeSeconds{3600, 21600, 86400};

    enum Tab { Telemetry, Files, Processes, Firewall, Services, Agent, PanelBindings, TabCount };

    const QString& workspaceId() const { return _workspaceId; }
    const Server& server() const { return _server; }
    const QList<MetricPoint>& points() const { return _points; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    int tab() const { return _tab; }
    qint64 range() const { return _range; }
    // The page hosted under the selected tool tab; null on the telemetry tab.
    QWidget* tabPage() const { return _hosted; }

    // What the tool on show answers.
    QCoro::Task<bool> mayLeave() override;

private:
    QCoro::Task<> _load(bool silent);
    void _startLoad(bool silent);
    void _setRange(qint64 seconds);
    // Shows another tab once the tool on show agreed to go.
    QCoro::Task<> _selectTab(int index);
    void _openShellAI();

    QWidget* _header();
    QAbstractButton* _rangeBtn(qint64 seconds, const QString& label);
    QWidget* _tabBar();
    QAbstractButton* _tabBtn(const QString& label, int index);
    void _body();
    QWidget* _telemetryView();
    void _buildTelemetry();
    QWidget* _kpiRow();
    ServerKpiTile* _kpi(AnyIcon icon, const QString& label, const QColor& color);
    TelemetryChart* _chartCard(const QString& title, const QColor& color, const QString& unit);
    void _showCharts();

    const QString _workspaceId;
    const Server _server;
    ServerService _service;

    QList<MetricPoint> _points;
    bool _loading = true;
    std::optional<QString> _error;
    int _tab = Telemetry;
    bool _askingToSwitch = false;  // the tool on show is asking whether it may go
    qint64 _range = rangeSeconds[0];
    // Loads are numbered as they start. An answer is applied only when no later load has been
    // applied and its range is still the selected one, so whatever order answers come in, the
    // page ends on the newest data of the selected range.
    quint64 _loadSerial = 0;
    quint64 _appliedSerial = 0;

    QTimer* _refreshTimer = nullptr;
    QList<QAbstractButton*> _rangeButtons;
    QList<QAbstractButton*> _tabButtons;
    QStackedWidget* _content = nullptr;
    QStackedWidget* _telemetry = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    KitError* _errorView = nullptr;
    QLabel* _emptyView = nullptr;
    QScrollArea* _chartsView = nullptr;
    QList<ServerKpiTile*> _kpis;
    QList<TelemetryChart*> _charts;
    QWidget* _toolHost = nullptr;
    QPointer<QWidget> _hosted;

    PageLife _life;
};
