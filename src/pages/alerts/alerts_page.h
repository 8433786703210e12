#pragma once
// The alert centre of one workspace, the body of the home page's rail entry "告警": the alert
// events, which the operator marks as handled, and the alert rules, which the operator creates,
// switches on and off and deletes. It loads when it opens and then quietly every 30 seconds.
//
// The home page makes one per workspace (its key is "alerts-" + the workspace id), so the page
// never has to follow a change of workspace itself.
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/alert_records.h"
#include "pages/alerts/alerts_page_parts.h"
#include "pages/page_support.h"
#include "services/alert_service.h"
#include "widgets/lazy_cards.h"

class QScrollArea;
class QTimer;
class SectionCard;
class StatChip;

class AlertsPage : public QWidget {
    Q_OBJECT
public:
    explicit AlertsPage(QString workspaceId, QWidget* parent = nullptr);
    ~AlertsPage() override;

    // Period of the quiet reload; tests shorten it before they open a page.
    static inline int refreshIntervalMs = 30000;

    // How long ago `time` was: "刚刚" under a minute (and for any future time), "5 分钟前",
    // "3 小时前", and from a day on the local date and time without the year ("3/7 09:05").
    static QString fmtTime(const QDateTime& time,
                           const QDateTime& now = QDateTime::currentDateTime());
    // "CRITICAL" for critical and emergency, "WARNING", else the severity in capitals.
    static QString severityLabel(const QString& severity);
    // The tone of an event: rose for critical and emergency, amber for warning, else blue.
    static QColor severityColor(const QString& severity);
    // The short metric name of a rule's condition; unknown metrics in capitals.
    static QString metricLabel(const QString& metric);
    // A whole threshold without decimals, any other with exactly one.
    static QString thresholdText(double threshold);

    const QString& workspaceId() const { return _workspaceId; }
    const QList<AlertEvent>& events() const { return _events; }
    const QList<AlertRule>& rules() const { return _rules; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    bool isRefreshing() const;

private:
    QCoro::Task<> _load(bool silent);
    void _startLoad(bool silent);
    QCoro::Task<> _resolve(AlertEvent event);
    QCoro::Task<> _toggleRule(AlertRule rule, bool enabled);
    QCoro::Task<> _deleteRule(AlertRule rule);
    QCoro::Task<> _createRule();

    void _render();
    QScrollArea* _contentView();
    // The sections' bodies: the list of cards, made once and handed the new items on every
    // reload (it keeps the cards of unchanged items), or the empty text.
    void _showEvents();
    void _showRules();
    QWidget* _eventCard(const AlertEvent& event);
    QWidget* _ruleRow(const AlertRule& rule);

    const QString _workspaceId;
    AlertService _service;

    QList<AlertEvent> _events;
    QList<AlertRule> _rules;
    bool _loading = true;
    std::optional<QString> _error;

    QTimer* _refreshTimer = nullptr;
    // Loads under way. A tick of the timer while one runs is skipped: on a backend slower than
    // the period, the reloads would otherwise pile up without end.
    int _loadsRunning = 0;
    alerts_parts::PageStates _states;
    StatChip* _openChip = nullptr;
    StatChip* _resolvedChip = nullptr;
    StatChip* _rulesChip = nullptr;
    SectionCard* _eventsSection = nullptr;
    SectionCard* _rulesSection = nullptr;
    QPointer<LazyCards<AlertEvent>> _eventList;
    QPointer<LazyCards<AlertRule>> _ruleList;

    PageLife _life;
};
