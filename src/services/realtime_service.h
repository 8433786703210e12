#pragma once
// The realtime channel: one WebSocket per process over which the backend pushes metric samples,
// server status changes and alert events of the current workspace.
//
// Consumers register listeners by message type and take references on the channels they need;
// the service keeps the socket alive with an application-level "ping", reconnects with
// exponential back-off when it is lost and subscribes every referenced channel again after each
// connect. Pages keep polling on their own timers, so the channel only makes them faster and no
// operation here ever reports an error to its caller.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "models/alert_records.h"
#include "models/json.h"
#include "models/workspace_records.h"

class QTimer;
class QWebSocket;

enum class RealtimeState {
    idle,        // no socket wanted or possible: never started, stopped, no token or workspace
    connecting,  // an attempt is in flight
    connected,   // the socket is open
    offline,     // the socket failed or was lost; a retry is scheduled
};

// One pushed message. `payload` is always an object (empty when the frame had none).
class RealtimeMessage {
public:
    RealtimeMessage(QString type, Json payload)
        : type(std::move(type)), payload(std::move(payload)) {}

    const QString type;
    const Json payload;
};

using RealtimeListener = std::function<void(const RealtimeMessage&)>;
using RealtimeStateListener = std::function<void(RealtimeState)>;

class RealtimeService : public QObject {
    Q_OBJECT
public:
    static RealtimeService& instance();
    ~RealtimeService() override;

    // Targets workspace `ws` and connects when needed. Each name in `channels` is referenced
    // once if it holds no reference yet (a second reference is not taken).
    void start(const QString& ws, const QStringList& channels = {});
    // Closes the socket and stops every timer; the workspace and the references stay.
    void stop();
    // stop(), then forgets every channel reference and the workspace. Listeners stay.
    void reset();
    // For a process about to end: reset(), and the socket's close frame (1000) written out at
    // once, since no event loop runs after this to send it later.
    void closeForExit();

    // Registers a listener for one message type, or for every type with "*". The returned
    // function unregisters it; calling it again, or after the service is gone, does nothing.
    std::function<void()> on(const QString& type, RealtimeListener listener);

    // One more reference; a new channel is subscribed at once when connected.
    void addChannel(const QString& name);
    // One reference less; the last one sends "unsubscribe". No reference: nothing.
    void removeChannel(const QString& name);
    int channelRefCount(const QString& name) const;

    // State listeners are keyed by their owner, so an owner is held once; registering it again
    // only replaces its callback. An owner that is destroyed is removed by itself; a null owner
    // is ignored.
    void addStateListener(const QObject* owner, RealtimeStateListener listener);
    void removeStateListener(const QObject* owner);

    RealtimeState state() const { return _state; }
    QString workspaceId() const { return _workspaceId; }
    // Counts the calls of reset(), so a holder of a channel reference can tell whether the
    // reference it took still exists.
    quint64 resetCount() const { return _resetCount; }

    // Timing of the channel; tests shorten them. Read when a timer is started.
    static inline int pingIntervalMs = 30000;
    static inline int connectTimeoutMs = 12000;
    static inline int retryBaseMs = 1000;
    static inline int retryCapMs = 60000;
    // Delay before the retry that follows `attempt` earlier ones: the base doubled per attempt
    // up to six times, kept within base and cap (1, 2, 4 … 32 s, then 60 s).
    static int retryDelayMs(int attempt);

private:
    explicit RealtimeService(QObject* parent = nullptr);

    struct Listener {
        RealtimeListener callback;
        bool active = true;
    };
    struct StateListener {
        const QObject* owner;
        RealtimeStateListener callback;
        QMetaObject::Connection ownerGone;
        bool active = true;
    };
    // The attempt in flight; `generation` tells its signals from those of superseded attempts.
    struct Pending {
        quint64 generation = 0;
        QWebSocket* socket = nullptr;
    };

    void _connect();
    void _scheduleRetry();
    void _handleClose(QWebSocket* socket);
    void _send(const QString& type, Json payload);
    void _subscribe(const QStringList& names);
    void _addChannelRef(const QString& name);
    void _dispatch(const std::optional<RealtimeMessage>& message);
    void _setState(RealtimeState state);

    void _onOpened();
    void _onAttemptFailed(quint64 generation);
    void _onFrame(QWebSocket* socket, const QString& text);
    // Ends the attempt in flight, if any, so that it can never become the live socket.
    void _abandonPending();
    // Cuts a socket off from this service and ends it: closed with 1000 when it is open,
    // aborted otherwise.
    void _retire(QWebSocket* socket, bool graceful);
    void _detachSocket();
    void _removeListener(const QString& type, const std::shared_ptr<Listener>& entry);

    QWebSocket* _socket = nullptr;
    QTimer* _heartbeatTimer;
    QTimer* _retryTimer;
    QTimer* _connectTimer;
    Pending _pending;
    quint64 _generation = 0;
    int _attempt = 0;
    quint64 _sequence = 0;
    quint64 _resetCount = 0;
    QString _workspaceId;
    // Reference order decides the order of the names in "subscribe".
    QStringList _channelOrder;
    QHash<QString, int> _channelRefs;
    QHash<QString, QList<std::shared_ptr<Listener>>> _listeners;
    QList<std::shared_ptr<StateListener>> _stateListeners;
    RealtimeState _state = RealtimeState::idle;
};

// The address of the channel: `base` with its own query parameters first (any "token" or
// "workspaceId" among them dropped), then "token" and "workspaceId", both percent-encoded.
// An invalid URL when `base` does not parse or names no host.
QUrl realtimeUrl(const QString& token, const QString& ws, const QString& base);

// A frame that is a JSON object with a non-empty "type" (in its text form); anything else gives
// no message. A "payload" that is not an object is delivered as an empty object.
std::optional<RealtimeMessage> parseRealtimeMessage(const QString& frame);
// A binary frame: its bytes as UTF-8 with malformed sequences replaced.
std::optional<RealtimeMessage> parseRealtimeMessage(const QByteArray& frame);

// A JSON number (whole or real) as a real; any other value, absence included, gives none.
std::optional<double> _wsDouble(const Json& value);
// A "metrics:update" payload, stamped with the local time of receipt; no traffic counters.
MetricPoint metricPointFromWs(const Json& payload);
// An "alert:event" payload, stamped with the local time of receipt and never resolved.
AlertEvent alertEventFromWs(const Json& payload);
