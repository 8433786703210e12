#pragma once
// Saves a window's bounds shortly after it comes to rest.
//
// Moving or resizing a window sends a stream of events; writing the store on each of them
// would be wasted work and, on Windows, registry churn. Each event restarts one timer, so a
// burst writes once, `debounceMs` after its last event. The window itself is reached through
// a reader, which keeps this free of widgets and lets the window say when there is nothing
// worth saving (minimised, maximised or full screen: the last normal bounds stay saved, and
// the next start opens there, not maximised).
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

class WindowBoundsSaver : public QObject {
    Q_OBJECT
public:
    // The quiet time before a save; tests shorten it. Read each time the timer starts.
    static inline int debounceMs = 700;

    // The window's current bounds (frame position, client size), or none when they must not
    // be saved now.
    using BoundsReader = std::function<std::optional<QRectF>()>;

    WindowBoundsSaver(QString boundsKey, BoundsReader reader, QObject* parent = nullptr);

    // A move or resize happened: (re)starts the wait, only while remembering bounds is on.
    void schedule();
    // Cancels the wait and, while remembering bounds is on, saves at once.
    void persistNow();
    bool isPending() const;

    QString boundsKey() const { return _boundsKey; }

private:
    void _saveBounds();

    QString _boundsKey;
    BoundsReader _reader;
    QTimer* _saveTimer;
};
