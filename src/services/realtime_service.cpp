/*
 * Keeps one WebSocket to the backend for the current workspace and hands its messages to listeners
 * registered by type. Connecting runs through a pending socket that becomes the live one once it
 * opens; a failure or a drop leads to the offline state and a delayed retry. A generation counter,
 * raised whenever an attempt is given up, lets late signals and re-entrant listeners be
 * recognised. Channel reference counts outlive a single connection, so a reconnect subscribes to
 * the same names again. The free functions at the end build the URL and turn frames and payloads
 * into records.
 */
#include "services/realtime_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "core/api_config.h"
#include "models/json_readers.h"

namespace {

// Null until the first instance() call and again once the post routine has deleted the service.
RealtimeService* s_instance = nullptr;

// A socket closed with 1000 gets this long for the closing handshake before it is cut.
constexpr int kCloseGraceMs = 2000;

// Listeners registered under this key receive messages of every type, after those registered for
// the exact type.
const QString kAnyType = QStringLiteral("*");

// Qt 6.4 still names the signal error(), beside the getter of the same name.
const auto kSocketError = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);

// Gives nothing for text that is not JSON, for a top level that is not an object and for a type
// that reads as empty; _dispatch then drops the frame. A payload of another kind is replaced, not
// refused: {"type":"x","payload":[1]} yields type "x" with an empty object, so listeners can rely
// on an object.
std::optional<RealtimeMessage> messageFromUtf8(const QByteArray& utf8) {
    ParsedJson document;
    if (!document.parse(utf8)) return std::nullopt;
    const JsonView doc = document.root();
    if (!doc.is_object()) return std::nullopt;
    QString type = models::_s(models::member(doc, "type"));
    if (type.isEmpty()) return std::nullopt;
    // The payload is kept as it came, keys in the backend's order.
    const JsonView payload = models::member(doc, "payload");
    Json body = payload.is_object() ? payload.toJson() : Json::object();
    // Built in place: the message's members are const, so a move would copy the payload.
    return std::optional<RealtimeMessage>(std::in_place, std::move(type), std::move(body));
}

Json channelList(const QStringList& names) {
    Json list = Json::array();
    for (const QString& name : names) list.push_back(toStd(name));
    return list;
}

// A listener belongs to a page or the alert watcher; its failure must neither take the channel
// down nor reach Qt's event loop, and the other listeners still get the message.
template <class Call>
void callGuarded(const char* what, const QString& type, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        qWarning("realtime: %s listener for \"%s\" failed: %s", what, qUtf8Printable(type),
                 e.what());
    } catch (...) {
        qWarning("realtime: %s listener for \"%s\" failed", what, qUtf8Printable(type));
    }
}

}  // namespace

RealtimeService& RealtimeService::instance() {
    if (!s_instance) {
        s_instance = new RealtimeService();
        // Deleted while the application object still exists, so its sockets go down cleanly.
        qAddPostRoutine([] {
            delete s_instance;
            s_instance = nullptr;
        });
    }
    return *s_instance;
}

// The timers are children of the service and have separate jobs: the heartbeat repeats while
// connected, the retry timer fires once per back-off, and the connect timer limits a single
// attempt.
RealtimeService::RealtimeService(QObject* parent)
    : QObject(parent),
      _heartbeatTimer(new QTimer(this)),
      _retryTimer(new QTimer(this)),
      _connectTimer(new QTimer(this)) {
    _heartbeatTimer->setObjectName(QStringLiteral("heartbeatTimer"));
    _retryTimer->setObjectName(QStringLiteral("retryTimer"));
    _retryTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the back-off promises at least its delay.
    _retryTimer->setTimerType(Qt::PreciseTimer);
    _connectTimer->setObjectName(QStringLiteral("connectTimer"));
    _connectTimer->setSingleShot(true);

    // A tick without a live socket does no harm, because _send then returns at once.
    connect(_heartbeatTimer, &QTimer::timeout, this,
            [this] { _send(QStringLiteral("ping"), Json::object()); });
    connect(_retryTimer, &QTimer::timeout, this, [this] { _connect(); });
    // Passing the pending attempt's own generation makes a timeout take the same path as a socket
    // error, with the offline state and a retry.
    connect(_connectTimer, &QTimer::timeout, this,
            [this] { _onAttemptFailed(_pending.generation); });
}

