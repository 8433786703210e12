#pragma once
// The watcher for new alert events of the current workspace.
//
// Two sources feed it: a poll of the workspace's alert events every minute and the realtime
// channel's "alert:event" pushes. It remembers the ids it has seen, so an event arriving both
// ways is reported once, and takes the events that exist when watching starts as known.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/alert_records.h"
#include "services/seen_alert_ids.h"

class QTimer;
class RealtimeMessage;

// Records the ids of `events` in `seen` and returns the ones to report, in order: not seen
// before, not resolved, not of severity "info". With `baseline` nothing is reported. An event
// without id is neither recorded nor reported.
QList<AlertEvent> pickNewAlerts(const QList<AlertEvent>& events, SeenIds& seen,
                                bool baseline = false);

// The title of the desktop notification for one batch: "告警：" and the message for a single
// event, else the count and " 条新告警".
QString newAlertsTitle(const QList<AlertEvent>& batch);

class AlertMonitor : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QList<AlertEvent>&)>;

    static AlertMonitor& instance();
    ~AlertMonitor() override;

    // Watches `ws` and hands every non-empty batch of new events to `onNew`. Called again for
    // the workspace already watched, it only replaces the callback.
    void start(const QString& ws, Callback onNew);
    // Stops the timer and the push listener and drops the channel reference this watcher took.
    void stop();
    // One poll; start() and the timer do not await it. Never throws: a failed poll changes
    // nothing.
    QCoro::Task<> poll();

    bool isWatching() const;
    std::optional<QString> workspaceId() const { return _workspaceId; }
    const SeenIds& seenIds() const { return _seenIds; }

    static inline int pollIntervalMs = 60000;
    // How many ids outside the last poll's answer are remembered: pushed ones and ones that have
    // left the answer. The answer's own ids are always remembered.
    static constexpr qsizetype maxIdsBesideAnswer = 2000;

private:
    AlertMonitor();

    void _attachRealtime();
    void _onWsAlert(const RealtimeMessage& message);
    void _trimSeen();
    void _report(const QList<AlertEvent>& batch);
    void _releaseChannel();

    QTimer* _pollTimer;
    SeenIds _seenIds;
    std::optional<QString> _workspaceId;
    bool _baselineDone = false;
    std::function<void()> _unlisten;
    Callback _onNew;
    // Counts starts and stops: a poll answer of an earlier watch is not applied to this one.
    quint64 _session = 0;
    // The "alert:event" reference this watcher holds, with the channel's reset count at the
    // time it was taken (a reset drops every reference, ours included).
    std::optional<quint64> _channelHeldSince;
};
