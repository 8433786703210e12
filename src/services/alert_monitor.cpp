#include "services/alert_monitor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>

#include "core/api_client.h"
#include "services/alert_service.h"
#include "services/realtime_service.h"

namespace {

AlertMonitor* s_instance = nullptr;

const QString kAlertChannel = QStringLiteral("alert:event");

}  // namespace

// ---- picking new events ----

QList<AlertEvent> pickNewAlerts(const QList<AlertEvent>& events, SeenIds& seen, bool baseline) {
    QList<AlertEvent> fresh;
    for (const AlertEvent& event : events) {
        if (event.id.isEmpty()) continue;
        // Recorded whatever follows, so an event first seen resolved or as "info" stays
        // unreported even when it comes back open.
        if (!seen.insert(event.id)) continue;
        if (baseline || event.isResolved || event.severity == QLatin1String("info")) continue;
        fresh.append(event);
    }
    return fresh;
}

QString newAlertsTitle(const QList<AlertEvent>& batch) {
    if (batch.size() == 1) return QStringLiteral("告警：") + batch.first().message;
    return QString::number(batch.size()) + QStringLiteral(" 条新告警");
}

// ---- the watcher ----

AlertMonitor& AlertMonitor::instance() {
    if (!s_instance) {
        // Made first, so they are torn down after the watcher that uses them.
        ApiClient::instance();
        RealtimeService::instance();
        s_instance = new AlertMonitor();
        qAddPostRoutine([] {
            delete s_instance;
            s_instance = nullptr;
        });
    }
    return *s_instance;
}

AlertMonitor::AlertMonitor() : _pollTimer(new QTimer(this)) {
    _pollTimer->setObjectName(QStringLiteral("pollTimer"));
    connect(_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

AlertMonitor::~AlertMonitor() {
    ++_session;
    _pollTimer->stop();
    // Safe when the channel is already gone; the reference itself dies with the process.
    if (_unlisten) std::exchange(_unlisten, {})();
}

bool AlertMonitor::isWatching() const {
    return _pollTimer->isActive();
}

void AlertMonitor::start(const QString& ws, Callback onNew) {
    if (_workspaceId == ws && _pollTimer->isActive()) {
        _onNew = std::move(onNew);
        _attachRealtime();
        return;
    }
    stop();
    _workspaceId = ws;
    _onNew = std::move(onNew);
    _baselineDone = false;
    _seenIds.clear();
    _attachRealtime();
    poll();
    _pollTimer->start(pollIntervalMs);
}

void AlertMonitor::stop() {
    ++_session;
    _pollTimer->stop();
    if (_unlisten) std::exchange(_unlisten, {})();
    _releaseChannel();
}

QCoro::Task<> AlertMonitor::poll() {
    if (!_workspaceId) co_return;
    const quint64 session = _session;
    const QString ws = *_workspaceId;
    const QPointer<AlertMonitor> self(this);
    QList<AlertEvent> events;
    bool fetched = false;
    try {
        AlertService service(ApiClient::instance());
        events = co_await service.events(ws);
        fetched = true;
    } catch (...) {
        // A failed poll changes nothing; the next one tries again.
    }
    // An answer for a watch that has since been stopped or restarted (perhaps for another
    // workspace) would take the wrong baseline or report after sign-out.
    if (!fetched || !self || session != _session) co_return;

    const bool baseline = !_baselineDone;
    _baselineDone = true;
    const QList<AlertEvent> fresh = pickNewAlerts(events, _seenIds, baseline);
    // Every event listed now stays known for as long as it is listed: with a fixed bound, a long
    // list would push its own older events out and report them as new on every poll.
    _seenIds.keepAnswer(events);
    _trimSeen();
    _report(fresh);
}

void AlertMonitor::_attachRealtime() {
    if (!_workspaceId || _unlisten) return;
    RealtimeService& channel = RealtimeService::instance();
    _unlisten = channel.on(kAlertChannel, [this](const RealtimeMessage& m) { _onWsAlert(m); });
    channel.start(*_workspaceId);
    // A reference of our own, so that another holder of this channel letting go of it never
    // silences the watcher, and our stop never silences them.
    if (!_channelHeldSince || *_channelHeldSince != channel.resetCount()) {
        channel.addChannel(kAlertChannel);
        _channelHeldSince = channel.resetCount();
    }
}

void AlertMonitor::_releaseChannel() {
    if (!_channelHeldSince) return;
    RealtimeService& channel = RealtimeService::instance();
    // After a reset the reference is gone already; a new one belongs to someone else.
    if (channel.resetCount() == *_channelHeldSince) channel.removeChannel(kAlertChannel);
    _channelHeldSince.reset();
}

void AlertMonitor::_onWsAlert(const RealtimeMessage& message) {
    const AlertEvent event = alertEventFromWs(message.payload);
    if (event.id.isEmpty()) return;
    const QList<AlertEvent> fresh = pickNewAlerts({event}, _seenIds);
    _trimSeen();
    _report(fresh);
}

void AlertMonitor::_trimSeen() {
    _seenIds.trimTo(maxIdsBesideAnswer);
}

void AlertMonitor::_report(const QList<AlertEvent>& batch) {
    if (batch.isEmpty() || !_onNew) return;
    // A copy: the callback may restart the watcher and replace itself while it runs.
    const Callback onNew = _onNew;
    try {
        onNew(batch);
    } catch (const std::exception& e) {
        qWarning("alert monitor: the new-alert callback failed: %s", e.what());
    } catch (...) {
        qWarning("alert monitor: the new-alert callback failed");
    }
}