// Sockets are cut without a closing handshake, and the state is not set to idle, so no state
// listener is called from a half-destroyed service.
RealtimeService::~RealtimeService() {
    _heartbeatTimer->stop();
    _retryTimer->stop();
    _connectTimer->stop();
    if (_pending.socket) _retire(_pending.socket, false);
    if (_socket) _retire(_socket, false);
    _pending = {};
    _socket = nullptr;
    for (const auto& entry : std::as_const(_stateListeners)) QObject::disconnect(entry->ownerGone);
}

// The delay doubles from retryBaseMs: attempt 0 waits one base, attempt 1 two, attempt 3 eight,
// and from attempt 6 on it stays at 64 bases, each limited by retryCapMs. The clamp rules out a
// negative or oversized shift, and the outer max keeps the result from falling below the base.
int RealtimeService::retryDelayMs(int attempt) {
    const qint64 base = retryBaseMs;
    const qint64 delay = base << std::clamp(attempt, 0, 6);
    return int(std::max(base, std::min<qint64>(delay, retryCapMs)));
}

// ---- public operations ----

void RealtimeService::start(const QString& ws, const QStringList& channels) {
    const bool changed = ws != _workspaceId;
    _workspaceId = ws;
    // Only names not held yet get a reference, so repeated start() calls do not pile up counts.
    // addChannel(), in contrast, counts every call.
    for (const QString& name : channels)
        if (!_channelRefs.contains(name)) _addChannelRef(name);

    // Already connected to this workspace: the whole list is sent again, which covers names that
    // were just added without tracking which ones they are.
    if (!changed && _socket) {
        _subscribe(_channelOrder);
        return;
    }
    // Same workspace with an attempt in flight: that attempt serves the caller as well.
    if (!changed && _state == RealtimeState::connecting) return;

    // An explicit start does not wait for a running back-off. For the same workspace the attempt
    // count is kept, so the delays go on growing if this try fails too; a new workspace begins
    // again at the shortest delay.
    _retryTimer->stop();
    if (changed) {
        _heartbeatTimer->stop();
        _attempt = 0;
        _detachSocket();
    }
    _connect();
}

// Channel references, workspace and listeners are kept, so a later start() can pick up where this
// left off. The sockets are let go before the state changes, so a state listener that calls back
// in finds no old connection.
void RealtimeService::stop() {
    _retryTimer->stop();
    _heartbeatTimer->stop();
    _attempt = 0;
    _abandonPending();
    _detachSocket();
    _setState(RealtimeState::idle);
}

// Goes further than stop() by forgetting the workspace and all channel counts. Message and state
// listeners stay registered; their owners remain responsible for them.
void RealtimeService::reset() {
    stop();
    _channelRefs.clear();
    _channelOrder.clear();
    _workspaceId.clear();
    ++_resetCount;
}

void RealtimeService::closeForExit() {
    // The pointer is saved because reset() clears _socket. The socket object still exists
    // afterwards, as it is only deleted through the event loop, and flushing pushes the close
    // frame out in case that loop does not run again.
    QWebSocket* socket = _socket;
    reset();
    if (socket) socket->flush();
}

// The returned function removes this one registration. It holds only weak references, so it may be
// called after the service is gone, or twice, without effect. Several listeners may share a type
// and are called in the order they were added.
std::function<void()> RealtimeService::on(const QString& type, RealtimeListener listener) {
    auto entry = std::make_shared<Listener>();
    entry->callback = std::move(listener);
    _listeners[type].append(entry);
    return [self = QPointer<RealtimeService>(this), type, weak = std::weak_ptr<Listener>(entry)] {
        const auto entry = weak.lock();
        if (self && entry) self->_removeListener(type, entry);
    };
}

void RealtimeService::_removeListener(const QString& type, const std::shared_ptr<Listener>& entry) {
    // Marked before the removal because a dispatch in progress works on a copy of the list and
    // checks this flag before each call.
    entry->active = false;
    const auto it = _listeners.find(type);
    if (it == _listeners.end()) return;
    it->removeAll(entry);
    if (it->isEmpty()) _listeners.erase(it);
}

// Counts users of a channel. If two pages add "a", only the first sends a subscribe, and it takes
// two removals to unsubscribe. While not connected nothing is sent; _onOpened subscribes to the
// full list later.
void RealtimeService::addChannel(const QString& name) {
    const bool wasNew = !_channelRefs.contains(name);
    _addChannelRef(name);
    if (wasNew && _state == RealtimeState::connected) _subscribe({name});
}

// An unknown name is ignored. Only the last reference drops the channel and sends the unsubscribe,
// which _send skips when there is no live socket.
void RealtimeService::removeChannel(const QString& name) {
    const auto it = _channelRefs.find(name);
    if (it == _channelRefs.end()) return;
    if (*it > 1) {
        --*it;
        return;
    }
    _channelRefs.erase(it);
    _channelOrder.removeAll(name);
    _send(QStringLiteral("unsubscribe"), Json{{"channels", channelList({name})}});
}

int RealtimeService::channelRefCount(const QString& name) const {
    return _channelRefs.value(name, 0);
}

// An owner has at most one state listener: registering again replaces the earlier callback and
// keeps its place in the order. The listener is removed by itself when the owner is destroyed.
void RealtimeService::addStateListener(const QObject* owner, RealtimeStateListener listener) {
    if (!owner) return;  // nothing could ever remove it
    auto entry = std::make_shared<StateListener>();
    entry->owner = owner;
    entry->callback = std::move(listener);
    for (auto& held : _stateListeners) {
        if (held->owner != owner) continue;
        // A fresh entry in the same place: the old callback may be running right now.
        held->active = false;
        // The existing destroyed connection is taken over, so there is one per owner however often
        // it registers.
        entry->ownerGone = held->ownerGone;
        held = entry;
        return;
    }
    entry->ownerGone =
        connect(owner, &QObject::destroyed, this, [this, owner] { removeStateListener(owner); });
    _stateListeners.append(entry);
}

// The owner pointer is only compared, never dereferenced, since this also runs from the owner's
// destroyed signal.
void RealtimeService::removeStateListener(const QObject* owner) {
    for (qsizetype i = 0; i < _stateListeners.size(); ++i) {
        const auto entry = _stateListeners.at(i);
        if (entry->owner != owner) continue;
        entry->active = false;
        QObject::disconnect(entry->ownerGone);
        _stateListeners.removeAt(i);
        return;
    }
}

// ---- connecting ----

void RealtimeService::_connect() {
    // Giving up any earlier attempt first means there is at most one pending socket, and it raises
    // the generation that this attempt then uses.
    _abandonPending();
    // Read anew for each attempt, so a retry picks up a token that was renewed in the meantime.
    const QString token = ApiClient::instance().accessToken.value_or(QString());
    // Without a token or workspace no retry is scheduled; the service rests in idle until start()
    // is called again.
    if (token.isEmpty() || _workspaceId.isEmpty()) {
        _setState(RealtimeState::idle);
        return;
    }
    const quint64 generation = _generation;
    _setState(RealtimeState::connecting);
    // A state listener may have stopped the channel or started another attempt meanwhile.
    if (_generation != generation || _state != RealtimeState::connecting) return;

    const QUrl url = realtimeUrl(token, _workspaceId, ApiConfig::wsUrl);
    if (!url.isValid()) {
        _setState(RealtimeState::offline);
        if (_generation == generation && _state == RealtimeState::offline) _scheduleRetry();
        return;
    }

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Recorded before open(), so that any signal of this socket finds its generation and pointer
    // in place.
    _pending = {generation, socket};
    connect(socket, &QWebSocket::connected, this, [this, generation, socket] {
        if (generation == _pending.generation && socket == _pending.socket) {
            _onOpened();
        } else {
            // An attempt that was superseded and still opened must not serve anyone.
            _retire(socket, false);
        }
    });
    connect(socket, &QWebSocket::disconnected, this,
            [this, generation] { _onAttemptFailed(generation); });
    // One failure can raise both the error and the disconnected signal. The first clears the
    // pending attempt, so the second finds nothing to do and no retry is counted twice.
    connect(socket, kSocketError, this, [this, generation] { _onAttemptFailed(generation); });
    _connectTimer->start(connectTimeoutMs);
    // The token travels in the query only: the upgrade carries no header of our own.
    socket->open(QNetworkRequest(url));
}

void RealtimeService::_onOpened() {
    QWebSocket* socket = _pending.socket;
    _connectTimer->stop();
    // Drops the handlers of the attempt phase; from here on a close must go to _handleClose, which
    // looks at _socket and not at _pending.
    QObject::disconnect(socket, nullptr, this, nullptr);
    _pending = {};

    _socket = socket;
    // A successful opening ends the back-off, so the next drop waits the shortest delay again.
    _attempt = 0;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { _onFrame(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& bytes) {
                if (socket == _socket) _dispatch(parseRealtimeMessage(bytes));
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { _handleClose(socket); });
    connect(socket, kSocketError, this, [this, socket] { _handleClose(socket); });

    // The socket and its handlers are in place before listeners hear of the connection, so a
    // listener may add channels right away.
    _setState(RealtimeState::connected);
    if (_socket != socket) return;  // a state listener stopped or replaced the channel
    _heartbeatTimer->start(pingIntervalMs);
    // A new connection knows no subscriptions, so the complete list is sent after every opening,
    // including reconnects.
    _subscribe(_channelOrder);
}

// Ignores signals from attempts that were already given up or replaced. For the current one, a
// retry follows only if no state listener started or stopped the service during the change to
// offline.
void RealtimeService::_onAttemptFailed(quint64 generation) {
    if (!_pending.socket || generation != _pending.generation) return;
    _abandonPending();
    const quint64 current = _generation;
    _setState(RealtimeState::offline);
    if (_generation == current && _state == RealtimeState::offline) _scheduleRetry();
}

void RealtimeService::_scheduleRetry() {
    if (_workspaceId.isEmpty()) return;
    _retryTimer->stop();
    // The delay is taken before the count goes up, so the first retry after a success uses attempt
    // 0.
    _retryTimer->start(retryDelayMs(_attempt));
    ++_attempt;
}

void RealtimeService::_handleClose(QWebSocket* socket) {
    if (socket != _socket) return;
    // Cleared before the state changes: a second signal for the same drop is then ignored, and a
    // listener calling start() gets a new connection instead of the shortcut for a live one.
    _socket = nullptr;
    _heartbeatTimer->stop();
    _retire(socket, false);
    const quint64 current = _generation;
    _setState(RealtimeState::offline);
    if (_generation == current && _state == RealtimeState::offline) _scheduleRetry();
}

// The generation rises even with no attempt pending. That is how stop() tells a caller further up
// the stack, waiting on its state listeners, not to go on connecting or schedule a retry.
void RealtimeService::_abandonPending() {
    ++_generation;
    _connectTimer->stop();
    QWebSocket* socket = std::exchange(_pending.socket, nullptr);
    _pending = {};
    if (socket) _retire(socket, false);
}

void RealtimeService::_retire(QWebSocket* socket, bool graceful) {
    // Comes first because abort() and close() can emit disconnected, which would otherwise come
    // back here as a fresh failure.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context object, so this is cancelled if the handshake finishes
        // and the socket is deleted earlier.
        QTimer::singleShot(kCloseGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

// Used when the connection is ended on purpose, hence the graceful close; lost connections and
// unfinished attempts are cut instead.
void RealtimeService::_detachSocket() {
    if (QWebSocket* socket = std::exchange(_socket, nullptr)) _retire(socket, true);
}

// ---- messages ----

void RealtimeService::_send(const QString& type, Json payload) {
    if (!_socket) return;
    using namespace std::chrono;
    const qint64 micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    try {
        Json envelope = Json::object();
        // The running number keeps ids apart even when two frames fall in the same microsecond, as
        // in "1700000000123456-7" and "1700000000123456-8".
        envelope["id"] = toStd(QStringLiteral("%1-%2").arg(micros).arg(_sequence++));
        envelope["type"] = toStd(type);
        envelope["payload"] = std::move(payload);
        // Milliseconds, cut down from the same reading: 1700000000123456 becomes 1700000000123.
        envelope["timestamp"] = micros / 1000;
        _socket->sendTextMessage(QString::fromUtf8(dumpJson(envelope)));
    } catch (...) {
        // Nothing to report: a lost frame is repaired by the next subscribe or poll.
    }
}

void RealtimeService::_subscribe(const QStringList& names) {
    if (names.isEmpty()) return;
    _send(QStringLiteral("subscribe"), Json{{"channels", channelList(names)}});
}

// A missing entry starts at zero, so the name is appended only on its first reference.
// _channelOrder thus holds each referenced name exactly once, in the order used for subscribing.
void RealtimeService::_addChannelRef(const QString& name) {
    int& count = _channelRefs[name];
    if (count == 0) _channelOrder.append(name);
    ++count;
}

void RealtimeService::_onFrame(QWebSocket* socket, const QString& text) {
    // A frame from a socket that is no longer the live one is dropped, so messages of a former
    // workspace reach nobody.
    if (socket == _socket) _dispatch(parseRealtimeMessage(text));
}

void RealtimeService::_dispatch(const std::optional<RealtimeMessage>& message) {
    if (!message) return;
    const auto deliver = [&](const QString& key) {
        // A copy, so listeners added meanwhile wait for the next message; one removed
        // meanwhile is skipped, since its owner may already be gone.
        const QList<std::shared_ptr<Listener>> group = _listeners.value(key);
        for (const auto& entry : group) {
            if (!entry->active) continue;
            callGuarded("message", message->type, [&] { entry->callback(*message); });
        }
    };
    deliver(message->type);
    // A message typed "*" reaches those listeners once, not twice.
    if (message->type != kAnyType) deliver(kAnyType);
}

// Setting the current state again is silent. Listeners run synchronously and may themselves start
// or stop the service, which is why callers compare _generation and _state before they continue.
void RealtimeService::_setState(RealtimeState state) {
    if (_state == state) return;
    _state = state;
    const QList<std::shared_ptr<StateListener>> listeners = _stateListeners;
    for (const auto& entry : listeners) {
        if (!entry->active) continue;
        callGuarded("state", QStringLiteral("state"), [&] { entry->callback(state); });
    }
}

// ---- library routines ----

QUrl realtimeUrl(const QString& token, const QString& ws, const QString& base) {
    // Other query items of the configured address are kept, while its own token and workspaceId
    // are replaced: "v=1&token=old" becomes "v=1&token=T&workspaceId=W". An address that is
    // invalid or has no host gives an invalid URL, which _connect treats as offline.
    QUrl url(base.trimmed());
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    QStringList items;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        // The key is decoded only for the comparison, so an escaped spelling such as "to%6Ben" is
        // recognised too; items that are kept stay encoded as they were.
        const QString key = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8());
        if (key == QLatin1String("token") || key == QLatin1String("workspaceId")) continue;
        items.append(item);
    }
    items.append(QStringLiteral("token=") + encodeSegment(token));
    items.append(QStringLiteral("workspaceId=") + encodeSegment(ws));
    // All parts are percent-encoded by now, so strict mode takes them as they stand instead of
    // trying to correct them.
    url.setQuery(items.join(u'&'), QUrl::StrictMode);
    return url;
}

std::optional<RealtimeMessage> parseRealtimeMessage(const QString& frame) {
    return messageFromUtf8(frame.toUtf8());
}

std::optional<RealtimeMessage> parseRealtimeMessage(const QByteArray& frame) {
    // fromUtf8 replaces malformed sequences, which the JSON parser would reject outright.
    return messageFromUtf8(QString::fromUtf8(frame).toUtf8());
}

// Accepts JSON numbers only: 3 gives 3.0, while the string "3", null and a value that is not
// finite give nothing.
std::optional<double> _wsDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The point carries the local time of arrival, not a time from the payload. An absent or
// non-numeric field stays without a value, so it can be told apart from a measured 0.
MetricPoint metricPointFromWs(const Json& payload) {
    const auto number = [&](const char* key) { return _wsDouble(models::member(payload, key)); };
    return MetricPoint(QDateTime::currentDateTime(), number("cpuPercent"), number("memUsed"),
                       number("memTotal"), number("diskUsed"), number("diskTotal"), std::nullopt,
                       std::nullopt, number("load1"));
}

// Missing texts become empty, except the severity, which falls back to "warning". The time is
// again that of arrival on the local clock.
AlertEvent alertEventFromWs(const Json& payload) {
    const auto text = [&](const char* key, const QString& fallback = QString()) {
        return models::_s(models::member(payload, key), fallback);
    };
    // Null is kept apart from text: it gives no rule name at all, whereas an empty string remains
    // a present but empty name.
    const Json& ruleName = models::member(payload, "ruleName");
    return AlertEvent(
        text("eventId"), text("ruleId"), text("severity", QStringLiteral("warning")),
        text("message"), false, QDateTime::currentDateTime(),
        ruleName.is_null() ? std::nullopt : std::optional<QString>(textForm(ruleName)));
}
